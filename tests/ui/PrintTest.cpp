// The printout of the entry list through the real print commands: printed to PDF and read
// back with pdftotext, from each pane, with and without the dialog and from the preview;
// and closing the window while the preview is open.
#include "GuiFixture.h"

#include "res/Resource.h"
#include "document/TallymapDoc.h"
#include "frame/MainFrame.h"
#include "views/PieView.h"
#include "views/GridView.h"
#include "views/TallymapView.h"

#include <QAction>
#include <QColor>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPixmap>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSplitter>
#include <QToolBar>

#include <algorithm>
#include <cstdio>
#include <map>

namespace gui {
namespace {

using Page = std::vector<std::string>;  // printed lines, fields joined by tabs

QString RunPdfToText(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The PDF's pages as text lines; columns, at least two spaces apart, become tab-separated.
std::vector<Page> PdfPages(const QString& pdf)
{
    QStringList pages = RunPdfToText({QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                            .split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.pop_back();  // after the last form feed
    std::vector<Page> result;
    for (const QString& text : pages) {
        Page page;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.trimmed().isEmpty())
                continue;
            const QStringList fields =
                line.trimmed().split(QRegularExpression(QStringLiteral("\\s{2,}")));
            page.push_back(fields.join(QLatin1Char('\t')).toStdString());
        }
        result.push_back(page);
    }
    return result;
}

struct Word {
    double xMin, yMin, xMax, yMax;
    QString text;
};

// Words of one page of the PDF (from 1) with their positions in points.
std::vector<Word> PdfWords(const QString& pdf, int page = 1)
{
    const QString number = QString::number(page);
    const QString html = RunPdfToText({QStringLiteral("-bbox"), QStringLiteral("-f"), number,
                                       QStringLiteral("-l"), number, pdf, QStringLiteral("-")});
    static const QRegularExpression re(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)"));
    std::vector<Word> words;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        words.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(),
                         m.captured(3).toDouble(), m.captured(4).toDouble(), m.captured(5)});
    }
    return words;
}

// Where the text of one preview page lies, relative to the white of the page as shown.
QRect PreviewTextBox(QPrintPreviewWidget& preview, int page)
{
    preview.setCurrentPage(page);
    const QImage img = preview.grab().toImage();
    QRect paper, text;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == QColor(Qt::white))
                paper |= QRect(x, y, 1, 1);
    // Inside the paper's edge only; the dark pixels there are the text's.
    const QRect inside = paper.adjusted(2, 2, -2, -2);
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (img.pixelColor(x, y).lightness() < 128)
                text |= QRect(x, y, 1, 1);
    return text.translated(-paper.topLeft());
}

constexpr double kCapacity = 1000000.0;  // so that shares come out exact
const char kLongName[] = "A folder whose name is much longer than any other";

