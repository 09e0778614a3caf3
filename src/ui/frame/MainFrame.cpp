#include "MainFrame.h"

#include "Commands.h"
#include "CompareController.h"
#include "Navigation.h"
#include "PrintJob.h"
#include "FilesController.h"
#include "RemovalController.h"
#include "SavedScansController.h"
#include "ScanFileDrivesController.h"
#include "ScanController.h"

#include "document/TallymapDoc.h"
#include "fs/Drives.h"
#include "kept/RememberedScans.h"
#include "res/ElidingLabel.h"
#include "res/QtConvert.h"
#include "res/Resource.h"
#include "res/Resources.h"
#include "res/WaitCursor.h"
#include "settings/ProfileKeys.h"
#include "units/PaneWidths.h"
#include "views/GridView.h"
#include "views/PieView.h"
#include "views/ResultsModel.h"
#include "views/TallymapView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QPrinter>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <QWindow>

namespace {

QSize ScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

// Device pixels per logical pixel, in percent.
int ScreenScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->devicePixelRatio() * 100) : 100;
}

}  // namespace

CMainFrame::CMainFrame()
{
    setWindowTitle(res::String(res::IDS_APP_TITLE));
    m_timerCloseAfterPreview.setInterval(kCloseAfterPreviewMs);
    connect(&m_timerCloseAfterPreview, &QTimer::timeout, this,
            [this] { OnTimer(res::kTimerCloseAfterPreview); });
}

CMainFrame::~CMainFrame()
{
    m_pCommands.reset();  // it runs the print job, among others
    m_pPrintJob.reset();  // the preview, a child of the window, goes with the printer
}

void CMainFrame::PreCreateWindow()
{
    const QSize screen = ScreenSize();
    const int W = screen.width();
    const int H = screen.height();
    namespace keys = platform::keys;
    int x = keys::Read(keys::kScreenX);
    int y = keys::Read(keys::kScreenY);
    int cx = keys::Read(keys::kScreenCx);
    int cy = keys::Read(keys::kScreenCy);
    // Saved at another scale: the same size on the screen.
    const int saved = keys::Read(keys::kScreenScale);
    for (int* v : {&x, &y, &cx, &cy})
        *v = RescaledLength(*v, saved, ScreenScale());
    // Only the top-left corner is held against the screen.
    const bool stored =
        cx > 0 && cy > 0 && x >= 0 && y >= 0 && cx <= W && cy <= H && x <= W && y <= H;
    if (!stored) {
        cx = int(W * 0.8);
        cy = int(H * 0.8);
        x = (W - cx) / 2;
        y = (H - cy) / 2;
    }
    m_rectPlacement = QRect(x, y, cx, cy);
    move(x, y);
    resize(cx, cy);
}

bool CMainFrame::LoadFrame(CTallymapDoc& doc)
{
    m_pDoc = &doc;
    m_pPrintJob = std::make_unique<CPrintJob>(*this, doc);
    return OnCreate();
}

