// The progress box: what it shows, how often it repaints, and the ways to stop.
#include "GuiFixture.h"

#include "dialogs/ProgressDlg.h"
#include "res/DialogResources.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace gui {
namespace {

using namespace std::chrono_literals;

TEST(ProgressDlgTest, ShowsStartingThenAlwaysEndsOnTheLatestText)
{
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    CProgressDlg dlg(&parent);
    ASSERT_TRUE(dlg.Create());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.windowTitle(), "Summing Tree and Files Sizes");
    EXPECT_EQ(dlg.ShownText(), "starting...");
    // The close box is there: closing the box is a way to stop.
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowCloseButtonHint);

    // A burst of texts costs one repaint, at the next refresh, showing the last of them.
    const int before = dlg.RefreshCount();
    for (int i = 0; i < 5000; ++i)
        dlg.SetText("M:\\folder\\" + std::to_string(i));
    EXPECT_EQ(dlg.ShownText(), "starting...");
    ASSERT_TRUE(WaitFor([&] { return dlg.ShownText() == "M:\\folder\\4999"; }, 1000));
    EXPECT_EQ(dlg.RefreshCount(), before + 1);

    // A steady stream refreshes at most about 30 times a second.
    QElapsedTimer clock;
    clock.start();
    const int start = dlg.RefreshCount();
    for (int i = 0; clock.elapsed() < 300; ++i) {
        dlg.SetText("M:\\stream\\" + std::to_string(i));
        QCoreApplication::processEvents();
    }
    EXPECT_LE(dlg.RefreshCount() - start, 0.3 * 35);
    QTest::qWait(2 * CProgressDlg::kRefreshMs + 10);
    EXPECT_EQ(dlg.ShownText(), dlg.m_strText);

    // The text is shown as it is, never as markup.
    dlg.SetText("M:\\<b>x</b>");
    ASSERT_TRUE(WaitFor([&] { return dlg.ShownText() == "M:\\<b>x</b>"; }, 1000));
    EXPECT_EQ(dlg.findChild<QLabel*>()->textFormat(), Qt::PlainText);
}

TEST(ProgressDlgTest, LongPathsKeepTheirDriveAndLastFolder)
{
    const QFontMetrics metrics(QApplication::font());
    const int width = metrics.horizontalAdvance(QString(40, QLatin1Char('x')));
    const QString ellipsis(QChar(0x2026));
    const QString deep = QStringLiteral("M:\\") + QString(60, QLatin1Char('a')) +
                         QStringLiteral("\\middle\\Last Folder");
    const struct {
        QString path;
        QString starts, ends;  // what stays on each side of the ellipsis
    } cases[] = {
        {deep, "M:\\aaa", ellipsis + "\\Last Folder"},
        // A last folder too long by itself: both ends of the whole text stay.
        {"M:\\a\\" + QString(50, QLatin1Char('b')) + "end", "M:\\", "end"},
        {"M:\\" + QString(80, QLatin1Char('c')), "M:\\", "ccc"},
    };
    for (const auto& c : cases) {
        const QString shown = CProgressDlg::ElidePath(c.path, metrics, width);
        EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(c.starts)) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.ends)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(ellipsis)) << shown.toStdString();
    }
    EXPECT_EQ(CProgressDlg::ElidePath("M:\\short\\path", metrics, width), "M:\\short\\path");

    QWidget parent;
    parent.show();
    CProgressDlg dlg(&parent);
    ASSERT_TRUE(dlg.Create());
    dlg.SetText(deep.toStdString());
    ASSERT_TRUE(WaitFor([&] { return dlg.ShownText().endsWith("\\Last Folder"); }, 1000));
    EXPECT_TRUE(dlg.ShownText().startsWith("M:\\a"));
    EXPECT_EQ(dlg.m_strText, deep);  // the whole path is kept; only what is shown is shorter
}

