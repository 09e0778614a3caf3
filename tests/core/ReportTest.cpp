#include "Fixture.h"

#include "document/TallymapDoc.h"

using fixture::RecorderHost;

namespace {

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::UseEmptyProfile(); }
    RecorderHost host;
};

TEST_F(ReportTest, FormatSizeGroupsAndAppliesUnit)
{
    const struct {
        int units;
        double bytes;
        const char* text;
    } cases[] = {
        {0, 1234567, "1,234,567"},
        {1, 1234567, "1,235K"},
        {2, 1234567, "1M"},
        {0, 999, "999"},
        {0, 1000, "1,000"},
        {0, 0, "0"},
        {1, 0, "0K"},
        {2, 0, "0M"},
        {2, 499999, "0M"},
        {0, 100000, "100,000"},
        {0, 5368709120.0, "5,368,709,120"},
        {0, 1e15, "1,000,000,000,000,000"},  // past the old 16-character limit
        {7, 1234, "1,234"},                  // any other unit: bytes
        {0, -1234, "-1,234"},
        {0, -123, "-123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSize(c.bytes, c.units), c.text) << c.bytes << " unit " << c.units;

    // The document formats in its own unit.
    CTallymapDoc doc(host);
    CDocOptions options = doc.Options();
    options.m_nUnits = 1;
    doc.SetOptions(options);
    EXPECT_EQ(doc.FormatSize(1234567), "1,235K");
}

TEST_F(ReportTest, WorkedExampleLines)
{
    CScanResults doc;
    doc.m_strBranch = "C:";
    doc.m_dCapacity = 2147483648.0;
    doc.m_dFreeBytes = 536870912.0;
    doc.m_dBranchBytes = 1000;
    doc.BuildResults(0);
    EXPECT_EQ(doc.m_strResultBranch, "Branch: C:\\");
    EXPECT_EQ(doc.m_strResultUsed, "C: has 1,610,612,736 bytes in used sectors");
    EXPECT_EQ(doc.m_strResultFree, "C: has 536,870,912 bytes free  (25%)");
    EXPECT_EQ(doc.m_strResultBranchSize, "Size of branch: 1,000 bytes");
    EXPECT_EQ(doc.m_strResultCapacity, "C: has 2,147,483,648 bytes total capacity");
    EXPECT_EQ(doc.m_strExportBranch, "Branch:\tC:\\");
    EXPECT_EQ(doc.m_strExportUsed, "C: used = 1,610,612,736");
    EXPECT_EQ(doc.m_strExportFree, "C: free = 536,870,912 (25%)");
    EXPECT_EQ(doc.m_strExportBranchSize, "Size of branch = 1,000");
    EXPECT_EQ(doc.m_strExportCapacity, "C: capacity = 2,147,483,648");

    // The same figures give the same lines, however often.
    const std::string free = doc.m_strResultFree;
    doc.BuildResults(0);
    EXPECT_EQ(doc.m_strResultFree, free);
}

TEST_F(ReportTest, BranchBelowRootZeroCapacityAndUnits)
{
    CScanResults doc;
    doc.m_strBranch = "c:\\Data";
    doc.m_dCapacity = 0;
    doc.m_dFreeBytes = 0;
    doc.m_dBranchBytes = 400000;
    doc.BuildResults(2);
    EXPECT_EQ(doc.m_strResultBranch, "Branch: c:\\Data");
    EXPECT_EQ(doc.m_strExportBranch, "Branch:\tc:\\Data");
    EXPECT_EQ(doc.m_strResultFree, "c: has 0M bytes free  (100%)");
    EXPECT_EQ(doc.m_strExportUsed, "c: used = 0M");
    EXPECT_EQ(doc.m_strResultBranchSize, "Size of branch: 0M bytes");

    doc.m_dCapacity = 1234567;
    doc.BuildResults(1);
    EXPECT_EQ(doc.m_strResultCapacity, "c: has 1,235K bytes total capacity");
}

}  // namespace