bool CMainFrame::OnCreate()
{
    if (!OnCreateClient())
        return false;
    m_pCommands = std::make_unique<CCommands>(*this, *m_pDoc, *m_pTree, *m_pController, *m_pCompare,
                                              *m_pNavigation, *m_pPrintJob);

    // Actions for every command of the menu, the toolbar and the accelerators we handle,
    // each in the state the commands give it.
    for (const res::Popup& popup : res::Menu(res::IDR_MAINFRAME)) {
        QMenu* menu = menuBar()->addMenu(QString::fromLatin1(popup.title));
        for (const res::MenuItem& item : popup.items) {
            if (item.submenu) {
                // Its own action, named by its id as every other is.
                QAction* action =
                    m_pCommands->MakeAction(item.command, QString::fromLatin1(item.text));
                auto* sub = new QMenu(action->text(), menu);
                for (const res::MenuItem& subItem : *item.submenu)
                    sub->addAction(m_pCommands->MakeAction(subItem.command,
                                                           QString::fromLatin1(subItem.text)));
                action->setMenu(sub);
                menu->addAction(action);
            } else if (item.command == 0)
                menu->addSeparator();
            else
                menu->addAction(
                    m_pCommands->MakeAction(item.command, QString::fromLatin1(item.text)));
        }
    }
    // Each action takes its keys from the accelerator table; new, open, save and the edit
    // keys have no command in this program.
    for (const int command : {res::ID_FILE_PRINT_DIRECT, res::ID_NEXT_PANE, res::ID_PREV_PANE})
        m_pCommands->MakeAction(command, res::ToolTip(command));
    m_pCommands->AddEntryKeys({m_pGrid, m_pPie}, [this] { return m_pGrid->SelectedEntry(); });

    m_wndToolBar = addToolBar(QStringLiteral("Toolbar"));
    m_wndToolBar->setObjectName(QStringLiteral("toolbar"));
    m_wndToolBar->setIconSize(QSize(16, 16));
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_wndToolBar->setMovable(true);
    m_wndToolBar->setFloatable(true);
    for (const int command : res::ToolBar(res::IDR_MAINFRAME)) {
        if (command == 0)
            m_wndToolBar->addSeparator();
        else if (QAction* action = m_pCommands->Action(command))
            m_wndToolBar->addAction(action);
    }
    if (m_wndToolBar->actions().isEmpty())
        return false;
    m_pCommands->FollowToolBar(*m_wndToolBar);
    // The button that shows the buttons a short toolbar has no room for: a check box without
    // a name to a screen reader, and the one button without an action of its own.
    for (QToolButton* button : m_wndToolBar->findChildren<QToolButton*>())
        if (!button->defaultAction())
            button->setAccessibleName(QStringLiteral("More Buttons"));

    // Pane 0 shows the prompt of what is highlighted, else the idle text; pane 1 whatever
    // SetStatusText put there last. Pane 1 is as wide as its text; pane 0 takes the rest
    // and gives way to it down to a few characters. What still does not fit is cut with an
    // ellipsis, and pane 1's tooltip has the whole text.
    m_pStatusPane0 = new ElidingLabel(res::String(res::IDS_IDLE_MESSAGE), this);
    m_pStatusPane0->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pStatusPane0->setMinimumWidth(m_pStatusPane0->fontMetrics().averageCharWidth() * 6);
    m_pStatusPane1 = new ElidingLabel(this);
    statusBar()->setAccessibleName(QStringLiteral("Status bar"));
    statusBar()->addWidget(m_pStatusPane0, 1);
    statusBar()->addPermanentWidget(m_pStatusPane1);
    return true;
}

bool CMainFrame::OnCreateClient()
{
    m_pResultsModel = new CResultsModel(this);
    m_wndSplitter = new QSplitter(Qt::Horizontal, this);
    m_wndSplitter->setChildrenCollapsible(false);
    m_pTree = new CTallymapView(*this, *m_pDoc, m_wndSplitter);
    m_pGrid = new CGridView(*this, *m_pDoc, *m_pResultsModel, m_wndSplitter);
    m_pPie = new CPieView(*this, *m_pDoc, *m_pResultsModel, m_wndSplitter);
    m_pController = new CScanController(*this, *m_pDoc, *m_pResultsModel);
    m_pCompare = new CCompareController(*this, *m_pDoc, *m_pResultsModel);
    m_pRemoval = new CRemovalController(*this, *m_pDoc, *m_pController);
    m_pSavedScans = new CSavedScansController(*this, *m_pDoc, *m_pController);
    m_pFiles = new CFilesController(*this, *m_pDoc, *m_pController, *m_pRemoval);
    m_pScanFileDrives = new CScanFileDrivesController(*this, *m_pDoc, *m_pController);
    connect(m_pTree, &CTallymapView::branchSelected, m_pController, &CScanController::SelectBranch);
    connect(m_pTree, &CTallymapView::branchClickedAgain, m_pController,
            &CScanController::RetryBranch);
    connect(m_pTree, &CTallymapView::drivesChanged, m_pController, &CScanController::DrivesChanged);
    // The tree hears of what changes its folders; no one else touches its rows.
    connect(m_pController, &CScanController::treeRefreshing, m_pTree, &CTallymapView::RefreshTree);
    connect(m_pController, &CScanController::branchScanned, m_pTree,
            &CTallymapView::ReadAgainBelow);
    connect(m_pController, &CScanController::driveOpened, m_pTree, &CTallymapView::ShowOpenedDrive);
    connect(m_pController, &CScanController::folderRemoved, m_pTree, &CTallymapView::RemoveFolder);
    connect(m_pController, &CScanController::folderPutBack, m_pTree, &CTallymapView::PutBackFolder);
    connect(m_pController, &CScanController::scanFinished, this, &CMainFrame::OnScanDone);
    connect(m_pSavedScans, &CSavedScansController::scanFileSaved, this, &CMainFrame::OnScanDone);
    setCentralWidget(m_wndSplitter);
    // A wider or narrower window widens or narrows the pie; the other two keep their widths.
    m_wndSplitter->setStretchFactor(0, 0);
    m_wndSplitter->setStretchFactor(1, 0);
    m_wndSplitter->setStretchFactor(2, 1);
    m_pNavigation = std::make_unique<CNavigation>(*m_pTree, *m_pDoc, *this);
    // The pie and the list point at each other's entries: the list's selection is the pie's.
    connect(m_pPie, &CPieView::hoveredEntryChanged, m_pGrid, &CGridView::SetHotEntry);
    m_pPie->ShareSelection(m_pGrid->selectionModel());

    m_nStoredTree = platform::keys::Read(platform::keys::kPaneTree);
    m_nStoredGrid = platform::keys::Read(platform::keys::kPaneGrid);
    ApplyPaneWidths();
    SetActiveView(m_pTree);
    return true;
}

