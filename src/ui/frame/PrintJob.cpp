#include "PrintJob.h"

#include "MainFrame.h"

#include "results/DisplayName.h"
#include "document/TallymapDoc.h"
#include "res/QtConvert.h"
#include "res/Resource.h"
#include "res/Resources.h"
#include "units/PrintLayout.h"

#include <QAction>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

// The frame's client area as a stack: the panes, and the preview in their place.
QStackedWidget* ClientStack(QMainWindow& frame)
{
    if (auto* stack = qobject_cast<QStackedWidget*>(frame.centralWidget()))
        return stack;
    QWidget* panes = frame.takeCentralWidget();
    auto* stack = new QStackedWidget(&frame);
    stack->addWidget(panes);
    frame.setCentralWidget(stack);
    stack->show();  // a child added to a shown window stays hidden until told
    return stack;
}

}  // namespace

CPrintJob::CPrintJob(CMainFrame& frame, const CTallymapDoc& doc) : m_frame(frame), m_doc(doc) {}

CPrintJob::~CPrintJob()
{
    ClosePrintPreview();  // the preview holds the printer, which goes first
}

QPrinter& CPrintJob::Printer()
{
    if (!m_pPrinter) {
        m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_pPrinter->setDocName(res::String(res::IDS_APP_TITLE));
    }
    return *m_pPrinter;
}

QFont CPrintJob::MakePrintFont(const QPaintDevice& device)
{
    // Height 16 in 0.01 inch is the whole character cell, leading included; Qt's pixel size
    // is the em without it, so the largest size whose cell fits is taken. Where Arial is
    // missing the font database picks its nearest sans serif.
    QFont font(QStringLiteral("Arial"));
    font.setWeight(QFont::Bold);
    for (int px = kPrintFontHeight; px > 1; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font, &device).height() <= kPrintFontHeight)
            break;
    }
    return font;
}

void CPrintJob::BeginPrintJob()
{
    m_pPrintFont = std::make_unique<QFont>(MakePrintFont(Printer()));
    m_bMorePages = true;
}

void CPrintJob::PreparePrintDC(QPainter* painter, CPrintInfo* pInfo)
{
    if (!painter || !pInfo)
        return;
    // One logical unit is 0.01 inch, from the printable area's top-left corner, y downwards.
    const QPaintDevice* device = painter->device();
    painter->resetTransform();
    painter->scale(device->logicalDpiX() / 100.0, device->logicalDpiY() / 100.0);
    if (m_pPrintFont)
        painter->setFont(*m_pPrintFont);

    if (pInfo->m_bPreview)
        m_bInPreview = true;
    else
        pInfo->m_bContinuePrinting = m_bMorePages;

    // The names are measured on the first page of a pass only: they are the same for all.
    const std::vector<CEntry>& entries = m_doc.Results().m_listEntries;
    if (!m_bNameWidthMeasured && !entries.empty()) {
        const QFontMetricsF fm(painter->font(), painter->device());
        const auto width = [&fm](const QString& text) {
            return int(std::ceil(fm.horizontalAdvance(text)));
        };
        // A name may take no more than leaves the size and the share on the page.
        const int widest = pInfo->m_rectDraw.width() - kPrintTabOrigin - 2 * kPrintTabStep -
                           width(QStringLiteral("100.00%"));
        m_listPrintNames.clear();
        m_nNameWidth = 0;
        for (const CEntry& entry : entries) {
            QString text = FromBytes(SingleLineName(entry.strName));
            if (widest > 0 && width(text) > widest)
                text = fm.elidedText(text, Qt::ElideMiddle, widest);
            m_nNameWidth = std::max(m_nNameWidth, width(text));
            m_listPrintNames.push_back(text.toStdString());
        }
        m_bNameWidthMeasured = true;
    }
}

