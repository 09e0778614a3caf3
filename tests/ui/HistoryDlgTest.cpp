// The History window over remembered scans with their summaries: the lines it draws, the
// tooltips of its points, and two points chosen to compare.
#include "GuiFixture.h"

#include "dialogs/HistoryChart.h"
#include "dialogs/HistoryDlg.h"
#include "kept/RememberedScans.h"
#include "kept/ScanSummary.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr std::int64_t kNoon = 1798113600;  // 2026-12-24 12:00:00 UTC

// A scan of "H:" at at, with the folder's own total and its sub-folders' (bytes; on disk
// twice that).
std::string KeepScan(std::int64_t at, std::uint64_t total,
                     const std::vector<std::pair<std::string, std::uint64_t>>& subs)
{
    const std::string folder = platform::RememberedScansFolder();
    std::string reason;
    EXPECT_TRUE(platform::MakeRememberedScansFolder(folder, reason)) << reason;
    const std::string path = folder + "/" + platform::RememberedScanName("H:", at);
    fixture::WriteBytes(path, "the scan itself is not read while its summary is there");
    platform::ScanSummary summary;
    summary.scannedAt = at;
    summary.folders.push_back({0, "", total, 2 * total, 10});
    for (const auto& [name, bytes] : subs)
        summary.folders.push_back({1, name, bytes, 2 * bytes, 1});
    EXPECT_TRUE(platform::WriteScanSummary(platform::SummaryPathFor(path), summary, reason))
        << reason;
    return path;
}

class HistoryDlgTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::UseEmptyProfile(); }
    void TearDown() override
    {
        for (const std::string& path : m_listKept) {
            ::unlink(path.c_str());
            ::unlink(platform::SummaryPathFor(path).c_str());
        }
    }
    std::vector<std::string> m_listKept;
    COLORREF m_colors[22] = {};
};

TEST_F(HistoryDlgTest, LinesForTheFolderAndItsLargestSubFoldersWithTooltipsAndAChoiceOfTwo)
{
    m_listKept = {
        KeepScan(kNoon, 1000, {{"a", 100}, {"b", 200}, {"gone", 600}}),
        KeepScan(kNoon + 3600, 3000,
                 {{"a", 150}, {"b", 250}, {"c", 900}, {"d", 50}, {"e", 60}, {"f", 70}, {"g", 5}}),
    };
    CHistoryDlg dlg("H:", m_colors, false, [](double d) { return QString::number(d, 'f', 0); });
    dlg.resize(700, 420);
    dlg.show();
    ASSERT_TRUE(gui::WaitFor([&] { return dlg.Loaded(); }));
    const CHistoryChart& chart = *dlg.Chart();
    // The folder, then the five largest that are there now; "gone" and the two smallest are not.
    std::vector<QString> names;
    for (const auto& s : chart.AllSeries())
        names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<QString>{"H:", "c", "b", "a", "f", "e"}));
    EXPECT_FALSE(chart.AllSeries()[1].points[0].value);  // "c" was not there yet
    EXPECT_EQ(chart.AllSeries()[1].points[1].value, 900u);
    const QString text = chart.PointText(0, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("H:: 3000")) &&
                text.contains(QStringLiteral("Change since")) &&
                text.contains(QStringLiteral(": +2000")))
        << text.toStdString();

    // The other measure redraws the same scans.
    dlg.OtherMeasure()->setChecked(true);
    EXPECT_EQ(chart.AllSeries()[0].points[1].value, 6000u);

    // Two points chosen, the newer first: the older comes first all the same.
    EXPECT_FALSE(dlg.CompareButton()->isEnabled());
    QSignalSpy chosen(&dlg, &CHistoryDlg::compareChosen);
    for (const int i : {1, 0}) {
        const auto at = chart.PointAt(0, i);
        ASSERT_TRUE(at);
        QTest::mouseClick(dlg.Chart(), Qt::LeftButton, {}, at->toPoint());
    }
    ASSERT_TRUE(dlg.CompareButton()->isEnabled());
    dlg.CompareButton()->click();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].value<std::string>(), m_listKept[0]);
    EXPECT_EQ(chosen[0][1].value<std::string>(), m_listKept[1]);
}

TEST_F(HistoryDlgTest, NoRememberedScansSaysHowToKeepThem)
{
    CHistoryDlg dlg("H:\\nowhere", m_colors, false, [](double d) { return QString::number(d); });
    dlg.show();
    ASSERT_TRUE(gui::WaitFor([&] { return dlg.Loaded(); }));
    EXPECT_TRUE(dlg.History().points.empty());
    EXPECT_EQ(dlg.Chart()->AllSeries().size(), 1u);
    EXPECT_TRUE(dlg.Chart()->AllSeries()[0].points.empty());
}

}  // namespace
