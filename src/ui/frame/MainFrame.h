#pragma once

#include "document/DocHost.h"

#include <QFont>
#include <QMainWindow>
#include <QRect>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>

class CGridView;
class CPieView;
struct CPrintInfo;
class CTallymapDoc;
class CTallymapView;
class QAction;
class QLabel;
class QMenu;
class QPainter;
class QPrinter;
class QPrintPreviewWidget;
class QSplitter;
class QToolBar;

// The main window: one row of three panes (folder tree, size list, pie), menu, toolbar,
// accelerators and a two-pane status bar. It enables the commands from the document's
// state, relays the scan's messages and refuses to close while a scan runs.
class CMainFrame : public QMainWindow, public CDocHost {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    // Placement from the profile, or 80 % of the screen, centred.
    void PreCreateWindow();
    // Builds the panes for the document, then the menu, toolbar and status bar.
    bool LoadFrame(CTallymapDoc& doc);
    // Once the window is shown: the views' initial updates; the tree becomes active.
    void OnInitialUpdate();

    // Commands the application handles (About, Print Setup): it returns true for those.
    void SetAppCommandHandler(std::function<bool(int)> handler);

    CTallymapDoc& GetDocument() const { return *m_pDoc; }
    QWidget* GetPane(int row, int column) const;
    CTallymapView* Tree() const { return m_pTree; }
    CGridView* Grid() const { return m_pGrid; }
    CPieView* Pie() const { return m_pPie; }
    QWidget* GetActiveView() const;
    void SetActiveView(QWidget* pView);

    // The window side the document talks to.
    void SetStatusText(const std::string& text) override;
    void SetWindowTitle(const std::string& title) override;
    void MessageBox(const std::string& text) override;
    std::unique_ptr<CProgressBox> CreateProgressBox() override;
    void DeleteAllSizeListRows() override;
    void InsertSizeListRow(int index, const std::string& name) override;
    void PostScanMessage(int message) override;
    bool PathExists(const std::string& path) override;
    void UpdateAllViews() override;
    void MessageBeep() override;

    // Sets a status-bar pane's text; the pane redraws with the next paint.
    bool SetStatusText(int nPane, const QString& text);
    QString GetStatusText(int nPane) const;

    // The right-click menu 104 at a point in screen coordinates; runs the chosen command.
    void ShowContextMenu(int nFlags, const QPoint& ptScreen);
    // Menu 104 with its items enabled as they show.
    std::unique_ptr<QMenu> CreateContextMenu();

    bool CanUseResults() const;
    bool IsCommandEnabled(int command) const;
    // The one enabling function: run when the document's state changes and a menu opens.
    void UpdateCommandUI();
    QAction* Action(int command) const;
    void OnCommand(int command);

    // Printing (Printing.cpp): every pane prints the same listing of the entries.
    void OnFilePrint();         // with the print dialog
    void OnFilePrintDirect();   // to the current printer; the dialog when none is installed
    void OnFilePrintPreview();  // the pages in place of the panes
    void OnFilePrintSetup();
    void ClosePrintPreview();   // ends an open preview and its job
    // The printer every job and Print Setup use; made on first use.
    QPrinter& Printer();

    // The print job's steps, driven by RunPrintJob and by the preview.
    void BeginPrintJob();
    void PreparePrintDC(QPainter* pDC, CPrintInfo* pInfo);
    void PrintPage(QPainter* pDC, CPrintInfo* pInfo);
    void EndPrintJob();
    std::string FormatPrintLine(int nIndex) const;

    std::unique_ptr<QFont> m_pPrintFont;  // exists only during a print job
    bool m_bMorePages = false;
    int m_nNameWidth = 0;
    bool m_bNameWidthMeasured = false;  // m_nNameWidth holds this pass's widest name
    bool m_bInPreview = false;          // a print preview is open
    bool m_bCloseAfterPreview = false;  // the delayed close after a preview has begun
    QSplitter* m_wndSplitter = nullptr;

    static constexpr int kCloseAfterPreviewMs = 100;

signals:
    // The scan's done message has been handled: results are in the document.
    void scanFinished();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool OnCreateClient();
    void ApplyPaneWidths();
    bool OnCreate();
    void OnScanProgress();
    void OnScanDone();
    void OnTimer(int nIDEvent);
    void OnHelpTopics();
    void SwitchPane(int step);
    QAction* MakeAction(int command, const QString& text);

    CTallymapDoc* m_pDoc = nullptr;
    CTallymapView* m_pTree = nullptr;
    CGridView* m_pGrid = nullptr;
    CPieView* m_pPie = nullptr;
    QToolBar* m_wndToolBar = nullptr;
    QLabel* m_pStatusPane0 = nullptr;
    QLabel* m_pStatusPane1 = nullptr;
    std::map<int, QAction*> m_actions;  // owned by the frame
    std::function<bool(int)> m_fnAppCommand;
    int m_nTreeWidth = 0;  // the first two panes' widths chosen when the panes were made
    int m_nGridWidth = 0;
    QRect m_rectPlacement;  // outer placement chosen before the first show
    bool m_bPlacementAdjusted = false;
    QTimer m_timerCloseAfterPreview;

    bool RunPrintJob(QPrinter& printer);
    bool RenderPages(QPrinter& printer, bool bPreview);
    std::unique_ptr<QPrinter> m_pPrinter;
    QWidget* m_pPreviewPage = nullptr;  // owned by the frame's client stack while open
    QPrintPreviewWidget* m_pPreview = nullptr;
    QWidget* m_pViewBeforePreview = nullptr;
};