void CPrintJob::PrintPage(QPainter* painter, CPrintInfo* pInfo)
{
    if (!painter || !pInfo)
        return;
    const int count = int(m_doc.Results().EntryCount());
    const QFontMetrics fm(painter->font(), painter->device());
    const int cy = fm.size(Qt::TextSingleLine | Qt::TextExpandTabs, QStringLiteral("Fg")).height();
    const CPrintLayout layout(cy, pInfo->m_rectDraw.height(), m_nNameWidth);
    pInfo->SetMaxPage(layout.PageCount(count));

    const QFontMetricsF fmf(painter->font(), painter->device());
    const auto measure = [&fmf](std::string_view text) {
        return int(std::ceil(fmf.horizontalAdvance(FromBytes(text))));
    };
    const PrintPageRange lines = layout.PageLines(pInfo->m_nCurPage, count);
    for (int k = 0; k < lines.count; ++k) {
        // Lines are placed by their top edge.
        const int baseline = pInfo->m_rectDraw.top() + layout.LineTop(k) + fm.ascent();
        for (const PrintField& field : layout.LayOutLine(FormatPrintLine(lines.first + k), measure))
            painter->drawText(QPointF(pInfo->m_rectDraw.left() + field.x, baseline),
                              FromBytes(field.text));
    }
    if (layout.IsLastPage(pInfo->m_nCurPage, count))
        m_bMorePages = false;
}

void CPrintJob::EndPrintJob()
{
    m_pPrintFont.reset();
    m_bMorePages = false;
    m_bInPreview = false;
}

std::string CPrintJob::FormatPrintLine(int nIndex) const
{
    const CScanResults& r = m_doc.Results();
    const CEntry* entry = r.Entry(nIndex);
    if (!entry)
        return {};
    const std::size_t i = std::size_t(nIndex);
    const std::string name =
        i < m_listPrintNames.size() ? m_listPrintNames[i] : SingleLineName(entry->strName);
    return ::FormatPrintLine(name, entry->dBytes, r.m_dCapacity,
                             [this](double d) { return m_doc.Options().FormatSize(d); });
}

bool CPrintJob::RenderPages(QPrinter& printer, bool bPreview)
{
    // During a scan there is nothing to print.
    if (m_doc.IsScanning())
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;

    const QRectF area = printer.pageRect(QPrinter::Inch);
    CPrintInfo info;
    info.m_bPreview = bPreview;
    int first = 1;
    int last = std::numeric_limits<int>::max();
    if (!bPreview && printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage();
        if (printer.toPage() >= first)
            last = printer.toPage();
    }
    // Every pass measures the names afresh: a preview draws its pages again after Print
    // Setup, and the list may have changed since its last pass.
    m_bNameWidthMeasured = false;
    bool ok = true;
    for (int page = first; page <= last && page <= info.m_nMaxPage; ++page) {
        info.m_nCurPage = page;
        info.m_rectDraw = QRect(0, 0, int(area.width() * 100), int(area.height() * 100));
        PreparePrintDC(&painter, &info);
        if (!info.m_bContinuePrinting)
            break;
        // The painter keeps its mapping and font across the new page.
        if (page != first && !printer.newPage()) {
            ok = false;
            break;
        }
        PrintPage(&painter, &info);
    }
    return painter.end() && ok;
}

bool CPrintJob::RunPrintJob(QPrinter& printer)
{
    BeginPrintJob();
    const bool ok = RenderPages(printer, false);
    EndPrintJob();
    if (!ok) {
        QString text = QStringLiteral("The entry list could not be printed.");
        if (printer.outputFormat() == QPrinter::PdfFormat)
            text = printer.outputFileName().isEmpty()
                       ? QStringLiteral("The entry list could not be printed: no file was "
                                        "given to print to.")
                       : QStringLiteral("The entry list could not be printed to %1.")
                             .arg(printer.outputFileName());
        m_frame.MessageBox(text.toStdString());
    }
    return ok;
}

void CPrintJob::OnFilePrint()
{
    ClosePrintPreview();  // one job at a time
    if (!m_doc.HaveResults() || m_doc.IsScanning())
        return;
    QPrinter& printer = Printer();
    QPrintDialog dlg(&printer, &m_frame);
    if (dlg.exec() != QDialog::Accepted)
        return;
    RunPrintJob(printer);
}

