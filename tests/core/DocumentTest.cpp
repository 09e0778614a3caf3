#include "Fixture.h"

#include "document/DisplayName.h"
#include "document/TallymapDoc.h"

using fixture::RecorderHost;

namespace {

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::UseEmptyProfile(); }
    RecorderHost host;
};

// Gives the document a finished scan's lists without touching the disk.
void SetEntries(CTallymapDoc& doc, const std::vector<std::pair<std::string, double>>& entries)
{
    doc.m_listNames.clear();
    doc.m_listFoundNames.clear();
    doc.m_listSizes.clear();
    doc.m_dBranchBytes = 0;
    for (const auto& [name, size] : entries) {
        doc.m_listNames.push_back(name);
        doc.m_listFoundNames.push_back(name);
        doc.m_listSizes.push_back(size);
        doc.m_dBranchBytes += size;
    }
}

TEST_F(DocumentTest, SetBranchNormalises)
{
    const struct {
        const char* input;
        const char* branch;
        bool atRoot;
    } cases[] = {
        {"  D:\\  ", "D:", true},
        {"D:\\Games\\", "D:\\Games", false},
        {"\tD:\\Games \n", "D:\\Games", false},
        {"", "C:", true},
        {"   ", "C:", true},
        {"E", "C:", true},
        {"\\\\server\\share", "C:", true},
        {"d:\\photos", "d:\\photos", false},
        {"D:\\\\", "D:\\", false},  // only one trailing backslash goes
    };
    CTallymapDoc doc(host);
    for (const auto& c : cases) {
        doc.SetBranch(c.input);
        EXPECT_EQ(doc.m_strBranch, c.branch) << '"' << c.input << '"';
        EXPECT_EQ(doc.m_bAtRoot, c.atRoot) << '"' << c.input << '"';
        EXPECT_EQ(doc.GetBranch(), doc.m_strBranch);
    }
}

TEST_F(DocumentTest, FreshDocumentHasDefaultsAndEmptyState)
{
    CTallymapDoc doc(host);
    EXPECT_EQ(doc.m_nUnits, 0);
    EXPECT_TRUE(doc.m_bSound);
    EXPECT_FALSE(doc.m_bShowUnused);
    EXPECT_FALSE(doc.m_bShowUnusedBlack);
    EXPECT_EQ(doc.m_bProgressAck.load(), 1);
    EXPECT_FALSE(doc.m_bScanning);
    EXPECT_FALSE(doc.m_bHaveResults);
    EXPECT_TRUE(doc.m_strBranch.empty());
    EXPECT_TRUE(doc.m_pEntryColors.empty());

    doc.Reset();
    EXPECT_EQ(doc.m_bProgressAck.load(), 1);
    EXPECT_TRUE(doc.m_listNames.empty());
    EXPECT_TRUE(doc.m_strResultFree.empty());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.statusTexts.empty());
}

TEST_F(DocumentTest, OptionsAreReadAndBadValuesFallBackToDefaults)
{
    const struct {
        const char *num, *sound, *unused, *black;
        int units;
        bool bSound, bUnused, bBlack;
    } cases[] = {
        {"2", "0", "1", "1", 2, false, true, true},
        {"1", "1", "0", "1", 1, true, false, true},
        {"3", "7", "-1", "2", 0, true, false, false},     // out of range
        {"-1", "yes", "x", "", 0, true, false, false},    // not numbers, empty
        {" 2 ", "0", "1", "0", 2, false, true, false},    // blanks around a number
    };
    for (const auto& c : cases) {
        fixture::UseEmptyProfile();
        fixture::SetProfile("Option", "Num", c.num);
        fixture::SetProfile("Option", "Sound", c.sound);
        fixture::SetProfile("Option", "ShowUnused", c.unused);
        fixture::SetProfile("Option", "ShowUnusedBlack", c.black);
        CTallymapDoc doc(host);
        EXPECT_EQ(doc.m_nUnits, c.units) << c.num;
        EXPECT_EQ(doc.m_bSound, c.bSound) << c.sound;
        EXPECT_EQ(doc.m_bShowUnused, c.bUnused) << c.unused;
        EXPECT_EQ(doc.m_bShowUnusedBlack, c.bBlack) << c.black;
    }
}