void CMainFrame::ApplyPaneWidths()
{
    // Logical pixels, as stored; widths that no longer fit this window give way to the pie,
    // which takes what is left.
    const int handles = 2 * m_wndSplitter->handleWidth();
    // No pane, the pie included, can be squeezed past a few characters, by hand or by a
    // narrower window.
    const int minimum = UsablePaneWidth(fontMetrics().averageCharWidth());
    for (int i = 0; i < m_wndSplitter->count(); ++i)
        m_wndSplitter->widget(i)->setMinimumWidth(minimum);
    const PaneWidths panes =
        InitialPaneWidths(width(), handles, m_nStoredTree, m_nStoredGrid, minimum);
    const int rest = m_wndSplitter->width() - panes.tree - panes.grid - handles;
    m_wndSplitter->setSizes({panes.tree, panes.grid, qMax(1, rest)});
}

void CMainFrame::OnInitialUpdate()
{
    // Let the layout settle first, then give the panes their widths in the final space:
    // sizes the panes take on the way are not the user's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ApplyPaneWidths();
    m_pTree->OnInitialUpdate();
    m_pGrid->OnInitialUpdate();
    SetActiveView(m_pTree);
}

QWidget* CMainFrame::GetPane(int row, int column) const
{
    if (row != 0 || !m_wndSplitter || column < 0 || column >= m_wndSplitter->count())
        return nullptr;
    return m_wndSplitter->widget(column);
}

QWidget* CMainFrame::GetActiveView() const
{
    const QWidget* focus = focusWidget();
    for (QWidget* pane : {static_cast<QWidget*>(m_pTree), static_cast<QWidget*>(m_pGrid),
                          static_cast<QWidget*>(m_pPie)}) {
        if (pane && focus && (pane == focus || pane->isAncestorOf(focus)))
            return pane;
    }
    return m_pTree;
}

void CMainFrame::SetActiveView(QWidget* pView)
{
    if (pView)
        pView->setFocus(Qt::OtherFocusReason);
}

void CMainFrame::SwitchPane(int step)
{
    const QWidget* active = GetActiveView();
    int index = 0;
    for (int i = 0; i < 3; ++i)
        if (GetPane(0, i) == active)
            index = i;
    SetActiveView(GetPane(0, (index + step + 3) % 3));
}

