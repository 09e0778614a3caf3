// Several scan files picked at once in Open Scan File: one drive of their trees merged, read
// again by ReScan, and parts that overlap refused with a message that names them.
#include "GuiFixture.h"

#include "document/ScanFileDrives.h"
#include "document/ExportWalk.h"
#include "document/TallymapDoc.h"
#include "formats/NcduJson.h"
#include "res/Resource.h"
#include "views/TallymapView.h"

namespace gui {
namespace {

class MergeWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        std::string error;
        for (const char* name : {"Alpha", "BETA"})
            ASSERT_TRUE(WriteNcduExport(out / name, *m_root / name, {}, error)) << error;
        ASSERT_TRUE(WriteNcduExport(out / "whole", m_root->path(), {}, error)) << error;
    }
    void Pick(const QStringList& files)
    {
        Frame().Commands().m_fnOpenFilesDialog = [files] { return files; };
        Frame().Commands().OnCommand(res::ID_OPEN_SCAN_FILE);
        ASSERT_TRUE(WaitAnyScanEnd());
    }
    fixture::TempDir out;
};

TEST_F(MergeWindowTest, FilesPickedTogetherAreOneDriveOfTheirCommonFolder)
{
    StartApp();
    Pick({QString::fromStdString(out / "BETA"), QString::fromStdString(out / "Alpha")});
    TreeItem z = DriveItem('Z');
    ASSERT_TRUE(z.isValid());
    EXPECT_FALSE(DriveItem('Y').isValid());  // one drive, not two
    EXPECT_EQ(Current(), z);
    EXPECT_TRUE(ToolTip(z).contains(QString::fromStdString(out / "Alpha")) &&
                ToolTip(z).contains(QString::fromStdString(out / "BETA")) &&
                ToolTip(z).contains(QString::fromStdString(m_root->path())))
        << ToolTip(z).toStdString();
    ASSERT_TRUE(Doc().HaveResults());
    // The kept totals of the parts under their common folder, which has no files of its own.
    EXPECT_EQ(fixture::Names(Doc().Results()),
              (std::vector<std::string>{"Alpha", "Beta", "..Files"}));
    EXPECT_EQ(fixture::Sizes(Doc().Results()), (std::vector<double>{4500, 300, 0}));
    ClickItem(Child(z, "Alpha"));
    EXPECT_EQ(Doc().Results().m_dBranchBytes, 4500.0);

    // ReScan reads both files again.
    fixture::MakeFile(*m_root / "BETA/more.bin", 700);
    std::string error;
    ASSERT_TRUE(WriteNcduExport(out / "BETA", *m_root / "BETA", {}, error)) << error;
    ClickItem(z);
    Frame().Commands().OnCommand(res::ID_RESCAN);
    ASSERT_TRUE(WaitAnyScanEnd());
    EXPECT_EQ(fixture::Sizes(Doc().Results()), (std::vector<double>{4500, 1000, 0}));
}

TEST_F(MergeWindowTest, PartsThatOverlapAreRefusedWithAMessageNamingThem)
{
    StartApp();
    MessageBoxAnswerer answer;
    Pick({QString::fromStdString(out / "whole"), QString::fromStdString(out / "Alpha")});
    ASSERT_EQ(answer.texts.size(), 1u);
    const QString text = answer.texts.front();
    EXPECT_TRUE(text.contains("overlap") && text.contains(QString::fromStdString(out / "whole")) &&
                text.contains(QString::fromStdString(out / "Alpha")))
        << text.toStdString();
    EXPECT_FALSE(DriveItem('Z').isValid());
    EXPECT_TRUE(Doc().ScanFileDrives().ScanFiles().empty());
}

}  // namespace
}  // namespace gui
