// Open Remote Folder in the real window: the menu item and its dialog, the scan through a
// real sshd shown as a drive of its own named host:path, ReScan scanning it there again, and
// a refusal's message.
#include "GuiFixture.h"
#include "SshServer.h"

#include "dialogs/RemoteFolderDlg.h"
#include "document/ScanFileDrives.h"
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

#include <netinet/in.h>
#include <sys/socket.h>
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
    EXPECT_TRUE(Doc().ScanFileDrives().ScanFiles().empty());

    // A destination that would be an option of ssh's is refused with a message.
    Frame().Commands().m_fnRemoteFolderDialog = [] {
        return platform::RemoteSource{"-oProxyCommand=true", "/", {}};
    };
    MessageBoxAnswerer box;
    action->trigger();
    ASSERT_TRUE(WaitFor([&] { return !box.texts.empty(); }));
    EXPECT_TRUE(box.texts.front().contains("begins with \"-\"")) << box.texts.front().toStdString();
    EXPECT_TRUE(Doc().ScanFileDrives().ScanFiles().empty());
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
    ASSERT_EQ(Doc().ScanFileDrives().ScanFiles().size(), 1u);
    const char letter = Doc().ScanFileDrives().ScanFiles().back().letter;
    EXPECT_EQ(Doc().GetBranch(), std::string(1, letter) + ":");
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 4910);
    TreeItem drive = DriveItem(letter);
    ASSERT_TRUE(drive.isValid());
    EXPECT_EQ(Current(), drive);
    EXPECT_TRUE(ToolTip(drive).contains(QString::fromStdString("tallymap-test:" + m_root->path())))
        << ToolTip(drive).toStdString();
    EXPECT_TRUE(Child(drive, "Alpha").isValid());

    // ReScan runs the remote scan again: what changed there shows.
    fixture::MakeFile(m_root->path() + "/gamma/new.bin", 90);
    Frame().Commands().OnCommand(res::ID_RESCAN);
    EXPECT_TRUE(Doc().IsScanning());
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_FALSE(Doc().ScanFailure()) << Doc().ScanFailure().text;
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 5000);
    EXPECT_EQ(Doc().ScanFileDrives().ScanFiles().size(), 1u);
}

// A port of this machine that nothing listens on: ssh to it fails at once.
int ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// An open that fails (here an unreachable host) leaves what was shown as it was: the list,
// the title and the status bar's drive, and no drive of its own.
TEST_F(RemoteFolderWindowTest, AFailedOpenChangesNothingShown)
{
    const int port = ClosedPort();
    ASSERT_GT(port, 0);
    StartApp();
    Tree().ExpandItem(DriveItem('M'));
    ClickItem(Child(DriveItem('M'), "Alpha"));
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_TRUE(Doc().HaveResults());
    const auto shown = Doc().SharedResults();
    const QString title = Frame().windowTitle(), status = Frame().GetStatusText(1);
    const int rows = Frame().ResultsModel().rowCount();
    ASSERT_GT(rows, 0);

    Frame().Commands().m_fnRemoteFolderDialog = [port] {
        return platform::RemoteSource{
            "127.0.0.1", "/srv", {"-F", "/dev/null", "-p", std::to_string(port)}};
    };
    MessageBoxAnswerer box;
    Frame().Commands().OnCommand(res::ID_OPEN_REMOTE_FOLDER);
    ASSERT_TRUE(WaitAnyScanEnd());
    ASSERT_TRUE(WaitFor([&] { return !box.texts.empty(); }));
    EXPECT_TRUE(box.texts.front().contains("127.0.0.1:/srv")) << box.texts.front().toStdString();
    EXPECT_TRUE(Doc().ScanFileDrives().ScanFiles().empty());
    EXPECT_TRUE(Doc().HaveResults());
    EXPECT_EQ(Doc().SharedResults().get(), shown.get());
    EXPECT_EQ(Frame().ResultsModel().rowCount(), rows);
    EXPECT_EQ(Frame().windowTitle(), title);
    EXPECT_EQ(Frame().GetStatusText(1), status);
    EXPECT_EQ(Doc().GetBranch(), "M:\\Alpha");
}

}  // namespace
}  // namespace gui