// The base tree plus enough folders for several pages, and one long name.
class PrintTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        const fixture::TempDir& r = *m_root;
        for (int i = 1; i <= 25; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Folder %02d", i);
            fixture::MakeDirs(r / name);
            fixture::MakeFile(r / name + "/f.bin", std::uint64_t(1000 * i + 7));
        }
        fixture::MakeDirs(r / kLongName);
        fixture::MakeFile(r / kLongName + "/f.bin", 50);
    }

    // The capacity the shares are taken of, in place of the real drive's.
    void SetCapacity(double dCapacity)
    {
        CScanResults r = Doc().Results();
        r.m_dCapacity = dCapacity;
        ShowResultsForTest(r);
    }

    // Starts the program, scans M: and fixes the capacity the shares are taken of.
    void ScanFixture(double dCapacity = kCapacity)
    {
        StartApp();
        ASSERT_TRUE(ScanInWindow(*m_app, "M:"));
        ASSERT_EQ(Doc().Results().m_listEntries.size(), 30u);
        SetCapacity(dCapacity);
    }

    // The expected lines, largest entry first, as the fixture's sizes give them.
    std::vector<std::string> ExpectedLines(double dCapacity = kCapacity) const
    {
        std::vector<std::pair<std::string, double>> entries{
            {"Alpha", 4500}, {"Beta", 300}, {"gamma", 100}, {"..Files", 10}, {kLongName, 50}};
        for (int i = 1; i <= 25; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Folder %02d", i);
            entries.emplace_back(name, 1000 * i + 7);
        }
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
        std::vector<std::string> lines;
        for (const auto& [name, size] : entries) {
            std::string line = name + "\t" + Doc().Options().FormatSize(size);
            const double share = dCapacity == 0 ? 0 : size * 100 / dCapacity;
            if (dCapacity != 0 && share >= 0.01) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.2f%%", share);
                line += std::string("\t") + buf;
            }
            lines.push_back(line);
        }
        return lines;
    }

    // A page whose printable height holds nLines lines of the printout and half of one
    // more, by the print font's height.
    void UseSmallPage(int nLines)
    {
        QPrinter& printer = Frame().PrintJob().Printer();
        const int lineHeight =
            QFontMetrics(CPrintJob::MakePrintFont(printer), &printer).height() + 5;
        m_nLinesPerPage = nLines;
        const double printable = (2 * lineHeight + nLines * lineHeight + lineHeight / 2) / 100.0;
        // A standard paper, shortened by its bottom margin: the print dialog keeps those.
        const QPageSize paper(QPageSize::A3);
        const double bottom = paper.size(QPageSize::Inch).height() - 0.25 - printable;
        ASSERT_GT(bottom, 0);
        printer.setPageLayout(QPageLayout(paper, QPageLayout::Portrait,
                                          QMarginsF(0.25, 0.25, 0.25, bottom), QPageLayout::Inch));
        const int height = int(printer.pageRect(QPrinter::Inch).height() * 100);
        ASSERT_EQ((height - 2 * lineHeight) / lineHeight, nLines);
    }

    // The lines split into pages of m_nLinesPerPage.
    std::vector<Page> ExpectedPages(const std::vector<std::string>& lines) const
    {
        std::vector<Page> pages;
        for (std::size_t i = 0; i < lines.size(); i += std::size_t(m_nLinesPerPage))
            pages.emplace_back(
                lines.begin() + std::ptrdiff_t(i),
                lines.begin() +
                    std::ptrdiff_t(std::min(lines.size(), i + std::size_t(m_nLinesPerPage))));
        return pages;
    }

    // Runs a print command with its dialog answered, printing into a new PDF file.
    QString PrintToPdf(int command, const QString& name)
    {
        const QString pdf = QString::fromStdString(*m_root / "") + name;
        Frame().PrintJob().Printer().setOutputFileName(pdf);
        ModalAnswer<QPrintDialog> answer;
        Frame().Commands().Action(command)->trigger();
        EXPECT_EQ(answer.runs, 1) << "the print dialog did not show";
        EXPECT_EQ(Frame().PrintJob().m_pPrintFont, nullptr);
        EXPECT_FALSE(Frame().PrintJob().m_bInPreview);
        return pdf;
    }

    int m_nLinesPerPage = 0;
};

TEST_F(PrintTest, EveryPanePrintsTheSameListingSplitOverThePages)
{
    ScanFixture();
    // 30 lines: 10, 10, 10 and no empty fourth page; 7, 7, 7, 7 and a last page of 2.
    for (const int nLines : {10, 7}) {
        UseSmallPage(nLines);
        const std::vector<Page> expected = ExpectedPages(ExpectedLines());
        ASSERT_EQ(expected.size(), nLines == 10 ? 3u : 5u);
        for (QWidget* pane :
             {Frame().GetPane(0, 0), Frame().GetPane(0, 1), Frame().GetPane(0, 2)}) {
            Frame().SetActiveView(pane);
            ASSERT_EQ(Frame().GetActiveView(), pane);
            const QString pdf = PrintToPdf(
                res::ID_FILE_PRINT,
                QStringLiteral("%1-%2.pdf").arg(nLines).arg(pane->metaObject()->className()));
            EXPECT_EQ(PdfPages(pdf), expected) << pane->metaObject()->className();
        }
    }
}

