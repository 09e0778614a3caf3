// Open Remote Folder in the real window: the menu item and its dialog, the scan through a
// real sshd shown as a drive of its own named host:path, ReScan scanning it there again, and
// a refusal's message.
#include "GuiFixture.h"
#include "SshServer.h"

#include "dialogs/RemoteFolderDlg.h"
#include "document/TallymapDoc.h"
#include "res/Resource.h"
#include "views/TallymapView.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItem>

#include <unistd.h>

namespace gui {
namespace {

class RemoteFolderWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ::unsetenv("SSH_ASKPASS");
    }
};

// The dialog offers OK once both are given, and gives what was typed; Cancel opens nothing.
TEST_F(RemoteFolderWindowTest, TheDialogAsksForTheMachineAndTheFolder)
{
    StartApp();
    QAction* action = Frame().Commands().Action(res::ID_OPEN_REMOTE_FOLDER);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text().remove('&'), "Open Remote Folder...");
    bool inMenu = false;
    for (QAction* menu : Frame().menuBar()->actions())
        if (menu->menu() && menu->text().remove('&') == "Tallymap")
            inMenu = menu->menu()->actions().contains(action);
    EXPECT_TRUE(inMenu);

    {
        ModalAnswer<CRemoteFolderDlg> answer([](CRemoteFolderDlg& dlg) {
            QPushButton* ok = dlg.Buttons()->button(QDialogButtonBox::Ok);
            EXPECT_FALSE(ok->isEnabled());  // no machine yet
            QTest::keyClicks(dlg.DestinationEdit(), " me@server ");
            EXPECT_TRUE(ok->isEnabled());
            dlg.PathEdit()->clear();
            EXPECT_FALSE(ok->isEnabled());
            QTest::keyClicks(dlg.PathEdit(), "~/my files");
            EXPECT_EQ(dlg.Destination(), "me@server");
            EXPECT_EQ(dlg.Path(), "~/my files");
            dlg.reject();
        });
        action->trigger();
        EXPECT_EQ(answer.runs, 1);
    }
    EXPECT_FALSE(Doc().IsScanning());
    EXPECT_TRUE(Doc().ScanFiles().empty());

    // A destination that would be an option of ssh's is refused with a message.
    Frame().Commands().m_fnRemoteFolderDialog = [] {
        return platform::RemoteSource{"-oProxyCommand=true", "/", {}};
    };
    MessageBoxAnswerer box;
    action->trigger();
    ASSERT_TRUE(WaitFor([&] { return !box.texts.empty(); }));
    EXPECT_TRUE(box.texts.front().contains("begins with \"-\"")) << box.texts.front().toStdString();
    EXPECT_TRUE(Doc().ScanFiles().empty());
}

// Through a real sshd: the progress box, a drive of its own whose tooltip is host:path, its
// folders in the tree, and ReScan scanning it there again.
TEST_F(RemoteFolderWindowTest, ARemoteFolderIsADriveOfItsOwnAndReScanScansItThereAgain)
{
    const fixture::TempDir bin;
    ASSERT_EQ(::symlink(TALLYMAP_BINARY, (bin / "tallymap").c_str()), 0);
    fixture::SshServer server(bin.path() + ":/usr/bin:/bin");
    if (!server.problem().empty())
        GTEST_SKIP() << "no sshd for the test: " << server.problem();
    StartApp();
    const platform::RemoteSource source{fixture::SshServer::kHost, m_root->path(),
                                        server.clientArgs()};
    Frame().Commands().m_fnRemoteFolderDialog = [&] { return source; };
    Frame().Commands().OnCommand(res::ID_OPEN_REMOTE_FOLDER);
    EXPECT_TRUE(Doc().IsScanning());
    EXPECT_NE(Frame().Controller().ProgressBox(), nullptr);
    EXPECT_FALSE(Frame().Commands().IsCommandEnabled(res::ID_OPEN_REMOTE_FOLDER));
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_FALSE(Doc().ScanFailure()) << Doc().ScanFailure().text;
    ASSERT_EQ(Doc().ScanFiles().size(), 1u);
    const char letter = Doc().ScanFiles().back().letter;
    EXPECT_EQ(Doc().GetBranch(), std::string(1, letter) + ":");
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 4910);
    QTreeWidgetItem* drive = DriveItem(letter);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(Tree().currentItem(), drive);
    EXPECT_TRUE(
        drive->toolTip(0).contains(QString::fromStdString("tallymap-test:" + m_root->path())))
        << drive->toolTip(0).toStdString();
    EXPECT_NE(Child(drive, "Alpha"), nullptr);

    // ReScan runs the remote scan again: what changed there shows.
    fixture::MakeFile(m_root->path() + "/gamma/new.bin", 90);
    Frame().Commands().OnCommand(res::ID_RESCAN);
    EXPECT_TRUE(Doc().IsScanning());
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_FALSE(Doc().ScanFailure()) << Doc().ScanFailure().text;
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 5000);
    EXPECT_EQ(Doc().ScanFiles().size(), 1u);
}

}  // namespace
}  // namespace gui