// A path thousands of folders deep is kept as its drive and its end, cut between
// characters: what a folder costs the box does not grow with its depth.
TEST(ProgressDlgTest, OfADeepPathOnlyTheDriveAndTheEndAreKept)
{
    CProgressDlg dlg(nullptr);
    std::string deep = "T:";
    for (int i = 0; i < 3000; ++i)
        deep += "\\\xc3\xa9";  // "\é": three bytes a level
    // The last kKeptTail bytes begin on the second byte of an "é": the end starts after it.
    ASSERT_EQ((deep.size() - CProgressDlg::kKeptTail - 2) % 3, 2u);
    const std::string end = deep.substr(deep.size() - CProgressDlg::kKeptTail + 1);
    ASSERT_EQ(end.front(), '\\');
    for (const auto& [text, kept] :
         {std::pair{std::string("T:\\short"), QString("T:\\short")},
          std::pair{deep, QString("T:\\...") + QString::fromStdString(end)}}) {
        dlg.SetText(text);
        EXPECT_EQ(dlg.m_strText, kept) << text.size();
    }
}

TEST(ProgressDlgTest, CountsShowWhatTheScanHasDoneSoFar)
{
    const struct {
        ScanCounts counts;
        int units;
        QString text;
    } cases[] = {
        {{0, 0, 0.0, 0ms}, 0, "0 folders, 0 files, 0 bytes in 0:00"},
        {{1, 1, 999.0, 1500ms}, 0, "1 folder, 1 file, 999 bytes in 0:01"},
        {{12345, 678901, 2040889041.0, 754000ms},
         0,
         "12,345 folders, 678,901 files, 2,040,889,041 bytes in 12:34"},
        {{12345, 678901, 2040889041.0, 3723000ms},
         1,
         "12,345 folders, 678,901 files, 2,040,889K bytes in 1:02:03"},
        {{2, 3, 2040889041.0, 59999ms}, 2, "2 folders, 3 files, 2,041M bytes in 0:59"},
        {{2, 3, 2040889041.0, 59999ms}, 3, "2 folders, 3 files, 2.0 GB in 0:59"},
        {{1, 1, 999.0, 1500ms}, 3, "1 folder, 1 file, 999 B in 0:01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CProgressDlg::CountsText(c.counts, c.units), c.text);

    // The box reads them itself, so the time moves on between folders too.
    QWidget parent;
    parent.show();
    CProgressDlg dlg(&parent);
    ScanCounts counts{3, 4, 500.0, 2000ms};
    dlg.m_fnCounts = [&counts] { return counts; };
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.ShownCounts(), "3 folders, 4 files, 500 bytes in 0:02");
    counts.elapsed = 3000ms;
    ASSERT_TRUE(WaitFor(
        [&] { return dlg.ShownCounts() == "3 folders, 4 files, 500 bytes in 0:03"; }, 1000));
}

TEST(ProgressDlgTest, StopEscAndTheCloseBoxAskOnceToStopAndTheBoxStays)
{
    enum class Way { Button, Escape, CloseBox };
    for (const Way way : {Way::Button, Way::Escape, Way::CloseBox}) {
        QWidget parent;
        parent.show();
        CProgressDlg dlg(&parent);
        int stops = 0;
        dlg.m_fnStop = [&stops] { ++stops; };
        ASSERT_TRUE(dlg.Create());
        auto* stop = qobject_cast<QPushButton*>(dlg.findChild<QPushButton*>());
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop->text(), "Stop");
        EXPECT_TRUE(stop->isEnabled());
        for (int i = 0; i < 2; ++i) {
            switch (way) {
            case Way::Button:
                QTest::mouseClick(stop, Qt::LeftButton);
                break;
            case Way::Escape:
                QTest::keyClick(&dlg, Qt::Key_Escape);
                break;
            case Way::CloseBox:
                EXPECT_FALSE(dlg.close());
                break;
            }
        }
        EXPECT_EQ(stops, 1) << int(way);
        EXPECT_TRUE(dlg.IsStopRequested());
        // The box shows until the scan has ended and its owner closes it.
        EXPECT_TRUE(dlg.isVisible()) << int(way);
        EXPECT_FALSE(stop->isEnabled());
    }
}

TEST(ProgressDlgTest, OpensCentredOverItsParent)
{
    QWidget parent;
    parent.setGeometry(100, 100, 800, 600);
    parent.show();
    CProgressDlg dlg(&parent);
    ASSERT_TRUE(dlg.Create());
    EXPECT_NEAR(dlg.frameGeometry().center().x(), parent.frameGeometry().center().x(), 2);
    EXPECT_NEAR(dlg.frameGeometry().center().y(), parent.frameGeometry().center().y(), 2);
}

}  // namespace
}  // namespace gui