void CPrintJob::OnFilePrintDirect()
{
    ClosePrintPreview();
    if (!m_doc.HaveResults() || m_doc.IsScanning())
        return;
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    if (printers.isEmpty()) {
        // Without a printer only the dialog's print to file can print.
        OnFilePrint();
        return;
    }
    QPrinter& printer = Printer();
    // After a print to file, the printer again; the whole list every time.
    if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName().isEmpty()) {
        QPrinterInfo target = QPrinterInfo::defaultPrinter();
        if (target.isNull())
            target = printers.front();
        printer.setOutputFileName(QString());
        printer.setPrinterName(target.printerName());
    }
    printer.setPrintRange(QPrinter::AllPages);
    RunPrintJob(printer);
}

void CPrintJob::OnFilePrintSetup()
{
    QPageSetupDialog dlg(&Printer(), &m_frame);
    if (dlg.exec() == QDialog::Accepted && m_pPreview)
        m_pPreview->updatePreview();
}

void CPrintJob::OnFilePrintPreview()
{
    if (m_pPreviewPage) {
        m_pPreview->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!m_doc.HaveResults() || m_doc.IsScanning())
        return;
    m_pViewBeforePreview = m_frame.GetActiveView();
    BeginPrintJob();

    QStackedWidget* stack = ClientStack(m_frame);
    auto* page = new QWidget(stack);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QToolBar(page);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* preview = new QPrintPreviewWidget(&Printer(), page);
    preview->setZoomMode(QPrintPreviewWidget::FitInView);
    layout->addWidget(bar);
    layout->addWidget(preview, 1);
    m_pPreviewPage = page;
    m_pPreview = preview;

    auto addAction = [bar, page](const QString& text, const QKeySequence& key, auto slot) {
        QAction* action = bar->addAction(text);
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            page->addAction(action);
        }
        QObject::connect(action, &QAction::triggered, page, slot);
        return action;
    };
    addAction(QStringLiteral("&Print..."), {}, [this] { OnFilePrint(); });
    QAction* next = addAction(QStringLiteral("&Next Page"), QKeySequence(Qt::Key_PageDown),
                              [preview] { preview->setCurrentPage(preview->currentPage() + 1); });
    QAction* prev = addAction(QStringLiteral("Pre&v Page"), QKeySequence(Qt::Key_PageUp),
                              [preview] { preview->setCurrentPage(preview->currentPage() - 1); });
    addAction(QStringLiteral("Zoom &In"), QKeySequence(QKeySequence::ZoomIn),
              [preview] { preview->zoomIn(); });
    addAction(QStringLiteral("Zoom &Out"), QKeySequence(QKeySequence::ZoomOut),
              [preview] { preview->zoomOut(); });
    addAction(QStringLiteral("&Close"), QKeySequence(Qt::Key_Escape),
              [this] { ClosePrintPreview(); });
    bar->addSeparator();
    auto* pageText = new QLabel(bar);
    bar->addWidget(pageText);
    auto showPage = [preview, next, prev, pageText] {
        const int current = preview->currentPage(), pages = preview->pageCount();
        pageText->setText(QStringLiteral("Page %1 of %2").arg(current).arg(pages));
        next->setEnabled(current < pages);
        prev->setEnabled(current > 1);
    };
    QObject::connect(preview, &QPrintPreviewWidget::previewChanged, page, showPage);
    QObject::connect(preview, &QPrintPreviewWidget::paintRequested, page,
                     [this](QPrinter* printer) { RenderPages(*printer, true); });

    // The pages are drawn now, so the preview counts as open from here on.
    preview->updatePreview();
    stack->addWidget(page);
    stack->setCurrentWidget(page);
    preview->setFocus(Qt::OtherFocusReason);
}

void CPrintJob::ClosePrintPreview()
{
    if (!m_pPreviewPage)
        return;
    QWidget* page = std::exchange(m_pPreviewPage, nullptr);
    m_pPreview = nullptr;
    if (auto* stack = qobject_cast<QStackedWidget*>(m_frame.centralWidget())) {
        stack->setCurrentWidget(m_frame.m_wndSplitter);
        stack->removeWidget(page);
    }
    page->hide();
    page->deleteLater();  // one of its buttons may be what asked to close it
    EndPrintJob();
    m_frame.SetActiveView(std::exchange(m_pViewBeforePreview, nullptr));
}
