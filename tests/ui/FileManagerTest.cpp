// Open in File Manager: the file manager on the session bus is asked to open a folder or to
// show a file selected, by URIs of the names' exact bytes; when none answers, the folder
// handler the desktop names opens the folder, and never this program, even when the desktop
// names it.
#include "GuiFixture.h"

#include "dialogs/LargestFilesDlg.h"
#include "document/TallymapDoc.h"
#include "frame/FilesController.h"
#include "frame/FileManager.h"
#include "frame/MainFrame.h"
#include "fs/FolderHandler.h"
#include "res/Resource.h"
#include "results/DisplayName.h"
#include "views/GridView.h"

#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QMenu>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gui {
namespace {

const std::string kOwnId = "io.github.tallymap.Tallymap.desktop";

// Sets environment variables (nullptr: unsets them) while it lives.
class Environment {
public:
    Environment(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    ~Environment()
    {
        for (const auto& [name, value] : m_saved)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class FileManagerTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        fixture::MakeDirs(*m_root / kOdd);
        fixture::MakeFile(*m_root / kOdd + "/x", 3000);
        fixture::MakeFile(*m_root / kOddFile, 2500);
    }

    // The URI a file manager needs of a name below the fixture's root. The root's own path
    // has nothing to encode; the names below it do.
    std::string Uri(const std::string& encodedName) const
    {
        for (const char c : m_root->path())
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) ||
                        std::string("/-._~").find(c) != std::string::npos)
                << m_root->path();
        return "file://" + m_root->path() + "/" + encodedName;
    }

    void ScanM()
    {
        StartApp();
        ClickItem(DriveItem('M'));
        ASSERT_TRUE(WaitScanEnd());
        QTest::qWait(20);
    }

    QPoint RowCentre(const std::string& name) const
    {
        const int row = GridRowOf(name);
        EXPECT_GE(row, 0) << name;
        return GridRowRect(row).center();
    }

    // A space and a byte that is not UTF-8, in a folder's name and in a file's.
    static constexpr const char* kOdd = "with space\xff";
    static constexpr const char* kOddFile = "odd name\xfe.bin";
};

TEST_F(FileManagerTest, AFolderOpensAndAFileShowsSelectedThroughTheBusByItsExactBytes)
{
    ScanM();
    FileManagerStandIn fileManager(Frame().Commands());
    ASSERT_TRUE(fileManager.Ready()) << "dbus-daemon (package dbus-daemon) could not start";
    const auto called = [&] {
        EXPECT_TRUE(WaitFor([&] { return !fileManager.calls.empty(); }));
        return fileManager.calls.empty() ? FileManagerStandIn::Call{}
                                         : std::exchange(fileManager.calls, {}).front();
    };

    // A folder of the list opens.
    ChooseFromContextMenu(Frame().Grid()->viewport(), RowCentre(DisplayName(kOdd)),
                          "Open in File Manager");
    FileManagerStandIn::Call call = called();
    EXPECT_EQ(call.method, "ShowFolders");
    EXPECT_EQ(call.uris, QStringList(QString::fromStdString(Uri("with%20space%FF"))));
    EXPECT_EQ(call.startupId, "");

    // A file shown one by one shows in its folder, selected.
    Frame().Files().SetShowFiles(true);
    ASSERT_TRUE(WaitFor([&] { return GridRowOf(DisplayName(kOddFile)) >= 0; }));
    ChooseFromContextMenu(Frame().Grid()->viewport(), RowCentre(DisplayName(kOddFile)),
                          "Open in File Manager");
    call = called();
    EXPECT_EQ(call.method, "ShowItems");
    EXPECT_EQ(call.uris, QStringList(QString::fromStdString(Uri("odd%20name%FE.bin"))));

    // And so does one of Largest Files, from its menu.
    ModalAnswer<CLargestFilesDlg> answer([&](CLargestFilesDlg& dlg) {
        QTreeWidget& list = *dlg.List();
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            if (list.topLevelItem(i)->text(CLargestFilesDlg::kName) == "x")
                list.setCurrentItem(list.topLevelItem(i));
        ASSERT_NE(list.currentItem(), nullptr);
        bool chosen = false;
        QTimer::singleShot(50, [&chosen] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            for (QAction* a : menu ? menu->actions() : QList<QAction*>())
                if (a->text() == "Open Containing Folder") {
                    menu->setActiveAction(a);
                    QTest::keyClick(menu, Qt::Key_Return);
                    chosen = true;
                }
            if (menu && !chosen)
                menu->close();
        });
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard,
                                  list.visualItemRect(list.currentItem()).center());
        QCoreApplication::sendEvent(list.viewport(), &menuKey);
        EXPECT_TRUE(chosen);
        dlg.reject();
    });
    QTimer::singleShot(0, [&] { Frame().Commands().OnCommand(res::ID_LARGEST_FILES); });
    ASSERT_TRUE(WaitFor([&] { return answer.runs == 1 && !QApplication::activeModalWidget(); }));
    call = called();
    EXPECT_EQ(call.method, "ShowItems");
    EXPECT_EQ(call.uris, QStringList(QString::fromStdString(Uri("with%20space%FF/x"))));
}

