#pragma once

#include "views/ViewHost.h"

#include <QFont>
#include <QMainWindow>
#include <QRect>
#include <QTimer>

#include <memory>
#include <string>

class CCommands;
class CCompareController;
class CFilesController;
class CGridView;
class CNavigation;
class CPieView;
class CPrintJob;
class CRemovalController;
class CResultsModel;
class CSavedScansController;
class CScanFileDrivesController;
class CScanController;
class CTallymapDoc;
class CTallymapView;
class QLabel;
class QSplitter;
class QToolBar;

// The main window: one row of three panes (folder tree, size list, pie), menu, toolbar,
// accelerators and a two-pane status bar. It is the views' one way to the window. Closing
// during a scan asks whether to stop it and quit; otherwise the window stays. The commands,
// the navigation, the scan controller, the results model and the print job are its parts.
class CMainFrame : public QMainWindow, public CViewHost {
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

    CCommands& Commands() const { return *m_pCommands; }
    CNavigation& Navigation() const { return *m_pNavigation; }
    CPrintJob& PrintJob() const { return *m_pPrintJob; }
    CScanController& Controller() const { return *m_pController; }
    CCompareController& Compare() const { return *m_pCompare; }
    CRemovalController& Removal() const { return *m_pRemoval; }
    CSavedScansController& SavedScans() const { return *m_pSavedScans; }
    CFilesController& Files() const { return *m_pFiles; }
    CScanFileDrivesController& ScanFileDrives() const { return *m_pScanFileDrives; }
    CResultsModel& ResultsModel() const { return *m_pResultsModel; }
    QWidget* GetPane(int row, int column) const;
    CTallymapView* Tree() const { return m_pTree; }
    CGridView* Grid() const { return m_pGrid; }
    CPieView* Pie() const { return m_pPie; }
    QToolBar* ToolBar() const { return m_wndToolBar; }
    QWidget* GetActiveView() const;
    void SetActiveView(QWidget* pView);
    void SwitchPane(int step);
    void OnHelpTopics();

    // The window side the views and the controller talk to.
    void SetWindowTitle(const std::string& title);
    void MessageBox(const std::string& text) override;
    void DriveNotReady(const std::string& text) override;
    void UpdateAllViews();
    void ShowContextMenu(int nFlags, const QPoint& ptScreen) override;
    void ShowEntryContextMenu(int nFlags, const QPoint& ptScreen, int nEntry) override;
    void ShowFolderContextMenu(const QPoint& ptScreen, const platform::BranchPath& folder,
                               const std::string& strName) override;
    void PickTreeChild(const std::optional<std::string>& foundName, std::uint32_t ordinal,
                       int nMsg) override;

    // Sets a status-bar pane's text; the pane redraws with the next paint.
    bool SetStatusText(int nPane, const QString& text);
    QString GetStatusText(int nPane) const;
    // Pane 0: a command's prompt, or the idle text for none.
    void ShowPrompt(const QString& prompt);

    bool m_bCloseAfterPreview = false;  // the delayed close after a preview has begun
    bool m_bQuitAfterScan = false;      // the user chose to stop the scan and quit
    QSplitter* m_wndSplitter = nullptr;

    static constexpr int kCloseAfterPreviewMs = 100;

signals:
    // A scan's end has been handled: its results are shown.
    void scanFinished();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Pane 0 keeps its text's width, up to half the bar; pane 1 has the rest.
    void BalanceStatusPanes();
    bool OnCreateClient();
    void ApplyPaneWidths();
    bool OnCreate();
    void OnScanDone();
    // The window's placement, the panes' and the columns' widths, into the profile.
    void SavePlacement();
    void OnTimer(int nIDEvent);
    // The stored size was the outer one: once the window manager's frame is known, the
    // window itself is made that much smaller, once.
    void FitPlacementToFrame();
    // Asked when a close comes during a scan; true to stop the scan and quit.
    bool AskStopAndQuit();

    CTallymapDoc* m_pDoc = nullptr;
    std::unique_ptr<CCommands> m_pCommands;
    std::unique_ptr<CNavigation> m_pNavigation;
    std::unique_ptr<CPrintJob> m_pPrintJob;
    CResultsModel* m_pResultsModel = nullptr;        // owned by the window, as its QObject child
    CScanController* m_pController = nullptr;        // likewise
    CCompareController* m_pCompare = nullptr;        // likewise
    CRemovalController* m_pRemoval = nullptr;        // likewise
    CSavedScansController* m_pSavedScans = nullptr;  // likewise
    CFilesController* m_pFiles = nullptr;            // likewise
    CScanFileDrivesController* m_pScanFileDrives = nullptr;  // likewise
    CTallymapView* m_pTree = nullptr;
    CGridView* m_pGrid = nullptr;
    CPieView* m_pPie = nullptr;
    QToolBar* m_wndToolBar = nullptr;
    QLabel* m_pStatusPane0 = nullptr;
    QLabel* m_pStatusPane1 = nullptr;
    int m_nStoredTree = 0;  // the first two panes' widths as the profile had them at start
    int m_nStoredGrid = 0;
    QRect m_rectPlacement;  // outer placement chosen before the first show
    bool m_bPlacementAdjusted = false;
    QTimer m_timerCloseAfterPreview;
};
