#pragma once

#include <QRect>

#include <limits>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class CTallymapDoc;
class QFont;
class QPaintDevice;
class QPainter;
class QPrinter;
class QPrintPreviewWidget;
class QWidget;

// What a page of a job knows about itself.
struct CPrintInfo {
    bool m_bPreview = false;
    bool m_bContinuePrinting = true;  // false: the page loop stops before this page
    int m_nCurPage = 1;               // from 1
    QRect m_rectDraw;                 // the printable area, in 0.01 inch, y downwards
    int m_nMaxPage = std::numeric_limits<int>::max();  // not known before the first page
    void SetMaxPage(int nMaxPage) { m_nMaxPage = nMaxPage; }
};

// Printing the entry list: one text line per entry with its name, size and share of the
// drive, the same from every pane. A job is BeginPrintJob, then PreparePrintDC and
// PrintPage for each page, then EndPrintJob; the preview runs the same steps in place of
// the frame's panes.
class CPrintJob {
public:
    CPrintJob(CMainFrame& frame, const CTallymapDoc& doc);
    ~CPrintJob();
    CPrintJob(const CPrintJob&) = delete;
    CPrintJob& operator=(const CPrintJob&) = delete;

    void OnFilePrint();         // with the print dialog
    void OnFilePrintDirect();   // to the current printer; the dialog when none is installed
    void OnFilePrintPreview();  // the pages in place of the panes
    void OnFilePrintSetup();
    void ClosePrintPreview();  // ends an open preview and its job
    // The printer every job and Print Setup use; made on first use.
    QPrinter& Printer();

    void BeginPrintJob();
    void PreparePrintDC(QPainter* painter, CPrintInfo* pInfo);
    void PrintPage(QPainter* painter, CPrintInfo* pInfo);
    void EndPrintJob();
    std::string FormatPrintLine(int nIndex) const;
    // The print font: bold Arial whose character cell is 16 units high.
    static QFont MakePrintFont(const QPaintDevice& device);

    std::unique_ptr<QFont> m_pPrintFont;  // exists only during a print job
    bool m_bInPreview = false;            // a print preview is open

private:
    bool RunPrintJob(QPrinter& printer);
    bool RenderPages(QPrinter& printer, bool bPreview);

    CMainFrame& m_frame;
    const CTallymapDoc& m_doc;
    bool m_bMorePages = false;
    int m_nNameWidth = 0;
    bool m_bNameWidthMeasured = false;          // m_nNameWidth holds this pass's widest name
    std::vector<std::string> m_listPrintNames;  // this pass's names, one line each, fitted
    std::unique_ptr<QPrinter> m_pPrinter;
    QWidget* m_pPreviewPage = nullptr;  // owned by the frame's client stack while open
    QPrintPreviewWidget* m_pPreview = nullptr;
    QWidget* m_pViewBeforePreview = nullptr;
};
