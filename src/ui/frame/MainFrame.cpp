#include "MainFrame.h"

#include "res/QtConvert.h"
#include "res/Resource.h"
#include "res/Resources.h"
#include "res/WaitCursor.h"
#include "dialogs/ProgressDlg.h"
#include "document/TallymapDoc.h"
#include "views/PieView.h"
#include "platform/Drives.h"
#include "platform/Profile.h"
#include "views/GridView.h"
#include "views/TallymapView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrinter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QWindow>

namespace {

QSize ScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

} // namespace

CMainFrame::CMainFrame()
{
    setWindowTitle(res::String(res::IDS_APP_TITLE));
    m_timerCloseAfterPreview.setInterval(kCloseAfterPreviewMs);
    connect(&m_timerCloseAfterPreview, &QTimer::timeout, this,
            [this] { OnTimer(res::kTimerCloseAfterPreview); });
}

CMainFrame::~CMainFrame()
{
    ClosePrintPreview();  // the preview holds the printer, which goes first
}

void CMainFrame::PreCreateWindow()
{
    const QSize screen = ScreenSize();
    const int W = screen.width();
    const int H = screen.height();
    int x = platform::GetProfileInt("Screen", "x", 0);
    int y = platform::GetProfileInt("Screen", "y", 0);
    int cx = platform::GetProfileInt("Screen", "cx", 0);
    int cy = platform::GetProfileInt("Screen", "cy", 0);
    // Only the top-left corner is held against the screen.
    const bool stored = cx > 0 && cy > 0 && x >= 0 && y >= 0 && cx <= W && cy <= H && x <= W &&
                        y <= H;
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
    return OnCreate();
}

