// The progress box: what it shows and how often it repaints.
#include "GuiFixture.h"

#include "dialogs/ProgressDlg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QWidget>

namespace gui {
namespace {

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
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowSystemMenuHint);

    // A burst of texts between two refreshes: the first shows at once, the last one
    // when the timer comes round; nothing in between costs a repaint.
    const int before = dlg.RefreshCount();
    for (int i = 0; i < 5000; ++i)
        dlg.SetText("M:\\folder\\" + std::to_string(i));
    EXPECT_EQ(dlg.ShownText(), "M:\\folder\\0");
    EXPECT_EQ(dlg.RefreshCount(), before + 1);
    ASSERT_TRUE(WaitFor([&] { return dlg.ShownText() == "M:\\folder\\4999"; }, 1000));
    EXPECT_LE(dlg.RefreshCount(), before + 3);

    // A steady stream refreshes at most about 60 times a second.
    QElapsedTimer clock;
    clock.start();
    const int start = dlg.RefreshCount();
    for (int i = 0; clock.elapsed() < 300; ++i) {
        dlg.SetText("M:\\stream\\" + std::to_string(i));
        QCoreApplication::processEvents();
    }
    EXPECT_LE(dlg.RefreshCount() - start, 0.3 * 70);
    QTest::qWait(2 * CProgressDlg::kRefreshMs + 10);
    EXPECT_EQ(dlg.ShownText(), dlg.m_strText);

    // The text is shown as it is, never as markup, and never shortened by the box.
    const std::string longPath = "M:\\<b>x</b>\\" + std::string(400, 'y');
    dlg.SetText(longPath);
    ASSERT_TRUE(WaitFor([&] { return dlg.ShownText() == QString::fromStdString(longPath); }, 1000));
    EXPECT_EQ(dlg.findChild<QLabel*>()->textFormat(), Qt::PlainText);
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

} // namespace
} // namespace gui