TEST_F(PrintTest, ShareIsLeftOutBelowAHundredthOfAPercentAndWithoutACapacity)
{
    ScanFixture();
    UseSmallPage(40);
    const std::vector<Page> pages = PdfPages(PrintToPdf(res::ID_FILE_PRINT, "shares.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    const Page& lines = pages.front();
    const auto line = [&lines](const std::string& name) {
        const auto it = std::find_if(lines.begin(), lines.end(), [&name](const std::string& l) {
            return l.rfind(name + "\t", 0) == 0;
        });
        return it == lines.end() ? std::string() : *it;
    };
    EXPECT_EQ(line("Alpha"), "Alpha\t4,500\t0.45%");
    EXPECT_EQ(line("gamma"), "gamma\t100\t0.01%");  // exactly a hundredth still shows
    EXPECT_EQ(line(kLongName), std::string(kLongName) + "\t50");
    EXPECT_EQ(line("..Files"), "..Files\t10");

    SetCapacity(0);
    const std::vector<Page> noCapacity = PdfPages(PrintToPdf(res::ID_FILE_PRINT, "nocap.pdf"));
    EXPECT_EQ(noCapacity, ExpectedPages(ExpectedLines(0)));
}

TEST_F(PrintTest, NamesStartThreeQuartersInAndTheLongestNamePushesTheSizeColumn)
{
    ScanFixture();
    UseSmallPage(40);
    const std::vector<Word> words = PdfWords(PrintToPdf(res::ID_FILE_PRINT, "columns.pdf"));
    ASSERT_FALSE(words.empty());
    // Lines by their top; the long name's last word is where the widest name ends.
    std::map<int, std::vector<Word>> lines;
    for (const Word& w : words)
        lines[int(w.yMin * 10)].push_back(w);
    double longNameEnd = 0;
    for (const Word& w : words)
        if (w.text == QLatin1String("other"))
            longNameEnd = w.xMax;
    ASSERT_GT(longNameEnd, 0);
    ASSERT_EQ(lines.size(), 30u);

    std::vector<double> pitches;
    double previousTop = -1;
    for (const auto& [top, line] : lines) {
        // 0.25 inch of margin, then 0.75 inch: 72 points (a glyph's side bearing aside).
        EXPECT_NEAR(line.front().xMin, 72.0, 1.5) << line.front().text.toStdString();
        const auto size = std::find_if(line.begin(), line.end(),
                                       [&](const Word& w) { return w.xMin > longNameEnd; });
        ASSERT_NE(size, line.end());
        // The size column starts half an inch after the widest name.
        EXPECT_NEAR(size->xMin - longNameEnd, 36.0, 1.5) << size->text.toStdString();
        if (previousTop >= 0)
            pitches.push_back(line.front().yMin - previousTop);
        previousTop = line.front().yMin;
    }
    // Evenly spaced lines, the first two line heights below the printable area's top.
    ASSERT_FALSE(pitches.empty());
    const double pitch = pitches.front();
    for (const double p : pitches)
        EXPECT_NEAR(p, pitch, 0.2);
    EXPECT_NEAR(lines.begin()->second.front().yMin, 18.0 + 2 * pitch, 2.0);
}

// The font's cell is 16 units high: lines 21 units (0.21 inch) apart, 48 to a Letter page
// with quarter-inch margins. A name too long for the page gives way to the size and share
// columns; a tab in a name prints as "?".
TEST_F(PrintTest, FontCellSpacingLinesPerPageAndLongOrOddNames)
{
    const fixture::TempDir many;
    for (int i = 0; i < 48; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%02d", i);
        fixture::MakeDirs(many / name);
        fixture::MakeFile(many / name + "/x", std::uint64_t(1000 + i));
    }
    const std::string longName(255, 'w');
    fixture::MakeDirs(many / longName);
    fixture::MakeFile(many / longName + "/x", 5000);
    fixture::MakeDirs(many / "tab\there");
    fixture::MakeFile(many / "tab\there/x", 4000);
    fixture::PinDrive('P', many.path(), "fixed");
    StartApp();
    ASSERT_TRUE(ScanInWindow(*m_app, "P:"));
    ASSERT_EQ(Doc().Results().EntryCount(), 51u);
    SetCapacity(kCapacity);

    QPrinter& printer = Frame().PrintJob().Printer();
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                      QMarginsF(0.25, 0.25, 0.25, 0.25), QPageLayout::Inch));
    const QString pdf = PrintToPdf(res::ID_FILE_PRINT, "letter.pdf");
    const std::vector<Page> pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].size(), 48u);
    EXPECT_EQ(pages[1].size(), 3u);

    std::map<int, double> tops;  // each line's top, by its position
    for (const Word& w : PdfWords(pdf))
        tops.emplace(int(std::lround(w.yMin * 10)), w.yMin);
    ASSERT_EQ(tops.size(), 48u);
    double previous = -1;
    for (const auto& [key, top] : tops) {
        if (previous >= 0)
            EXPECT_NEAR(top - previous, 0.21 * 72, 0.2);
        previous = top;
    }

    // The two largest: the long name, cut short, with its size and share; then the name
    // with a tab in it.
    ASSERT_GE(pages[0].size(), 2u);
    const QStringList first = QString::fromStdString(pages[0][0]).split(QLatin1Char('\t'));
    ASSERT_EQ(first.size(), 3) << pages[0][0];
    EXPECT_TRUE(first[0].startsWith(QStringLiteral("www")));
    EXPECT_LT(first[0].size(), 255);
    EXPECT_EQ(first[1], QStringLiteral("5,000"));
    EXPECT_EQ(first[2], QStringLiteral("0.50%"));
    EXPECT_EQ(pages[0][1], "tab?here\t4,000\t0.40%");
    const double pageWidth = 8.5 * 72;
    for (const Word& w : PdfWords(pdf))
        EXPECT_LT(w.xMax, pageWidth - 0.25 * 72 + 0.5) << w.text.toStdString();
}