// No file manager on the bus: the desktop's folder handler opens the folder, unless it is
// this program; then another handler does, a file manager before other programs that open
// folders, and a message says so when there is none.
TEST_F(FileManagerTest, WithoutAFileManagerOnTheBusAFolderHandlerOpensTheFolderNeverThisProgram)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        GTEST_SKIP() << "xdg-mime (package xdg-utils) is not installed";
    ScanM();
    const fixture::TempDir xdg;
    const std::string out = xdg / "opened";
    const std::string recorder = xdg / "record";
    // Writes the arguments it was started with, each ended by a NUL, as they came.
    fixture::WriteBytes(recorder, "#!/bin/sh\nout=\"$1\"; shift\nprintf '%s\\0' \"$@\" > "
                                  "\"$out.part\" && mv \"$out.part\" \"$out\"\n");
    ASSERT_EQ(::chmod(recorder.c_str(), 0755), 0);
    const auto entry = [&](const std::string& name, const std::string& extra) {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + recorder + " " +
               out + " " + name + extra + "\n";
    };
    // Ours as an install before this one had it, and a copy of it under another id. xdg-mime
    // names only handlers whose program is there.
    const std::string ours = std::string("[Desktop Entry]\nType=Application\nName=Tallymap\n"
                                         "Exec=") +
                             TALLYMAP_BINARY + " %f\nMimeType=inode/directory;\n";
    const std::string copyOfOurs = std::string("[Desktop Entry]\nType=Application\nName=Mine\n"
                                               "Exec=") +
                                   TALLYMAP_BINARY + " %f\nMimeType=inode/directory;\n";
    // A program under another name beside which this process lies as its window, as
    // tallymap-window lies beside the program that runs it.
    fixture::MakeDirs(xdg / "bin");
    const std::string runner = xdg / "bin/tm";
    fixture::WriteBytes(runner, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(runner.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(std::filesystem::read_symlink("/proc/self/exe").c_str(),
                        (xdg / "bin/tallymap-window").c_str()),
              0);
    const std::string runsThis = "[Desktop Entry]\nType=Application\nName=Tm\nExec=" + runner +
                                 " %f\nMimeType=inode/directory;\n";
    const std::string files =
        entry("files", " %F\nCategories=System;FileManager;\nMimeType=inode/directory;");
    const std::string editor = entry(
        "editor", " --open %U\nCategories=Development;\nMimeType=text/plain;inode/directory;");
    const std::string hidden =
        entry("gone", " %F\nCategories=FileManager;\nMimeType=inode/directory;\nHidden=true");

    const std::string folder = *m_root / kOdd;
    const std::vector<std::string> byFiles = {"files", folder};
    const std::vector<std::string> byEditor = {"editor", "--open", Uri("with%20space%FF")};
    const struct {
        const char* what;
        bool bBus;  // a bus without a file manager; else no bus at all
        std::string defaultId;
        std::vector<std::pair<std::string, std::string>> entries;  // id, text
        std::vector<std::string> opened;                           // empty: a message instead
    } cases[] = {
        {"the default is ours: the file manager, not the editor",
         true,
         kOwnId,
         {{kOwnId, ours}, {"a-editor.desktop", editor}, {"files.desktop", files}},
         byFiles},
        {"the default is another program: that one",
         true,
         "a-editor.desktop",
         {{kOwnId, ours}, {"a-editor.desktop", editor}, {"files.desktop", files}},
         byEditor},
        {"no bus at all, the default ours: the file manager",
         false,
         kOwnId,
         {{kOwnId, ours}, {"a-editor.desktop", editor}, {"files.desktop", files}},
         byFiles},
        {"only this program, once more under another id, and one uninstalled",
         true,
         kOwnId,
         {{kOwnId, ours}, {"mine.desktop", copyOfOurs}, {"gone.desktop", hidden}},
         {}},
        {"only this program, under another name, which runs this window",
         true,
         kOwnId,
         {{kOwnId, ours}, {"tm.desktop", runsThis}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fixture::TempDir home;
        fixture::MakeDirs(home / "data/applications");
        fixture::MakeDirs(home / "config");
        for (const auto& [id, text] : c.entries)
            fixture::WriteBytes(home / "data/applications/" + id, text);
        if (!c.defaultId.empty())
            fixture::WriteBytes(home / "config/mimeapps.list",
                                "[Default Applications]\ninode/directory=" + c.defaultId + "\n");
        // xdg-mime asks the desktop's own tool when it knows the desktop: here it reads the
        // files above.
        const Environment env({{"XDG_DATA_HOME", (home / "data").c_str()},
                               {"XDG_DATA_DIRS", (home / "none").c_str()},
                               {"XDG_CONFIG_HOME", (home / "config").c_str()},
                               {"XDG_CONFIG_DIRS", (home / "none").c_str()},
                               {"XDG_CURRENT_DESKTOP", nullptr},
                               {"DESKTOP_SESSION", nullptr},
                               {"KDE_FULL_SESSION", nullptr},
                               {"GNOME_DESKTOP_SESSION_ID", nullptr}});
        ::unlink(out.c_str());
        MessageBoxAnswerer messages;
        {
            FileManagerStandIn noFileManager(Frame().Commands(), false);
            ASSERT_TRUE(noFileManager.Ready());
            if (!c.bBus)
                Frame().Commands().FileManager().m_fnBus = [] { return QDBusConnection(""); };
            Frame().Commands().OpenFolder(folder);
            ASSERT_TRUE(WaitFor([&] {
                struct stat st;
                return !messages.texts.empty() || ::stat(out.c_str(), &st) == 0;
            }));
        }
        if (c.opened.empty()) {
            ASSERT_EQ(messages.texts.size(), 1u);
            EXPECT_TRUE(messages.texts[0].contains("no program but Tallymap"))
                << messages.texts[0].toStdString();
            continue;
        }
        EXPECT_EQ(messages.texts, std::vector<QString>{});
        std::vector<std::string> args;
        const std::string bytes = fixture::ReadBytes(out);
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t end = bytes.find('\0', at);
            args.push_back(bytes.substr(at, end - at));
            at = end + 1;
        }
        EXPECT_EQ(args, c.opened);
    }
}

// Exec's quoting and field codes as desktop entries have them.
TEST(ExecCommandLineTest, QuotingAndFieldCodesGiveTheArgumentsAndMalformedLinesNone)
{
    const std::string folder = "/m/a b\xff";
    const std::string uri = "file:///m/a%20b%FF";
    const struct {
        const char* exec;
        std::optional<std::vector<std::string>> args;
    } cases[] = {
        {"nautilus --new-window %U", {{"nautilus", "--new-window", uri}}},
        {"thunar %F", {{"thunar", folder}}},
        {"\"/opt/My Files/fm\" --open=%f", {{"/opt/My Files/fm", "--open=" + folder}}},
        {"fm \"a \\\"b\\\" \\\\ \\$c\"  %u", {{"fm", "a \"b\" \\ $c", uri}}},
        {"fm %i %c %k --x=100%% %u",
         {{"fm", "--icon", "folder", "Files", "/e.desktop", "--x=100%", uri}}},
        {"fm %d %D %n %N %v %m %f", {{"fm", folder}}},
        {"fm %x %f", std::nullopt},   // a code desktop entries do not know
        {"fm --a=%F", std::nullopt},  // a list inside a word
        {"fm \"unclosed %f", std::nullopt},
        {"fm --new-window", std::nullopt},  // opens no file
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        platform::DesktopEntry entry;
        entry.exec = c.exec;
        entry.icon = "folder";
        entry.name = "Files";
        entry.path = "/e.desktop";
        EXPECT_EQ(platform::ExecCommandLine(entry, folder), c.args) << c.exec;
    }
}

}  // namespace
}  // namespace gui
