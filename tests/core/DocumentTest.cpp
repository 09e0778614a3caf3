/*
 * Checks the scan document from outside: branch, options, results, palette and the names shown for
 * folders. Option tests write the profile first and build the document afterwards, so the document
 * finds the values in place. Sorting and colouring run on results built in memory: Entries fills
 * them, SortEntries or AssignColors changes them in place, and Column reads one field back in list
 * order. The fixture empties the profile before each of its tests, while the display name test
 * needs no profile and stands outside it.
 */
#include "Fixture.h"

#include "results/DisplayName.h"
#include "document/TallymapDoc.h"

namespace {

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::UseEmptyProfile(); }
};

// A finished scan's folders, made without touching the disk.
CScanResults Entries(const std::vector<std::pair<std::string, double>>& entries)
{
    CScanResults r;
    for (const auto& [name, size] : entries) {
        // The same text serves as shown name and found name; a test that must tell them apart
        // changes one afterwards.
        r.m_listEntries.push_back(CEntry{EntryKind::Folder, name, name, size, 0});
        // Entries go straight into the list, so the total has to be added up here; AssignColors
        // weighs entries against it.
        r.m_dBranchBytes += size;
    }
    return r;
}

// One field of every entry, in order.
template <typename Field>
auto Column(const CScanResults& r, Field CEntry::*field)
{
    // The element type follows from the member pointer: &CEntry::dBytes gives a vector of double,
    // which can be compared whole with one EXPECT_EQ.
    std::vector<Field> values;
    for (const CEntry& entry : r.m_listEntries)
        values.push_back(entry.*field);
    return values;
}

TEST_F(DocumentTest, SetBranchNormalises)
{
    using platform::BranchPath;
    // Text comes in through the parse; the names as found are kept, the text form is trimmed.
    const struct {
        BranchPath input;
        const char* branch;
        bool atRoot;
        // The opened path is compared part by part, because text can hide a difference:
        // "back\slash" is one folder name here, though its text reads like two.
        BranchPath opened;
    } cases[] = {
        {BranchPath::Parse("D:\\"), "D:", true, {'D', {}}},
        {BranchPath::Parse("D:\\Games\\"), "D:\\Games", false, {'D', {"Games"}}},
        {{'D', {"Games \n"}}, "D:\\Games", false, {'D', {"Games \n"}}},
        {BranchPath::Parse(""), "C:", true, {'C', {}}},
        {BranchPath::Parse("E"), "C:", true, {'C', {}}},
        {BranchPath::Parse("\\\\server\\share"), "C:", true, {'C', {}}},
        {BranchPath::Parse("d:\\photos"), "d:\\photos", false, {'d', {"photos"}}},
        {{'D', {"back\\slash"}}, "D:\\back\\slash", false, {'D', {"back\\slash"}}},
    };
    // One document takes all the cases in turn, so each SetBranch must replace the branch before
    // it: the empty text ends at C: although D:\Games was set just before.
    CTallymapDoc doc;
    for (const auto& c : cases) {
        doc.SetBranch(c.input);
        EXPECT_EQ(doc.GetBranch(), c.branch) << '"' << c.input.Text() << '"';
        EXPECT_EQ(doc.GetBranchPath().IsDrive(), c.atRoot) << '"' << c.input.Text() << '"';
        EXPECT_EQ(doc.GetBranchPath(), c.opened) << '"' << c.input.Text() << '"';
    }
}

TEST_F(DocumentTest, FreshDocumentHasDefaultsAndEmptyState)
{
    CTallymapDoc doc;
    EXPECT_EQ(doc.Options().m_nUnits, 0);
    EXPECT_TRUE(doc.Options().m_bSound);
    EXPECT_FALSE(doc.Options().m_bShowUnused);
    EXPECT_FALSE(doc.Options().m_bShowUnusedBlack);
    EXPECT_EQ(doc.Job().ProgressAck(), 1);
    EXPECT_FALSE(doc.IsScanning());
    EXPECT_FALSE(doc.HaveResults());
    EXPECT_EQ(doc.GetBranch(), "C:");  // what a showing without a branch shows
    EXPECT_TRUE(doc.Results().m_listEntries.empty());

    // Clearing a document that has no results must be harmless. The results' own branch string
    // stays empty, although GetBranch answers "C:".
    doc.ClearResults();
    EXPECT_EQ(doc.Job().ProgressAck(), 1);
    EXPECT_FALSE(doc.HaveResults());
    EXPECT_TRUE(doc.Results().m_listEntries.empty());
    EXPECT_TRUE(doc.Results().m_strBranch.empty());
}

TEST_F(DocumentTest, OptionsAreReadAndBadValuesFallBackToDefaults)
{
    // Units 1 to 3 are taken as they are; 4 and -1 give 0. The switches know only 0 and 1, so a
    // sound of "7" gives the default true and an unused of "-1" gives the default false, not true
    // for being non-zero.
    const struct {
        const char *num, *sound, *unused, *black;
        int units;
        bool bSound, bUnused, bBlack;
    } cases[] = {
        {"2", "0", "1", "1", 2, false, true, true},    {"1", "1", "0", "1", 1, true, false, true},
        {"3", "1", "0", "0", 3, true, false, false},    // Automatic
        {"4", "7", "-1", "2", 0, true, false, false},   // out of range
        {"-1", "yes", "x", "", 0, true, false, false},  // not numbers, empty
        {" 2 ", "0", "1", "0", 2, false, true, false},  // blanks around a number
    };
    for (const auto& c : cases) {
        fixture::UseEmptyProfile();
        fixture::SetProfile("Option", "Num", c.num);
        fixture::SetProfile("Option", "Sound", c.sound);
        fixture::SetProfile("Option", "ShowUnused", c.unused);
        fixture::SetProfile("Option", "ShowUnusedBlack", c.black);
        CTallymapDoc doc;
        EXPECT_EQ(doc.Options().m_nUnits, c.units) << c.num;
        EXPECT_EQ(doc.Options().m_bSound, c.bSound) << c.sound;
        EXPECT_EQ(doc.Options().m_bShowUnused, c.bUnused) << c.unused;
        EXPECT_EQ(doc.Options().m_bShowUnusedBlack, c.bBlack) << c.black;
    }
}