TEST_F(PrintTest, LaterPagesKeepTheFirstPagesScaleFontAndTabStops)
{
    ScanFixture();
    UseSmallPage(7);
    const QString pdf = PrintToPdf(res::ID_FILE_PRINT, "later.pdf");
    ASSERT_EQ(PdfPages(pdf).size(), 5u);
    // Per page: the first line's top and height, and where the shares start.
    struct Layout {
        double top = -1, height = 0, share = -1;
    };
    const auto layoutOf = [&pdf](int page) {
        Layout l;
        for (const Word& w : PdfWords(pdf, page)) {
            if (l.top < 0) {
                l.top = w.yMin;
                l.height = w.yMax - w.yMin;
            }
            if (w.text.endsWith(QLatin1Char('%')) && l.share < 0)
                l.share = w.xMin;
        }
        return l;
    };
    const Layout first = layoutOf(1);
    ASSERT_GT(first.top, 0);
    ASSERT_GT(first.share, 0);
    for (int page = 2; page <= 4; ++page) {  // the last page holds no share
        const Layout l = layoutOf(page);
        EXPECT_NEAR(l.top, first.top, 0.5) << "page " << page;
        EXPECT_NEAR(l.height, first.height, 0.2) << "page " << page;
        EXPECT_NEAR(l.share, first.share, 1.5) << "page " << page;
    }
}

TEST_F(PrintTest, PrintWithoutDialogFallsBackToTheDialogWithoutAPrinter)
{
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "a printer is installed: this would print on it";
    ScanFixture();
    UseSmallPage(10);
    const QString pdf = PrintToPdf(res::ID_FILE_PRINT_DIRECT, "direct.pdf");
    EXPECT_EQ(PdfPages(pdf), ExpectedPages(ExpectedLines()));
}

TEST_F(PrintTest, PreviewShowsThePagesAndPrintsFromThere)
{
    ScanFixture();
    UseSmallPage(7);
    Frame().SetActiveView(Frame().Pie());
    Frame().Commands().Action(res::ID_FILE_PRINT_PREVIEW)->trigger();
    auto* preview = Frame().findChild<QPrintPreviewWidget*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(Frame().PrintJob().m_bInPreview);
    EXPECT_NE(Frame().PrintJob().m_pPrintFont, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_FALSE(Frame().m_wndSplitter->isVisible());
    EXPECT_EQ(preview->pageCount(), 5);
    // Every print command stays available in the preview, as does its own Print button.
    EXPECT_TRUE(Frame().Commands().Action(res::ID_FILE_PRINT)->isEnabled());

    QAction* print = nullptr;
    for (QAction* a : preview->parentWidget()->findChild<QToolBar*>()->actions())
        if (a->text() == QLatin1String("&Print..."))
            print = a;
    ASSERT_NE(print, nullptr);
    const QString pdf = QString::fromStdString(*m_root / "preview.pdf");
    Frame().PrintJob().Printer().setOutputFileName(pdf);
    {
        ModalAnswer<QPrintDialog> answer;
        print->trigger();
        EXPECT_EQ(answer.runs, 1);
    }
    EXPECT_EQ(PdfPages(pdf), ExpectedPages(ExpectedLines()));
    // Printing ended the preview; the panes are back with the pane that was active.
    EXPECT_FALSE(Frame().PrintJob().m_bInPreview);
    EXPECT_TRUE(Frame().m_wndSplitter->isVisible());
    EXPECT_EQ(Frame().GetActiveView(), Frame().Pie());
    EXPECT_TRUE(WaitFor([this] { return !Frame().findChild<QPrintPreviewWidget*>(); }, 2000));
}

TEST_F(PrintTest, PreviewPagesAfterTheFirstAreDrawnLikeIt)
{
    ScanFixture();
    UseSmallPage(7);
    Frame().Commands().Action(res::ID_FILE_PRINT_PREVIEW)->trigger();
    auto* preview = Frame().findChild<QPrintPreviewWidget*>();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->pageCount(), 5);
    preview->setViewMode(QPrintPreviewWidget::SinglePageView);
    // Pages 1 to 4 hold seven lines each, of much the same width.
    const QRect first = PreviewTextBox(*preview, 1);
    ASSERT_FALSE(first.isEmpty());
    for (int page = 2; page <= 4; ++page) {
        const QRect box = PreviewTextBox(*preview, page);
        EXPECT_EQ(box.topLeft(), first.topLeft()) << "page " << page;
        EXPECT_NEAR(box.height(), first.height(), 2) << "page " << page;
        EXPECT_NEAR(box.width(), first.width(), 8) << "page " << page;
    }
}

