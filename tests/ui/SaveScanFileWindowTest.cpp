// Save Scan File and remembered scans in the real window: the command and its key, the save
// that takes the scan's own file at once, the save that walks with the progress box, and a
// scan whose file could not be kept, which is shown all the same with the reason in the
// status bar.
#include "GuiFixture.h"

#include "TallymapApp.h"
#include "document/TallymapDoc.h"
#include "formats/NcduJson.h"
#include "frame/Commands.h"
#include "frame/MainFrame.h"
#include "frame/ScanController.h"
#include "kept/RememberedScans.h"
#include "res/Resource.h"
#include "views/GridView.h"

#include <QAction>
#include <QProcess>
#include <QTest>

#include <unistd.h>

namespace gui {
namespace {

class SaveScanFileWindowTest : public WindowTest {
protected:
    void StartWith(bool remember)
    {
        fixture::SetProfile("Option", "RememberScans", remember ? "1" : "0");
        StartApp();
        Frame().Commands().m_fnSaveFileDialog = [this](const QString& offered) {
            offers.push_back(offered);
            return QString::fromStdString(target);
        };
    }
    // What the saved file says of its top folder.
    std::uint64_t SavedBytes() const
    {
        platform::KeptTotals kept;
        formats::NcduScanInfo info;
        std::string error;
        EXPECT_TRUE(formats::ReadNcduExport(target, {}, kept, info, error)) << error;
        return kept.folders.empty() ? 0 : kept.folders[0].bytesBelow;
    }

    fixture::TempDir out;
    std::string target = out / "m.json";
    std::vector<QString> offers;
};

TEST_F(SaveScanFileWindowTest, CtrlShiftSSavesTheScansOwnFileWithoutAWalk)
{
    StartWith(true);
    QAction* save = Frame().Commands().Action(res::ID_SAVE_SCAN_FILE);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(MenuItemText(save).toStdString(), "Save S&can File...\tCtrl+Shift+S");
    EXPECT_FALSE(save->isEnabled());  // nothing scanned yet
    ASSERT_TRUE(ScanInWindow(*m_app, "M:"));
    EXPECT_TRUE(save->isEnabled());
    ASSERT_EQ(platform::ListRememberedScans(platform::RememberedScansFolder()).size(), 1u);

    MessageBoxAnswerer boxes;
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    QTest::keyClick(&Frame(), Qt::Key_S,
                    Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(Doc().IsScanning());
    EXPECT_EQ(Frame().Controller().ProgressBox(), nullptr);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0], "scan.json");
    EXPECT_EQ(SavedBytes(), 4910u);
    EXPECT_EQ(Frame().GetStatusText(0).toStdString(), "Scan file saved: " + target);
    EXPECT_TRUE(boxes.texts.empty());
    // The next save offers the file saved.
    Frame().Commands().OnCommand(res::ID_SAVE_SCAN_FILE);
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[1].toStdString(), target);
}

TEST_F(SaveScanFileWindowTest, WithoutTheScansFileTheSaveWalksWithTheProgressBox)
{
    StartWith(false);
    ASSERT_TRUE(ScanInWindow(*m_app, "M:\\Alpha"));
    const std::string title = Frame().windowTitle().toStdString();
    const int rows = Frame().Grid()->RowCount();
    Frame().Commands().OnCommand(res::ID_SAVE_SCAN_FILE);
    EXPECT_TRUE(Doc().IsScanning());
    EXPECT_NE(Frame().Controller().ProgressBox(), nullptr);
    ASSERT_TRUE(WaitScanEnd());
    EXPECT_EQ(Frame().Controller().ProgressBox(), nullptr);
    EXPECT_EQ(SavedBytes(), 4500u);
    EXPECT_EQ(Frame().GetStatusText(0).toStdString(), "Scan file saved: " + target);
    EXPECT_EQ(Frame().windowTitle().toStdString(), title);
    EXPECT_EQ(Frame().Grid()->RowCount(), rows);
    EXPECT_TRUE(Frame().Commands().Action(res::ID_SAVE_SCAN_FILE)->isEnabled());

    // A file that cannot be written is said in a box, and nothing is left.
    target = out / "missing/m.json";
    MessageBoxAnswerer boxes;
    Frame().Commands().OnCommand(res::ID_SAVE_SCAN_FILE);
    if (Doc().IsScanning())
        ASSERT_TRUE(WaitScanEnd());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].toStdString().rfind("The scan file could not be saved:\n" + target, 0),
              0u)
        << boxes.texts[0].toStdString();
}