bool CMainFrame::OnCreate()
{
    if (!OnCreateClient())
        return false;

    // Actions for every command of the menu, the toolbar and the accelerators we handle.
    for (const res::Popup& popup : res::Menu(res::IDR_MAINFRAME)) {
        QMenu* menu = menuBar()->addMenu(QString::fromLatin1(popup.title));
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
        for (const res::MenuItem& item : popup.items) {
            if (item.command == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* action = MakeAction(item.command, QString::fromLatin1(item.text));
            action->setEnabled(!item.grayed);
            menu->addAction(action);
        }
    }
    for (const int command : {res::ID_FILE_PRINT_DIRECT, res::ID_NEXT_PANE, res::ID_PREV_PANE})
        MakeAction(command, res::ToolTip(command));
    for (const res::Accelerator& accel : res::Accelerators(res::IDR_MAINFRAME)) {
        // New, open, save and the edit keys have no command in this program.
        if (QAction* action = Action(accel.command))
            action->setShortcuts(action->shortcuts() << QKeySequence(accel.key));
    }
    Action(res::ID_VIEW_TOOLBAR)->setCheckable(true);
    Action(res::ID_VIEW_STATUS_BAR)->setCheckable(true);

    m_wndToolBar = addToolBar(QStringLiteral("Toolbar"));
    m_wndToolBar->setObjectName(QStringLiteral("toolbar"));
    m_wndToolBar->setIconSize(QSize(16, 16));
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_wndToolBar->setMovable(true);
    m_wndToolBar->setFloatable(true);
    for (const int command : res::ToolBar(res::IDR_MAINFRAME)) {
        if (command == 0)
            m_wndToolBar->addSeparator();
        else if (QAction* action = Action(command))
            m_wndToolBar->addAction(action);
    }
    if (m_wndToolBar->actions().isEmpty())
        return false;

    // Pane 0 shows the prompt of what is highlighted, else the idle text; pane 1 whatever
    // SetStatusText put there last.
    m_pStatusPane0 = new QLabel(res::String(res::IDS_IDLE_MESSAGE), this);
    m_pStatusPane0->setTextFormat(Qt::PlainText);
    m_pStatusPane1 = new QLabel(this);
    m_pStatusPane1->setTextFormat(Qt::PlainText);
    m_pStatusPane1->setFixedWidth(ScreenSize().width() / 4);
    statusBar()->addWidget(m_pStatusPane0, 1);
    statusBar()->addPermanentWidget(m_pStatusPane1);

    UpdateCommandUI();
    return true;
}

bool CMainFrame::OnCreateClient()
{
    m_wndSplitter = new QSplitter(Qt::Horizontal, this);
    m_wndSplitter->setChildrenCollapsible(false);
    m_pTree = new CTallymapView(*this, *m_pDoc, m_wndSplitter);
    m_pGrid = new CGridView(*this, *m_pDoc, m_wndSplitter);
    m_pPie = new CPieView(*this, *m_pDoc, m_wndSplitter);
    setCentralWidget(m_wndSplitter);

    const int W = width();
    auto paneWidth = [W](const char* key) {
        const int stored = platform::GetProfileInt("Screen", key, 0);
        return stored >= 1 && stored <= W - 1 ? stored : W / 3;
    };
    m_nTreeWidth = paneWidth("tree");
    m_nGridWidth = paneWidth("grid");
    ApplyPaneWidths();
    SetActiveView(m_pTree);
    return true;
}

void CMainFrame::ApplyPaneWidths()
{
    // The pie takes what is left.
    const int rest = m_wndSplitter->width() - m_nTreeWidth - m_nGridWidth -
                     2 * m_wndSplitter->handleWidth();
    m_wndSplitter->setSizes({m_nTreeWidth, m_nGridWidth, qMax(0, rest)});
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

void CMainFrame::SetAppCommandHandler(std::function<bool(int)> handler)
{
    m_fnAppCommand = std::move(handler);
}

QAction* CMainFrame::MakeAction(int command, const QString& text)
{
    if (QAction* existing = Action(command))
        return existing;
    auto* action = new QAction(text, this);
    action->setStatusTip(res::Prompt(command));
    const QString tip = res::ToolTip(command);
    if (!tip.isEmpty())
        action->setToolTip(tip);
    action->setIcon(res::ToolBarIcon(command));
    action->setIconVisibleInMenu(false);
    connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    addAction(action);  // its shortcuts work wherever the focus is in the window
    m_actions[command] = action;
    return action;
}

QAction* CMainFrame::Action(int command) const
{
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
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

bool CMainFrame::CanUseResults() const
{
    return m_pDoc && m_pDoc->m_bHaveResults && !m_pDoc->m_bScanning;
}

bool CMainFrame::IsCommandEnabled(int command) const
{
    switch (command) {
    case res::ID_OPTIONS_SETTINGS:
    case res::ID_REFRESH:
        return m_pDoc && !m_pDoc->m_bScanning;
    case res::ID_RESCAN:
    case res::ID_SHOW_RESULTS:
    case res::ID_SAVE_RESULTS:
    case res::ID_FILE_PRINT:
    case res::ID_FILE_PRINT_DIRECT:
    case res::ID_FILE_PRINT_PREVIEW:
    case res::ID_FILE_PRINT_SETUP:
        return CanUseResults();
    default:
        return true;
    }
}

void CMainFrame::UpdateCommandUI()
{
    for (const auto& [command, action] : m_actions)
        action->setEnabled(IsCommandEnabled(command));
    if (QAction* toolbar = Action(res::ID_VIEW_TOOLBAR))
        toolbar->setChecked(m_wndToolBar && !m_wndToolBar->isHidden());
    if (QAction* status = Action(res::ID_VIEW_STATUS_BAR))
        status->setChecked(!statusBar()->isHidden());
}

void CMainFrame::OnCommand(int command)
{
    // A command can arrive from a menu built before the state changed: check it again.
    if (!IsCommandEnabled(command))
        return;
    if (m_fnAppCommand && m_fnAppCommand(command)) {
        UpdateCommandUI();
        return;
    }
    switch (command) {
    case res::ID_RESCAN:
        m_pTree->ReScanBranch();
        break;
    case res::ID_REFRESH:
        m_pTree->RefreshTree();
        break;
    case res::ID_OPTIONS_SETTINGS:
        m_pTree->DoSettings();
        break;
    case res::ID_SHOW_RESULTS:
        m_pTree->ShowResults();
        break;
    case res::ID_SAVE_RESULTS:
        m_pTree->SaveResults();
        break;
    case res::ID_FILE_PRINT:
        OnFilePrint();
        break;
    case res::ID_FILE_PRINT_DIRECT:
        OnFilePrintDirect();
        break;
    case res::ID_FILE_PRINT_PREVIEW:
        OnFilePrintPreview();
        break;
    case res::ID_APP_EXIT:
        close();
        break;
    case res::ID_VIEW_TOOLBAR:
        m_wndToolBar->setVisible(m_wndToolBar->isHidden());
        break;
    case res::ID_VIEW_STATUS_BAR:
        statusBar()->setVisible(statusBar()->isHidden());
        break;
    case res::ID_HELP_FINDER:
        OnHelpTopics();
        break;
    case res::ID_NEXT_PANE:
        SwitchPane(+1);
        break;
    case res::ID_PREV_PANE:
        SwitchPane(-1);
        break;
    default:
        break;
    }
    UpdateCommandUI();
}

std::unique_ptr<QMenu> CMainFrame::CreateContextMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    const std::vector<res::Popup>& popups = res::Menu(res::IDR_CONTEXTMENU);
    if (popups.empty())
        return menu;
    for (const res::MenuItem& item : popups.front().items) {
        QAction* action = menu->addAction(QString::fromLatin1(item.text));
        action->setData(item.command);
        action->setStatusTip(res::Prompt(item.command));
        // Grayed without results; the enabling rules then have the last word, as for
        // the main menu.
        bool enabled = true;
        if (item.command == res::ID_RESCAN || item.command == res::ID_SHOW_RESULTS)
            enabled = m_pDoc && m_pDoc->m_bHaveResults;
        action->setEnabled(enabled && IsCommandEnabled(item.command));
    }
    return menu;
}

void CMainFrame::ShowContextMenu(int /*nFlags*/, const QPoint& ptScreen)
{
    const std::unique_ptr<QMenu> menu = CreateContextMenu();
    const QAction* chosen = menu->exec(ptScreen);
    if (chosen)
        OnCommand(chosen->data().toInt());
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
        "F6 and Shift+F6 move between the panes. While a scan runs, the selection stays "
        "where it is.\n\n"
        "Drive letters: C: is the root folder \"/\"; D: onwards are the other mounted file "
        "systems, in order of their mount points. Point at a letter in the tree to see its "
        "folder. To choose the letters yourself, add a section [Drives] to %1 with keys "
        "such as M=/home/me/Pictures, and optionally M_type=removable (or fixed, remote, "
        "cdrom, ramdisk).");
    text = text.arg(QString::fromStdString(platform::ProfileFilePath()));
    const platform::DriveTable& drives = platform::Drives();
    if (!drives.drives().empty()) {
        text += QStringLiteral("\n\nThe letters now:");
        for (const platform::Drive& drive : drives.drives())
            text += QStringLiteral("\n%1:  %2").arg(QChar::fromLatin1(drive.letter),
                                                    FromBytes(drive.folder));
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
    return true;
}

QString CMainFrame::GetStatusText(int nPane) const
{
    const QLabel* pane = nPane == 0 ? m_pStatusPane0 : nPane == 1 ? m_pStatusPane1 : nullptr;
    return pane ? pane->text() : QString();
}

void CMainFrame::SetStatusText(const std::string& text)
{
    SetStatusText(1, FromBytes(text));
}

void CMainFrame::SetWindowTitle(const std::string& title)
{
    // "[*]" in a folder's name is text, not the modified-marker placeholder.
    setWindowTitle(FromBytes(title).replace(QLatin1String("[*]"), QLatin1String("[*][*]")));
    UpdateCommandUI();  // a scan has just started
}

void CMainFrame::MessageBox(const std::string& text)
{
    UpdateCommandUI();
    const CArrowCursor arrow;  // some messages come in the middle of work under a wait cursor
    QMessageBox box(QMessageBox::NoIcon, res::String(res::IDS_APP_TITLE), FromBytes(text),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::unique_ptr<CProgressBox> CMainFrame::CreateProgressBox()
{
    auto dlg = std::make_unique<CProgressDlg>(this);
    dlg->Create();
    UpdateCommandUI();
    return dlg;
}

void CMainFrame::DeleteAllSizeListRows()
{
    m_pGrid->DeleteAllRows();
}

void CMainFrame::InsertSizeListRow(int index, const std::string& name)
{
    m_pGrid->InsertRow(index, name);
}

void CMainFrame::PostScanMessage(int message)
{
    // Worker thread: posted, never sent; the queue hands it to the window thread in order.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(QEvent::User + message)));
}

bool CMainFrame::PathExists(const std::string& path)
{
    return m_pTree ? m_pTree->PathExists(path) : CDocHost::PathExists(path);
}

void CMainFrame::UpdateAllViews()
{
    m_pTree->viewport()->update();
    m_pGrid->viewport()->update();
    m_pPie->update();
    UpdateCommandUI();
}

void CMainFrame::MessageBeep()
{
    QApplication::beep();
}

void CMainFrame::OnScanProgress()
{
    CTallymapDoc& doc = *m_pDoc;
    // Take the text before acknowledging: the worker overwrites it as soon as it may.
    if (doc.m_pProgressDlg)
        doc.m_pProgressDlg->SetText(doc.m_strProgress);
    doc.AcknowledgeProgress();
}

void CMainFrame::OnScanDone()
{
    m_pDoc->FinishScan();
    UpdateCommandUI();
    emit scanFinished();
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
    const int type = int(e->type());
    if (type == QEvent::User + UM_SCANPROGRESS) {
        OnScanProgress();
        return true;
    }
    if (type == QEvent::User + UM_SCANDONE) {
        OnScanDone();
        return true;
    }
    if (e->type() == QEvent::StatusTip && m_pStatusPane0) {
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        m_pStatusPane0->setText(tip.isEmpty() ? res::String(res::IDS_IDLE_MESSAGE) : tip);
        return true;
    }
    return QMainWindow::event(e);
}

void CMainFrame::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (m_bPlacementAdjusted)
        return;
    m_bPlacementAdjusted = true;
    // The stored size is the outer one; take the window manager's frame off it.
    if (const QWindow* window = windowHandle()) {
        const QMargins m = window->frameMargins();
        if (!m.isNull() && m_rectPlacement.isValid())
            resize(m_rectPlacement.width() - m.left() - m.right(),
                   m_rectPlacement.height() - m.top() - m.bottom());
    }
}

void CMainFrame::closeEvent(QCloseEvent* e)
{
    if (m_bInPreview && !m_bCloseAfterPreview) {
        // Ends only the preview now; the program closes a moment later.
        m_timerCloseAfterPreview.start();
        ClosePrintPreview();
        e->ignore();
        return;
    }
    SetActiveView(m_pTree);
    if (m_pDoc && m_pDoc->m_bScanning) {
        e->ignore();  // the worker still needs its partner; nothing is written
        return;
    }
    // The tree's item records go with its items.
    SetActiveView(m_pGrid);
    const QHeaderView* header = m_pGrid->header();
    platform::WriteProfileInt("Screen", "color", header->sectionSize(CGridView::kColor));
    platform::WriteProfileInt("Screen", "name", header->sectionSize(CGridView::kName));
    platform::WriteProfileInt("Screen", "size", header->sectionSize(CGridView::kSize));

    const QRect outer = frameGeometry();
    platform::WriteProfileInt("Screen", "cx", outer.width());
    platform::WriteProfileInt("Screen", "cy", outer.height());
    platform::WriteProfileInt("Screen", "x", qMax(0, outer.left()));
    platform::WriteProfileInt("Screen", "y", qMax(0, outer.top()));
    e->accept();
}