void CMainFrame::OnHelpTopics()
{
    QString text = QStringLiteral(
        "Tallymap shows how the space on your drives is used.\n\n"
        "Open a drive or folder in the tree on the left and select it: Tallymap sums the "
        "size of everything below each of its sub-folders, then shows the result as a list "
        "and as a pie chart in the same colours. Double-click a slice or a row to look "
        "inside that folder.\n\n"
        "F3 scans the selected branch again, F5 reads the drives and folders afresh, "
        "F6 and Shift+F6 move between the panes. Backspace or Alt+Up goes up one level, "
        "Alt+Left and Alt+Right go back and forward through the branches you have seen. "
        "While a scan runs, the selection stays where it is; Stop (or Esc) in the progress "
        "box ends it early, and the figures so far are shown marked as incomplete.\n\n"
        "Right-click a folder in the list or the pie to open it in the file manager or copy "
        "its path. Start the program with a folder (tallymap ~/Music) to open with that "
        "folder selected and scanned.\n\n"
        "Drive letters: C: is the root folder \"/\"; D: onwards are the other mounted file "
        "systems, in order of their mount points; one mounted later (a stick plugged in) "
        "appears with the first free letter, and a letter stays with its mount while "
        "Tallymap runs. Point at a letter in the tree to see its folder. To choose the letters "
        "yourself, add a section [Drives] to %1 with keys "
        "such as M=/home/me/Pictures, and optionally M_type=removable (or fixed, remote, "
        "cdrom, ramdisk).\n\n"
        "Save Scan File (Ctrl+Shift+S) writes the branch's whole tree as a scan file that "
        "ncdu and gdu read (.gz or .zst at the end of the name compresses it). With \"Keep a "
        "scan file of every full scan\" in Settings, each scan that runs to its end also "
        "keeps one, about 8 MB per million files, in %2; the newest %3 of each folder stay.");
    text = text.arg(QString::fromStdString(platform::ProfileFilePath()),
                    QFile::decodeName(platform::RememberedScansFolder().c_str()),
                    QString::number(platform::keys::Read(platform::keys::kRememberedScans)));
    const platform::DriveTable& drives = platform::Drives();
    if (!drives.drives().empty()) {
        text += QStringLiteral("\n\nThe letters now:");
        for (const platform::Drive& drive : drives.drives())
            text += QStringLiteral("\n%1:  %2")
                        .arg(QChar::fromLatin1(drive.letter), FromBytes(drive.folder));
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Tallymap Help"), text,
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool CMainFrame::SetStatusText(int nPane, const QString& text)
{
    QLabel* pane = nPane == 0 ? m_pStatusPane0 : nPane == 1 ? m_pStatusPane1 : nullptr;
    if (!pane)
        return false;
    // Invalidated, not painted on the spot: the pie sets this text from inside its own
    // paint, where painting another widget breaks the window's backing store.
    pane->setText(text);
    if (nPane == 0)
        BalanceStatusPanes();
    if (nPane == 1)
        pane->setToolTip(text.isEmpty() ? QString() : PlainToolTip(text));
    return true;
}

void CMainFrame::ShowPrompt(const QString& prompt)
{
    if (!m_pStatusPane0)
        return;
    m_pStatusPane0->setText(prompt.isEmpty() ? res::String(res::IDS_IDLE_MESSAGE) : prompt);
    BalanceStatusPanes();
}

QString CMainFrame::GetStatusText(int nPane) const
{
    const QLabel* pane = nPane == 0 ? m_pStatusPane0 : nPane == 1 ? m_pStatusPane1 : nullptr;
    return pane ? pane->text() : QString();
}

void CMainFrame::DriveNotReady(const std::string& text)
{
    SetStatusText(1, QString());
    MessageBox(text);
}

void CMainFrame::SetWindowTitle(const std::string& title)
{
    // "[*]" in a folder's name is text, not the modified-marker placeholder.
    setWindowTitle(FromBytes(title).replace(QLatin1String("[*]"), QLatin1String("[*][*]")));
}

void CMainFrame::MessageBox(const std::string& text)
{
    const CArrowCursor arrow;  // some messages come in the middle of work under a wait cursor
    QMessageBox box(QMessageBox::NoIcon, res::String(res::IDS_APP_TITLE), FromBytes(text),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void CMainFrame::ShowContextMenu(int /*nFlags*/, const QPoint& ptScreen)
{
    m_pCommands->ShowContextMenu(ptScreen);
}

void CMainFrame::ShowEntryContextMenu(int /*nFlags*/, const QPoint& ptScreen, int nEntry)
{
    m_pCommands->ShowContextMenu(ptScreen, nEntry);
}

void CMainFrame::ShowFolderContextMenu(const QPoint& ptScreen, const platform::BranchPath& folder,
                                       const std::string& strName)
{
    m_pCommands->ShowFolderContextMenu(ptScreen, folder, strName);
}

void CMainFrame::PickTreeChild(const std::optional<std::string>& foundName, std::uint32_t ordinal,
                               int nMsg)
{
    if (m_pTree)
        m_pTree->PickTreeChild(foundName, nMsg, ordinal);
}

void CMainFrame::UpdateAllViews()
{
    m_pGrid->FitColumns();  // new results or a new unit: the sizes may need more room
    m_pTree->viewport()->update();
    m_pGrid->viewport()->update();
    m_pPie->update();
}

void CMainFrame::OnScanDone()
{
    emit scanFinished();
    if (m_bQuitAfterScan)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CMainFrame::OnTimer(int nIDEvent)
{
    if (nIDEvent == res::kTimerCloseAfterPreview) {
        m_timerCloseAfterPreview.stop();
        m_bCloseAfterPreview = true;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

bool CMainFrame::event(QEvent* e)
{
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
        FitPlacementToFrame();
    if (e->type() == QEvent::StatusTip && m_pStatusPane0) {
        ShowPrompt(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

void CMainFrame::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    BalanceStatusPanes();
}

void CMainFrame::BalanceStatusPanes()
{
    // Pane 0 keeps its text, up to half the bar: pane 1's figures may take the rest, and
    // what does not fit ends in an ellipsis with the whole in its tooltip.
    if (!m_pStatusPane0)
        return;
    const int text = m_pStatusPane0->fontMetrics().horizontalAdvance(m_pStatusPane0->text()) +
                     2 * m_pStatusPane0->margin() + 4;
    const int least = m_pStatusPane0->fontMetrics().averageCharWidth() * 6;
    m_pStatusPane0->setMinimumWidth(std::max(least, std::min(text, width() / 2)));
}

void CMainFrame::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    FitPlacementToFrame();
}

void CMainFrame::FitPlacementToFrame()
{
    if (m_bPlacementAdjusted || !isVisible() || !m_rectPlacement.isValid())
        return;
    const QWindow* window = windowHandle();
    if (!window)
        return;
    // A window manager tells its frame only once it has framed the window, often after the
    // window has shown: until then the window is as large as the whole placement, and it
    // would be saved that much larger at every close.
    const QMargins m = window->frameMargins();
    if (m.isNull())
        return;
    m_bPlacementAdjusted = true;
    if (size() != m_rectPlacement.size())
        return;  // resized by the user (or the system) meanwhile: that size is theirs
    resize(m_rectPlacement.width() - m.left() - m.right(),
           m_rectPlacement.height() - m.top() - m.bottom());
}

bool CMainFrame::AskStopAndQuit()
{
    const CArrowCursor arrow;
    QMessageBox box(QMessageBox::Question, res::String(res::IDS_APP_TITLE),
                    QStringLiteral("A scan is running.\n\nStop the scan and quit Tallymap?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CMainFrame::closeEvent(QCloseEvent* e)
{
    if (m_pPrintJob->m_bInPreview && !m_bCloseAfterPreview) {
        // Ends only the preview now; the program closes a moment later.
        m_timerCloseAfterPreview.start();
        m_pPrintJob->ClosePrintPreview();
        e->ignore();
        return;
    }
    SetActiveView(m_pTree);
    if (m_pDoc && m_pDoc->IsScanning()) {
        // The worker still needs its partner; nothing is written yet. Asked to stop, the
        // scan ends and the window closes the ordinary way once its end has been handled.
        e->ignore();
        if (!m_bQuitAfterScan && AskStopAndQuit()) {
            if (m_pDoc->IsScanning()) {
                m_bQuitAfterScan = true;
                StopScan(*m_pDoc);
            } else {
                // It ended while the question was open.
                QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            }
        }
        return;
    }
    // The tree's item records go with its items.
    SetActiveView(m_pGrid);
    SavePlacement();
    e->accept();
}

void CMainFrame::SavePlacement()
{
    // Written once, at the end: the sizes a drag or a resize passes through are not kept.
    namespace keys = platform::keys;
    const QHeaderView* header = m_pGrid->header();
    keys::Write(keys::kColumnColor, header->sectionSize(CGridView::kColor));
    keys::Write(keys::kColumnName, header->sectionSize(CGridView::kName));
    keys::Write(keys::kColumnSize, header->sectionSize(CGridView::kSize));
    if (m_pTree->IsInitialized()) {
        keys::Write(keys::kPaneTree, m_pTree->width());
        keys::Write(keys::kPaneGrid, m_pGrid->width());
    }

    const QRect outer = frameGeometry();
    keys::Write(keys::kScreenCx, outer.width());
    keys::Write(keys::kScreenCy, outer.height());
    keys::Write(keys::kScreenX, qMax(0, outer.left()));
    keys::Write(keys::kScreenY, qMax(0, outer.top()));
    keys::Write(keys::kScreenScale, ScreenScale());
}
