#include "Fixture.h"

#include "results/DisplayName.h"
#include "document/TallymapDoc.h"

using fixture::RecorderHost;

namespace {

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::UseEmptyProfile(); }
    RecorderHost host;
};

// A finished scan's lists, made without touching the disk.
CScanResults Entries(const std::vector<std::pair<std::string, double>>& entries)
{
    CScanResults r;
    for (const auto& [name, size] : entries) {
        r.m_listNames.push_back(name);
        r.m_listFoundNames.push_back(name);
        r.m_listSizes.push_back(size);
        r.m_dBranchBytes += size;
    }
    return r;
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
        EXPECT_EQ(doc.GetBranch(), c.branch) << '"' << c.input << '"';
        EXPECT_EQ(doc.AtRoot(), c.atRoot) << '"' << c.input << '"';
    }
}

TEST_F(DocumentTest, FreshDocumentHasDefaultsAndEmptyState)
{
    CTallymapDoc doc(host);
    EXPECT_EQ(doc.Options().m_nUnits, 0);
    EXPECT_TRUE(doc.Options().m_bSound);
    EXPECT_FALSE(doc.Options().m_bShowUnused);
    EXPECT_FALSE(doc.Options().m_bShowUnusedBlack);
    EXPECT_EQ(doc.ProgressAck(), 1);
    EXPECT_FALSE(doc.IsScanning());
    EXPECT_FALSE(doc.HaveResults());
    EXPECT_TRUE(doc.GetBranch().empty());
    EXPECT_TRUE(doc.Results().m_listEntryColors.empty());

    doc.ClearResults();
    EXPECT_EQ(doc.ProgressAck(), 1);
    EXPECT_TRUE(doc.Results().m_listNames.empty());
    EXPECT_TRUE(doc.Results().m_strResultFree.empty());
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
        {"2", "0", "1", "1", 2, false, true, true},    {"1", "1", "0", "1", 1, true, false, true},
        {"3", "7", "-1", "2", 0, true, false, false},   // out of range
        {"-1", "yes", "x", "", 0, true, false, false},  // not numbers, empty
        {" 2 ", "0", "1", "0", 2, false, true, false},  // blanks around a number
    };
    for (const auto& c : cases) {
        fixture::UseEmptyProfile();
        fixture::SetProfile("Option", "Num", c.num);
        fixture::SetProfile("Option", "Sound", c.sound);
        fixture::SetProfile("Option", "ShowUnused", c.unused);
        fixture::SetProfile("Option", "ShowUnusedBlack", c.black);
        CTallymapDoc doc(host);
        EXPECT_EQ(doc.Options().m_nUnits, c.units) << c.num;
        EXPECT_EQ(doc.Options().m_bSound, c.bSound) << c.sound;
        EXPECT_EQ(doc.Options().m_bShowUnused, c.bUnused) << c.unused;
        EXPECT_EQ(doc.Options().m_bShowUnusedBlack, c.bBlack) << c.black;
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
        EXPECT_EQ(doc.Palette()[i], expected[i]) << "index " << i;
    EXPECT_EQ(RGB(1, 2, 3), 0x030201u);  // red in the low byte
}

TEST_F(DocumentTest, SortIsLargestFirstAndStable)
{
    CScanResults r = Entries({{"a", 5}, {"b", 9}, {"c", 5}, {"..Files", 9}, {"d", 0}, {"e", 5}});
    r.m_listFoundNames = {"fa", "fb", "fc", "", "fd", "fe"};
    r.SortEntries();
    EXPECT_EQ(r.m_listNames, (std::vector<std::string>{"b", "..Files", "a", "c", "e", "d"}));
    EXPECT_EQ(r.m_listSizes, (std::vector<double>{9, 9, 5, 5, 5, 0}));
    EXPECT_EQ(r.m_listFoundNames, (std::vector<std::string>{"fb", "", "fa", "fc", "fe", "fd"}));
}

TEST_F(DocumentTest, WhiteRuleHidesTheSmallTail)
{
    const CTallymapDoc doc(host);
    const auto& palette = doc.Palette();
    CScanResults r =
        Entries({{"big", 990}, {"mid", 10}, {"s1", 1}, {"s2", 1}, {"s3", 1}, {"s4", 1}, {"s5", 1}});
    ASSERT_EQ(r.m_dBranchBytes, 1005);
    r.AssignColors(palette);
    ASSERT_EQ(r.m_listEntryColors.size(), 7u);
    EXPECT_EQ(r.m_listEntryColors[0], palette[0]);
    EXPECT_EQ(r.m_listEntryColors[1], palette[1]);
    for (int i = 2; i < 7; ++i)
        EXPECT_EQ(r.m_listEntryColors[i], kWhite) << i;

    // Colours are assigned afresh, one per entry.
    r = Entries({{"x", 1000}, {"y", 1}, {"z", 1}});
    r.AssignColors(palette);
    EXPECT_EQ(r.m_listEntryColors.size(), 3u);
}

TEST_F(DocumentTest, PaletteCyclesAndEmptyBranchGetsColours)
{
    const CTallymapDoc doc(host);
    const auto& palette = doc.Palette();
    std::vector<std::pair<std::string, double>> entries;
    for (int i = 0; i < 23; ++i)
        entries.emplace_back("e" + std::to_string(i), 0.0);
    CScanResults r = Entries(entries);  // branch total 0: no entry is white
    r.AssignColors(palette);
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(r.m_listEntryColors[i], palette[i % 21]) << i;
    EXPECT_NE(r.m_listEntryColors[21], kWhite);

    // The first entry is never white, even when it alone is tiny.
    r = Entries({{"only", 0.0}});
    r.m_dBranchBytes = 1e9;
    r.AssignColors(palette);
    EXPECT_EQ(r.m_listEntryColors[0], palette[0]);
}

TEST(DisplayNameTest, CaseRule)
{
    const std::pair<const char*, const char*> cases[] = {
        {"MUSIC", "Music"},
        {"Music", "Music"},
        {"MYDOCU~1", "Mydocu~1"},
        {"MyDocs", "MyDocs"},
        {"123", "123"},
        {"Shared Files", "Shared Files"},
        {"ÄRGER", "Ärger"},
        {"äBC", "äBC"},
        {"A", "A"},
        {"\xff\xfe"
         "ABC",
         "\xff\xfe"
         "abc"},  // not UTF-8: ASCII letters only
        {"\xffx", "\xffx"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(DisplayName(name), shown) << name;
}

}  // namespace