TEST_F(SaveScanFileWindowTest, AScanWhoseFileCannotBeKeptIsShownWithTheReasonInTheStatusBar)
{
    // A file where the state folder belongs: no folder can be made there.
    fixture::WriteBytes(out / "state", "in the way");
    platform::UseRememberedScansFolder(out / "state/Tallymap/scans");
    StartWith(true);
    MessageBoxAnswerer boxes;
    ASSERT_TRUE(ScanInWindow(*m_app, "M:"));
    platform::UseRememberedScansFolder({});
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_TRUE(Doc().HaveResults());
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 4910.0);
    EXPECT_EQ(Frame().GetStatusText(0).toStdString(),
              "The scan file was not kept: Not a directory: " + out / "state/Tallymap");
}

// The file's end is made after the results are shown; when it fails, the reason follows them.
TEST_F(SaveScanFileWindowTest, AFileWhoseEndFailsAfterTheResultsAreShownIsSaidInTheStatusBar)
{
    StartWith(true);
    const std::size_t before =
        platform::ListRememberedScans(platform::RememberedScansFolder()).size();
    MessageBoxAnswerer boxes;
    std::string shownNote = "none";
    QObject::connect(&Doc(), &CTallymapDoc::scanFinished, &Frame(),
                     [&] { shownNote = Frame().GetStatusText(0).toStdString(); });
    // The scan's few bytes go out at its end, past the limit.
    bool scanned = false;
    {
        const fixture::FileSizeLimit full(8);
        ASSERT_TRUE(full.ok());
        scanned = ScanInWindow(*m_app, "M:");
    }
    ASSERT_TRUE(scanned);
    EXPECT_EQ(shownNote.find("not kept"), std::string::npos) << shownNote;
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 4910.0);
    const std::string note = Frame().GetStatusText(0).toStdString();
    EXPECT_EQ(note.rfind("The scan file was not kept: ", 0), 0u) << note;
    EXPECT_NE(note.find("File too large"), std::string::npos) << note;
    EXPECT_EQ(platform::ListRememberedScans(platform::RememberedScansFolder()).size(), before);
}

TEST_F(SaveScanFileWindowTest, HelpTopicsSaysWhereKeptScanFilesAreAndHowManyStay)
{
    fixture::SetProfile("Option", "RememberedScans", "4");
    StartWith(false);
    MessageBoxAnswerer answer;
    Frame().Commands().OnCommand(res::ID_HELP_FINDER);
    ASSERT_EQ(answer.texts.size(), 1u);
    const std::string text = answer.texts[0].toStdString();
    EXPECT_NE(text.find("Save Scan File (Ctrl+Shift+S)"), std::string::npos) << text;
    EXPECT_NE(text.find("in " + platform::RememberedScansFolder() + "; the newest 4 of each"),
              std::string::npos)
        << text;
}

TEST_F(SaveScanFileWindowTest, AReportWithoutTheWindowKeepsNoScanFile)
{
    fixture::SetProfile("Option", "RememberScans", "1");
    const std::size_t before =
        platform::ListRememberedScans(platform::RememberedScansFolder()).size();
    QProcess report;
    report.start(QStringLiteral(TALLYMAP_BINARY),
                 {QStringLiteral("--report"), QString::fromStdString(m_root->path())});
    ASSERT_TRUE(report.waitForFinished(60000));
    ASSERT_EQ(report.exitCode(), 0) << report.readAllStandardError().toStdString();
    EXPECT_EQ(platform::ListRememberedScans(platform::RememberedScansFolder()).size(), before);
}

}  // namespace
}  // namespace gui
