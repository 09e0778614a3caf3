/*
 * Checks how byte counts become text, first through the formatting functions themselves and then
 * through the sets of lines that a scan result builds for display and for export. The scan results
 * are filled in by hand, so each expected figure can be worked out from the fields set just above
 * it. Strings are compared exactly, which makes spacing, tabs and letter case part of what is
 * tested.
 */
#include "Fixture.h"

#include "document/TallymapDoc.h"

namespace {

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::UseEmptyProfile(); }
};

TEST_F(ReportTest, FormatSizeGroupsAndAppliesUnit)
{
    const struct {
        // Units are decimal and round to nearest: 1234567 / 1000 = 1234.567 gives 1,235K, while
        // 499999 / 1000000 stays below one half and gives 0M.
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
    // A failed EXPECT does not stop the loop, so the streamed size and unit are what tell one
    // failing row from another.
    for (const auto& c : cases)
        EXPECT_EQ(FormatSize(c.bytes, c.units), c.text) << c.bytes << " unit " << c.units;

    // The document formats in its own unit.
    CTallymapDoc doc;
    // This is a copy, so the new unit reaches the document only through SetOptions.
    CDocOptions options = doc.Options();
    options.m_nUnits = 1;
    doc.SetOptions(options);
    EXPECT_EQ(doc.Options().FormatSize(1234567), "1,235K");
}

TEST_F(ReportTest, AutomaticUnitsNameTheUnitWithOneDecimal)
{
    const struct {
        // Plain bytes carry no decimal, larger units carry one. The unit depends on magnitude, not
        // sign, so -1234 becomes -1.2 KB just as 1234 becomes 1.2 KB.
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {999, "999 B"},
        {999.4, "999 B"},
        {999.6, "1.0 KB"},  // rounds to 1000: the next unit
        {1000, "1.0 KB"},
        {1234, "1.2 KB"},
        {45056, "45.1 KB"},
        {999940, "999.9 KB"},
        {999960, "1.0 MB"},  // would read 1000.0 KB
        {1234567, "1.2 MB"},
        {490733568, "490.7 MB"},
        {999960000, "1.0 GB"},
        {5368709120.0, "5.4 GB"},
        {31.2e9, "31.2 GB"},
        {2e12, "2.0 TB"},
        {1.5e15, "1,500.0 TB"},  // no unit above TB: the figure grows, grouped
        {-999, "-999 B"},
        {-1234, "-1.2 KB"},
        {-2.5e6 - 1, "-2.5 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSize(c.bytes, kUnitsAutomatic), c.text) << c.bytes;

    // Sentences say "bytes" only after the units that do not name themselves.
    EXPECT_EQ(FormatSizeInWords(1234567, 0), "1,234,567 bytes");
    EXPECT_EQ(FormatSizeInWords(1234567, 1), "1,235K bytes");
    EXPECT_EQ(FormatSizeInWords(1234567, 2), "1M bytes");
    EXPECT_EQ(FormatSizeInWords(1234567, kUnitsAutomatic), "1.2 MB");
}

TEST_F(ReportTest, WorkedExampleLines)
{
    CScanResults r;
    r.m_strBranch = "C:";
    // Used space is not set but derived: 2147483648 - 536870912 = 1610612736. Free space is
    // exactly a quarter of capacity, hence 25%.
    r.m_dCapacity = 2147483648.0;
    r.m_dFreeBytes = 536870912.0;
    r.m_dBranchBytes = 1000;
    const CReportLines shown = r.ResultLines(0);
    // A bare drive gains a backslash in the branch line only; the other lines keep "C:".
    EXPECT_EQ(shown.branch, "Branch: C:\\");
    EXPECT_EQ(shown.used, "C: has 1,610,612,736 bytes in used sectors");
    EXPECT_EQ(shown.free, "C: has 536,870,912 bytes free  (25%)");
    EXPECT_EQ(shown.branchSize, "Size of branch: 1,000 bytes");
    EXPECT_EQ(shown.capacity, "C: has 2,147,483,648 bytes total capacity");
    const CReportLines exported = r.ExportLines(0);
    // Export lines differ in layout too: a tab follows the branch label, sizes drop the word
    // "bytes", and one space instead of two precedes the percentage.
    EXPECT_EQ(exported.branch, "Branch:\tC:\\");
    EXPECT_EQ(exported.used, "C: used = 1,610,612,736");
    EXPECT_EQ(exported.free, "C: free = 536,870,912 (25%)");
    EXPECT_EQ(exported.branchSize, "Size of branch = 1,000");
    EXPECT_EQ(exported.capacity, "C: capacity = 2,147,483,648");

    // The same figures give the same lines, however often.
    EXPECT_EQ(r.ResultLines(0).free, shown.free);
}

TEST_F(ReportTest, AutomaticLinesNameTheirUnits)
{
    CScanResults r;
    r.m_strBranch = "C:";
    r.m_dCapacity = 2147483648.0;
    r.m_dFreeBytes = 536870912.0;
    r.m_dBranchBytes = 1000;
    const CReportLines shown = r.ResultLines(kUnitsAutomatic);
    EXPECT_EQ(shown.branch, "Branch: C:\\");
    EXPECT_EQ(shown.used, "C: has 1.6 GB in used sectors");
    EXPECT_EQ(shown.free, "C: has 536.9 MB free  (25%)");
    EXPECT_EQ(shown.branchSize, "Size of branch: 1.0 KB");
    EXPECT_EQ(shown.capacity, "C: has 2.1 GB total capacity");
    // The status text matches the displayed free line, double space included.
    EXPECT_EQ(r.StatusText(kUnitsAutomatic), "C: has 536.9 MB free  (25%)");
    const CReportLines exported = r.ExportLines(kUnitsAutomatic);
    EXPECT_EQ(exported.used, "C: used = 1.6 GB");
    EXPECT_EQ(exported.free, "C: free = 536.9 MB (25%)");
    EXPECT_EQ(exported.branchSize, "Size of branch = 1.0 KB");
    EXPECT_EQ(exported.capacity, "C: capacity = 2.1 GB");
}

TEST_F(ReportTest, BranchBelowRootZeroCapacityAndUnits)
{
    CScanResults r;
    r.m_strBranch = "c:\\Data";
    // With no capacity there is nothing to divide by, and the expected free share is 100%.
    r.m_dCapacity = 0;
    r.m_dFreeBytes = 0;
    r.m_dBranchBytes = 400000;
    // A path below the root is shown unchanged, without an added backslash, while the drive lines
    // use just its "c:" part in the same case.
    EXPECT_EQ(r.ResultLines(2).branch, "Branch: c:\\Data");
    EXPECT_EQ(r.ExportLines(2).branch, "Branch:\tc:\\Data");
    EXPECT_EQ(r.ResultLines(2).free, "c: has 0M bytes free  (100%)");
    EXPECT_EQ(r.ExportLines(2).used, "c: used = 0M");
    EXPECT_EQ(r.ResultLines(2).branchSize, "Size of branch: 0M bytes");

    // The same object is reused after its lines were built, so this also requires the text to
    // follow the current fields.
    r.m_dCapacity = 1234567;
    EXPECT_EQ(r.ResultLines(1).capacity, "c: has 1,235K bytes total capacity");
}

}  // namespace