TEST_F(PrintTest, ClosingTheWindowDuringAPreviewEndsItFirstAndClosesAMomentLater)
{
    ScanFixture();
    Frame().Commands().Action(res::ID_FILE_PRINT_PREVIEW)->trigger();
    ASSERT_TRUE(Frame().PrintJob().m_bInPreview);

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Frame().close());
    // The preview is over at once; the window is still there, nothing written yet.
    EXPECT_FALSE(Frame().PrintJob().m_bInPreview);
    EXPECT_EQ(Frame().PrintJob().m_pPrintFont, nullptr);
    EXPECT_TRUE(Frame().m_wndSplitter->isVisible());
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(SectionKeys("Screen"), std::vector<std::string>{});

    ASSERT_TRUE(WaitFor([this] { return !Frame().isVisible(); }, 2000));
    EXPECT_GE(clock.elapsed(), 90);  // timer 103, 100 ms (a coarse timer may fire 5 % early)
    EXPECT_TRUE(Frame().m_bCloseAfterPreview);
    EXPECT_NE(SectionKeys("Screen"), std::vector<std::string>{});
}

TEST_F(PrintTest, TheProgramEndsWithAPreviewOpen)
{
    ScanFixture();
    Frame().Commands().Action(res::ID_FILE_PRINT_PREVIEW)->trigger();
    ASSERT_TRUE(Frame().PrintJob().m_bInPreview);
    const QPointer<QPrintPreviewWidget> preview = Frame().findChild<QPrintPreviewWidget*>();
    ASSERT_FALSE(preview.isNull());
    // Ending the preview reads the document; under AddressSanitizer a read after the
    // document has gone stops the test here.
    m_app.reset();
    EXPECT_TRUE(preview.isNull());
}

TEST_F(PrintTest, CancelledDialogPrintsNothingAndAFailedFileIsReported)
{
    ScanFixture();
    const QString pdf = QString::fromStdString(*m_root / "cancelled.pdf");
    Frame().PrintJob().Printer().setOutputFileName(pdf);
    {
        ModalAnswer<QPrintDialog> cancel(Reply::Reject);
        Frame().Commands().Action(res::ID_FILE_PRINT)->trigger();
        EXPECT_EQ(cancel.runs, 1);
    }
    EXPECT_FALSE(QFileInfo::exists(pdf));

    const QString unwritable = QString::fromStdString(*m_root / "missing/folder/out.pdf");
    Frame().PrintJob().Printer().setOutputFileName(unwritable);
    MessageBoxAnswerer boxes;
    {
        ModalAnswer<QPrintDialog> answer;
        Frame().Commands().Action(res::ID_FILE_PRINT)->trigger();
    }
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts.front(),
              QStringLiteral("The entry list could not be printed to %1.").arg(unwritable));
    EXPECT_EQ(Frame().PrintJob().m_pPrintFont, nullptr);
}

TEST_F(PrintTest, PrintSetupShowsThePageSetupOfThePrinterUsed)
{
    ScanFixture();
    const QPrinter* used = nullptr;
    ModalAnswer<QPageSetupDialog> answer([&used](QPageSetupDialog& d) {
        used = d.printer();
        d.accept();
    });
    Frame().Commands().Action(res::ID_FILE_PRINT_SETUP)->trigger();
    EXPECT_EQ(answer.runs, 1);
    EXPECT_EQ(used, &Frame().PrintJob().Printer());  // the printer every print and preview uses
}

}  // namespace
}  // namespace gui