TEST_F(DocumentTest, PaletteMatchesTable)
{
    const COLORREF expected[22] = {
        RGB(0, 0, 255),     RGB(0, 255, 0),     RGB(0, 255, 255),   RGB(255, 0, 0),
        RGB(255, 0, 255),   RGB(255, 255, 0),   RGB(191, 191, 191), RGB(191, 191, 127),
        RGB(191, 127, 191), RGB(191, 127, 127), RGB(127, 191, 191), RGB(127, 191, 127),
        RGB(127, 127, 191), RGB(127, 127, 127), RGB(127, 127, 127), RGB(127, 127, 255),
        RGB(127, 255, 127), RGB(127, 255, 255), RGB(255, 127, 127), RGB(255, 127, 255),
        RGB(255, 255, 127), RGB(255, 255, 255)};
    CTallymapDoc doc(host);
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(doc.m_colors[i], expected[i]) << "index " << i;
    EXPECT_EQ(RGB(1, 2, 3), 0x030201u);  // red in the low byte
}

TEST_F(DocumentTest, SortIsLargestFirstAndStable)
{
    CTallymapDoc doc(host);
    SetEntries(doc, {{"a", 5}, {"b", 9}, {"c", 5}, {"..Files", 9}, {"d", 0}, {"e", 5}});
    doc.m_listFoundNames = {"fa", "fb", "fc", "", "fd", "fe"};
    doc.SortEntries();
    EXPECT_EQ(doc.m_listNames,
              (std::vector<std::string>{"b", "..Files", "a", "c", "e", "d"}));
    EXPECT_EQ(doc.m_listSizes, (std::vector<double>{9, 9, 5, 5, 5, 0}));
    EXPECT_EQ(doc.m_listFoundNames,
              (std::vector<std::string>{"fb", "", "fa", "fc", "fe", "fd"}));
}

TEST_F(DocumentTest, WhiteRuleHidesTheSmallTail)
{
    CTallymapDoc doc(host);
    SetEntries(doc, {{"big", 990}, {"mid", 10}, {"s1", 1}, {"s2", 1}, {"s3", 1}, {"s4", 1},
                     {"s5", 1}});
    ASSERT_EQ(doc.m_dBranchBytes, 1005);
    doc.AssignColors();
    ASSERT_EQ(doc.m_pEntryColors.size(), 7u);
    EXPECT_EQ(doc.m_pEntryColors[0], doc.m_colors[0]);
    EXPECT_EQ(doc.m_pEntryColors[1], doc.m_colors[1]);
    for (int i = 2; i < 7; ++i)
        EXPECT_EQ(doc.m_pEntryColors[i], kWhite) << i;
    // The rows are the entries, by index, replacing whatever was there.
    ASSERT_EQ(host.rows.size(), 7u);
    EXPECT_EQ(host.rows[2], (std::pair<int, std::string>{2, "s1"}));

    doc.m_listSizes = {1000, 1, 1};
    doc.m_listNames = {"x", "y", "z"};
    doc.m_dBranchBytes = 1002;
    doc.AssignColors();
    EXPECT_EQ(host.rows.size(), 3u);
}

TEST_F(DocumentTest, PaletteCyclesAndEmptyBranchGetsColours)
{
    CTallymapDoc doc(host);
    std::vector<std::pair<std::string, double>> entries;
    for (int i = 0; i < 23; ++i)
        entries.emplace_back("e" + std::to_string(i), 0.0);
    SetEntries(doc, entries);  // branch total 0: no entry is white
    doc.AssignColors();
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(doc.m_pEntryColors[i], doc.m_colors[i % 21]) << i;
    EXPECT_NE(doc.m_pEntryColors[21], kWhite);

    // The first entry is never white, even when it alone is tiny.
    SetEntries(doc, {{"only", 0.0}});
    doc.m_dBranchBytes = 1e9;
    doc.AssignColors();
    EXPECT_EQ(doc.m_pEntryColors[0], doc.m_colors[0]);
}

TEST(DisplayNameTest, CaseRule)
{
    const std::pair<const char*, const char*> cases[] = {
        {"MUSIC", "Music"},       {"Music", "Music"},     {"MYDOCU~1", "Mydocu~1"},
        {"MyDocs", "MyDocs"},     {"123", "123"},         {"Shared Files", "Shared Files"},
        {"ÄRGER", "Ärger"},       {"äBC", "äBC"},         {"A", "A"},
        {"\xff\xfe" "ABC", "\xff\xfe" "abc"},  // not UTF-8: ASCII letters only
        {"\xffx", "\xffx"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(DisplayName(name), shown) << name;
}

} // namespace