TEST_F(DocumentTest, PaletteMatchesTable)
{
    // Order matters because colours are handed out by index. Indexes 13 and 14 hold the same grey,
    // and the last, index 21, is pure white.
    const COLORREF expected[22] = {
        RGB(0, 0, 255),     RGB(0, 255, 0),     RGB(0, 255, 255),   RGB(255, 0, 0),
        RGB(255, 0, 255),   RGB(255, 255, 0),   RGB(191, 191, 191), RGB(191, 191, 127),
        RGB(191, 127, 191), RGB(191, 127, 127), RGB(127, 191, 191), RGB(127, 191, 127),
        RGB(127, 127, 191), RGB(127, 127, 127), RGB(127, 127, 127), RGB(127, 127, 255),
        RGB(127, 255, 127), RGB(127, 255, 255), RGB(255, 127, 127), RGB(255, 127, 255),
        RGB(255, 255, 127), RGB(255, 255, 255)};
    CTallymapDoc doc;
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(DocPalette()[i], expected[i]) << "index " << i;
    EXPECT_EQ(RGB(1, 2, 3), 0x030201u);  // red in the low byte
}

TEST_F(DocumentTest, SortIsLargestFirstAndStable)
{
    CScanResults r = Entries({{"a", 5}, {"b", 9}, {"c", 5}, {"d", 0}, {"e", 5}});
    // Found names now differ from shown names, so the check below can tell that a sort moves whole
    // entries.
    for (CEntry& entry : r.m_listEntries)
        entry.strFoundName = "f" + entry.strName;
    // The loose files tie with "b" at 9 and stand behind it, so a stable sort must put them
    // second, whatever their kind.
    r.m_listEntries.insert(r.m_listEntries.begin() + 3,
                           CEntry{EntryKind::LooseFiles, "..Files", {}, 9, 0});
    r.SortEntries();
    EXPECT_EQ(Column(r, &CEntry::strName),
              (std::vector<std::string>{"b", "..Files", "a", "c", "e", "d"}));
    EXPECT_EQ(Column(r, &CEntry::dBytes), (std::vector<double>{9, 9, 5, 5, 5, 0}));
    EXPECT_EQ(Column(r, &CEntry::strFoundName),
              (std::vector<std::string>{"fb", "", "fa", "fc", "fe", "fd"}));
    EXPECT_EQ(r.m_listEntries[1].kind, EntryKind::LooseFiles);
}

TEST_F(DocumentTest, WhiteRuleHidesTheSmallTail)
{
    const CTallymapDoc doc;
    const auto& palette = DocPalette();
    CScanResults r =
        Entries({{"big", 990}, {"mid", 10}, {"s1", 1}, {"s2", 1}, {"s3", 1}, {"s4", 1}, {"s5", 1}});
    // The shares rest on this total: "mid" has about 1 percent and keeps a colour, while an entry
    // of 1 byte has about 0.1 percent and turns white.
    ASSERT_EQ(r.m_dBranchBytes, 1005);
    r.AssignColors(palette);
    const std::vector<COLORREF> colors = Column(r, &CEntry::color);
    ASSERT_EQ(colors.size(), 7u);
    EXPECT_EQ(colors[0], palette[0]);
    EXPECT_EQ(colors[1], palette[1]);
    for (int i = 2; i < 7; ++i)
        EXPECT_EQ(colors[i], kWhite) << i;

    // Colours are assigned afresh: what an earlier assignment left is overwritten.
    r = Entries({{"x", 1000}, {"y", 1}, {"z", 1}});
    r.m_listEntries[0].color = kWhite;
    r.AssignColors(palette);
    EXPECT_EQ(Column(r, &CEntry::color), (std::vector<COLORREF>{palette[0], kWhite, kWhite}));
}

TEST_F(DocumentTest, PaletteCyclesAndEmptyBranchGetsColours)
{
    const CTallymapDoc doc;
    const auto& palette = DocPalette();
    std::vector<std::pair<std::string, double>> entries;
    for (int i = 0; i < 23; ++i)
        entries.emplace_back("e" + std::to_string(i), 0.0);
    CScanResults r = Entries(entries);  // branch total 0: no entry is white
    r.AssignColors(palette);
    // The cycle is 21 long, one less than the palette, so its white is not handed out: entry 20
    // gets colour 20, entry 21 gets colour 0 and entry 22 gets colour 1.
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(r.m_listEntries[i].color, palette[i % 21]) << i;
    EXPECT_NE(r.m_listEntries[21].color, kWhite);

    // The first entry is never white, even when it alone is tiny.
    r = Entries({{"only", 0.0}});
    // The total is overwritten by hand, so the entry's share is 0 of 1e9 and only its place as
    // first keeps it coloured.
    r.m_dBranchBytes = 1e9;
    r.AssignColors(palette);
    EXPECT_EQ(r.m_listEntries[0].color, palette[0]);
}

TEST(DisplayNameTest, CaseRule)
{
    // A name without small letters keeps its first character and has the rest lowered; one small
    // letter, even "ä", leaves the name alone. In the bytes that are not UTF-8 the first character
    // is no letter, so "A" is lowered too. That literal is split because A, B and C would
    // otherwise be read as digits of the hex escape.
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
