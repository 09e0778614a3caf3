/*
 * Runs the main window's commands from one static table, whose rows say what a command follows,
 * when it is enabled or ticked, and what it does. MakeAction turns a row into a QAction; signals
 * from the document, the tree and the controllers call Follow, which has Show bring the matching
 * actions up to date. A choice in a context menu goes back to such an action through OnCommand,
 * or, with the entry or folder the menu was opened for, to OnEntryCommand or OnFolderCommand. The
 * remaining methods gather a command's input in dialogs and pass it on.
 */
#include "Commands.h"

#include "CompareController.h"
#include "FileManager.h"
#include "FilesController.h"
#include "MainFrame.h"
#include "Navigation.h"
#include "PrintJob.h"
#include "RemovalController.h"
#include "SavedScansController.h"
#include "ScanFileDrivesController.h"
#include "ScanController.h"

#include "dialogs/HistoryDlg.h"
#include "res/QtConvert.h"
#include "dialogs/RemoteFolderDlg.h"
#include "dialogs/ResultsDlg.h"
#include "dialogs/SettingsDlg.h"
#include "document/ScanFileDrives.h"
#include "document/TallymapDoc.h"
#include "formats/ExportFile.h"
#include "fs/Drives.h"
#include "res/Resource.h"
#include "res/Resources.h"
#include "results/DisplayName.h"
#include "settings/Profile.h"
#include "settings/ProfileKeys.h"
#include "views/GridView.h"
#include "views/PieView.h"
#include "views/TallymapView.h"
#include "views/ViewHost.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QStatusBar>
#include <QStringList>
#include <QToolBar>

namespace {

// A menu item's text names its command's key after a tab ("&ReScan\tF3").
struct MenuText {
    // The part before the tab, with its & access-key mark kept.
    QString label;
    QKeySequence key;  // empty when the text names none
};

// Splits at the first tab: in "&ReScan\tF3" the tab is at 7, so the label is the first 7
// characters and the key is read from position 8 on. A text without a tab is all label. The key
// must be spelled in Qt's portable form, which does not change with the user's language.
MenuText SplitMenuText(const QString& text)
{
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    if (tab < 0)
        return {text, {}};
    return {text.left(tab),
            QKeySequence::fromString(text.mid(tab + 1), QKeySequence::PortableText)};
}

// An item of a right-click menu. The key shows after the label as it does in the main menu,
// though the window acts on it, not the item: a popup's own items take no keys.
QAction* AddContextItem(QMenu& menu, const res::MenuItem& item)
{
    const MenuText text = SplitMenuText(QString::fromLatin1(item.text));
    QAction* action = menu.addAction(text.label);
    if (!text.key.isEmpty()) {
        action->setShortcut(text.key);
        action->setShortcutVisibleInContextMenu(true);
    }
    // The command number travels with the item: nothing is connected to it, and the code that runs
    // the menu reads the number from the item chosen.
    action->setData(item.command);
    action->setStatusTip(res::Prompt(item.command));
    return action;
}

}  // namespace

// The row for one number of ring levels. The ring ids must be consecutive: RingsRow<3> takes
// ID_VIEW_RINGS_1 + 3 - 1, the third id. The level is a template argument, so the lambdas need no
// capture.
template <int levels>
CCommands::Command CCommands::RingsRow(const char* name)
{
    return {res::ID_VIEW_RINGS_1 + levels - 1,
            name,
            kPie,
            nullptr,
            [](const CCommands& c) { return c.m_frame.Pie()->RingLevels() == levels; },
            [](CCommands& c) {
                c.m_frame.Pie()->SetRings(levels);
                // Going from two levels to three changes two ticks. Follow(kPie) asks the ring
                // rows again, so the old one loses its tick as the new one gains it.
                c.Follow(kPie);
            }};
}

// The row for one optional column, whose flag must be a single bit for the tick and the toggle to
// agree. The XOR flips that bit and leaves the others: with a flag of 4, a set of 5 becomes 1 and
// the column goes, and 1 becomes 5 again at the next choice.
template <unsigned extra>
CCommands::Command CCommands::ColumnRow(int command, const char* name)
{
    return {command,
            name,
            kColumns,
            nullptr,
            [](const CCommands& c) { return (c.m_frame.Grid()->ExtraColumns() & extra) != 0; },
            [](CCommands& c) {
                c.m_frame.Grid()->SetExtraColumns(c.m_frame.Grid()->ExtraColumns() ^ extra);
                c.Follow(kColumns);
            }};
}

// A row holds the id, its name, the changes it follows, and then three functions that may be null.
// Without the first, Show leaves the enabled state alone; without the second, the action has no
// tick; without the third, MakeAction connects nothing, and the command has to be handled
// elsewhere.
const std::vector<CCommands::Command>& CCommands::Table()
{
    // What each command follows, when it is on, and what it does. Most are off while a scan
    // runs, and the results commands need results too.
    const auto idle = [](const CCommands& c) { return !c.m_doc.IsScanning(); };
    // CanUseResults includes the test for a running scan, so these rows need no second one.
    const auto results = [](const CCommands& c) { return c.CanUseResults(); };
    // Built at the first call and shared from then on, so no row may hold on to a window: the
    // functions are handed the CCommands they act for.
    static const std::vector<Command> table = {
        {res::ID_RESCAN, "ID_RESCAN", kScanning | kBranch,
         [](const CCommands& c) { return c.CanRescan(); }, nullptr,
         [](CCommands& c) { c.m_controller.Rescan(); }},
        {res::ID_SHOW_RESULTS, "ID_SHOW_RESULTS", kScanning | kResults, results, nullptr,
         [](CCommands& c) { c.ShowResults(); }},
        {res::ID_SAVE_RESULTS, "ID_SAVE_RESULTS", kScanning | kResults, results, nullptr,
         [](CCommands& c) { c.SaveResults(); }},
        {res::ID_REFRESH, "ID_REFRESH", kScanning, idle, nullptr,
         [](CCommands& c) { c.m_controller.Refresh(); }},
        {res::ID_OPEN_SCAN_FILE, "ID_OPEN_SCAN_FILE", kScanning, idle, nullptr,
         [](CCommands& c) { c.OpenScanFile(); }},
        {res::ID_SAVE_SCAN_FILE, "ID_SAVE_SCAN_FILE", kScanning | kResults, results, nullptr,
         [](CCommands& c) { c.SaveScanFile(); }},
        {res::ID_OPEN_REMOTE_FOLDER, "ID_OPEN_REMOTE_FOLDER", kScanning, idle, nullptr,
         [](CCommands& c) { c.OpenRemoteFolder(); }},
        {res::ID_EDIT_UNDO, "ID_EDIT_UNDO", kScanning | kResults,
         [](const CCommands& c) {
             // Unlike the results commands, this does not ask for results: what counts is that no
             // scan runs and that the removal controller has something to undo.
             return !c.m_doc.IsScanning() && c.m_frame.Removal().CanUndoTrash();
         },
         nullptr, [](CCommands& c) { c.m_frame.Removal().UndoTrash(); }},
        {res::ID_COMPARE_WITH, "ID_COMPARE_WITH", kScanning | kResults, results, nullptr,
         [](CCommands& c) { c.m_compare.CompareWith(); }},
        {res::ID_SAVE_COMPARISON, "ID_SAVE_COMPARISON", kScanning | kResults | kComparing,
         [](const CCommands& c) { return c.CanUseResults() && c.m_compare.IsComparing(); }, nullptr,
         [](CCommands& c) { c.SaveComparison(); }},
        {res::ID_STOP_COMPARING, "ID_STOP_COMPARING", kScanning | kComparing,
         [](const CCommands& c) { return !c.m_doc.IsScanning() && c.m_compare.IsComparing(); },
         nullptr, [](CCommands& c) { c.m_compare.StopComparing(); }},
        {res::ID_HISTORY, "ID_HISTORY", kScanning | kResults, results, nullptr,
         [](CCommands& c) { c.ShowHistory(); }},
        // The model ends the order by change with the comparison.
        {res::ID_SORT_BY_CHANGE, "ID_SORT_BY_CHANGE", kScanning | kComparing,
         [](const CCommands& c) { return !c.m_doc.IsScanning() && c.m_compare.IsComparing(); },
         [](const CCommands& c) { return c.m_compare.SortByChange(); },
         [](CCommands& c) {
             c.m_compare.SetSortByChange(!c.m_compare.SortByChange());
             // Qt has already flipped the action's own tick by the time this runs. Follow sets it
             // again from the real state, so the two cannot drift apart.
             c.Follow(kComparing);
         }},
        {res::ID_FILE_PRINT, "ID_FILE_PRINT", kScanning | kResults, results, nullptr,
         [](CCommands& c) { c.m_printJob.OnFilePrint(); }},
        {res::ID_FILE_PRINT_DIRECT, "ID_FILE_PRINT_DIRECT", kScanning | kResults, results, nullptr,
         [](CCommands& c) { c.m_printJob.OnFilePrintDirect(); }},
        {res::ID_FILE_PRINT_PREVIEW, "ID_FILE_PRINT_PREVIEW", kScanning | kResults, results,
         nullptr, [](CCommands& c) { c.m_printJob.OnFilePrintPreview(); }},
        // The application's own, as About is.
        {res::ID_FILE_PRINT_SETUP, "ID_FILE_PRINT_SETUP", kScanning | kResults, results, nullptr,
         nullptr},
        {res::ID_APP_EXIT, "ID_APP_EXIT", 0, nullptr, nullptr,
         [](CCommands& c) { c.m_frame.close(); }},
        {res::ID_VIEW_TOOLBAR, "ID_VIEW_TOOLBAR", kToolBar, nullptr,
         [](const CCommands& c) { return c.m_frame.ToolBar() && !c.m_frame.ToolBar()->isHidden(); },
         [](CCommands& c) {
             // isHidden tells of the bar's own setting, while isVisible would also be false for a
             // bar whose window is not shown yet.
             c.m_frame.ToolBar()->setVisible(c.m_frame.ToolBar()->isHidden());
             c.Follow(kToolBar);  // a window not shown yet shows nothing, and says nothing
         }},
        {res::ID_VIEW_STATUS_BAR, "ID_VIEW_STATUS_BAR", kStatusBar, nullptr,
         [](const CCommands& c) { return !c.m_frame.statusBar()->isHidden(); },
         [](CCommands& c) {
             c.m_frame.statusBar()->setVisible(c.m_frame.statusBar()->isHidden());
             c.Follow(kStatusBar);
         }},
        {res::ID_BACK, "ID_BACK", kScanning | kHistory,
         [](const CCommands& c) { return c.m_navigation.CanGoBack(); }, nullptr,
         [](CCommands& c) { c.m_navigation.Back(); }},
        {res::ID_FORWARD, "ID_FORWARD", kScanning | kHistory,
         [](const CCommands& c) { return c.m_navigation.CanGoForward(); }, nullptr,
         [](CCommands& c) { c.m_navigation.Forward(); }},
        {res::ID_UP_ONE_LEVEL, "ID_UP_ONE_LEVEL", kScanning | kBranch | kHistory,
         [](const CCommands& c) { return c.m_navigation.CanGoUp(); }, nullptr,
         [](CCommands& c) { c.m_navigation.UpOneLevel(); }},
        // Its text says what it does, as the option stands.
        {res::ID_SHOW_FILES, "ID_SHOW_FILES", kScanning | kResults | kShowFiles, results, nullptr,
         [](CCommands& c) {
             // The stored option decides: 0, files not shown, asks for them to be shown, and
             // another value asks for them to be hidden.
             c.m_frame.Files().SetShowFiles(platform::keys::Read(platform::keys::kShowFiles) == 0);
         }},
        {res::ID_LARGEST_FILES, "ID_LARGEST_FILES", kScanning | kResults, results, nullptr,
         [](CCommands& c) { c.m_frame.Files().ShowLargestFiles(); }},
        {res::ID_VIEW_COLUMNS, "ID_VIEW_COLUMNS", 0, nullptr, nullptr, nullptr},
        ColumnRow<CResultsModel::kItems>(res::ID_VIEW_COLUMN_ITEMS, "ID_VIEW_COLUMN_ITEMS"),
        ColumnRow<CResultsModel::kFolders>(res::ID_VIEW_COLUMN_FOLDERS, "ID_VIEW_COLUMN_FOLDERS"),
        ColumnRow<CResultsModel::kModified>(res::ID_VIEW_COLUMN_MODIFIED,
                                            "ID_VIEW_COLUMN_MODIFIED"),
        ColumnRow<CResultsModel::kShare>(res::ID_VIEW_COLUMN_SHARE, "ID_VIEW_COLUMN_SHARE"),
        ColumnRow<CResultsModel::kOther>(res::ID_VIEW_COLUMN_OTHER, "ID_VIEW_COLUMN_OTHER"),
        RingsRow<1>("ID_VIEW_RINGS_1"),
        RingsRow<2>("ID_VIEW_RINGS_2"),
        RingsRow<3>("ID_VIEW_RINGS_3"),
        RingsRow<4>("ID_VIEW_RINGS_4"),
        RingsRow<5>("ID_VIEW_RINGS_5"),
        {res::ID_VIEW_RINGS_GROWTH, "ID_VIEW_RINGS_GROWTH", kPie, nullptr,
         [](const CCommands& c) { return c.m_frame.Pie()->GrowthTint(); },
         [](CCommands& c) {
             c.m_frame.Pie()->SetGrowthTint(!c.m_frame.Pie()->GrowthTint());
             c.Follow(kPie);
         }},
        {res::ID_OPTIONS_SETTINGS, "ID_OPTIONS_SETTINGS", kScanning, idle, nullptr,
         [](CCommands& c) { c.DoSettings(); }},
        {res::ID_HELP_FINDER, "ID_HELP_FINDER", 0, nullptr, nullptr,
         [](CCommands& c) { c.m_frame.OnHelpTopics(); }},
        {res::ID_APP_ABOUT, "ID_APP_ABOUT", 0, nullptr, nullptr, nullptr},
        {res::ID_NEXT_PANE, "ID_NEXT_PANE", 0, nullptr, nullptr,
         [](CCommands& c) { c.m_frame.SwitchPane(+1); }},
        {res::ID_PREV_PANE, "ID_PREV_PANE", 0, nullptr, nullptr,
         [](CCommands& c) { c.m_frame.SwitchPane(-1); }},
        // An entry's: run through OnEntryCommand with the entry they are for.
        {res::ID_OPEN_IN_FILE_MANAGER, "ID_OPEN_IN_FILE_MANAGER", 0, nullptr, nullptr, nullptr},
        {res::ID_COPY_PATH, "ID_COPY_PATH", 0, nullptr, nullptr, nullptr},
        {res::ID_COPY_DRIVE_PATH, "ID_COPY_DRIVE_PATH", 0, nullptr, nullptr, nullptr},
        {res::ID_MOVE_TO_TRASH, "ID_MOVE_TO_TRASH", 0, nullptr, nullptr, nullptr},
        {res::ID_DELETE_PERMANENTLY, "ID_DELETE_PERMANENTLY", 0, nullptr, nullptr, nullptr},
    };
    return table;
}

// Returns null for a command without a row, so callers must test the result. The pointer stays
// valid, since the table is never changed after it is built.
const CCommands::Command* CCommands::Find(int command)
{
    for (const Command& row : Table())
        if (row.command == command)
            return &row;
    return nullptr;
}

QString CCommands::CommandName(int command)
{
    const Command* row = Find(command);
    return row ? QString::fromLatin1(row->name) : QString();
}

// The frame must outlive this object, and its files controller and the tree's selection model must
// exist already, because their signals are connected here. A selection model given to the tree
// later would not be followed.
CCommands::CCommands(CMainFrame& frame, CTallymapDoc& doc, CTallymapView& tree,
                     CScanController& controller, CCompareController& compare,
                     CNavigation& navigation, CPrintJob& printJob)
    : m_frame(frame), m_doc(doc), m_tree(tree), m_controller(controller), m_compare(compare),
      m_navigation(navigation), m_printJob(printJob),
      m_pFileManager(std::make_unique<CFileManager>(
          [&frame](const std::string& text) { frame.MessageBox(text); }))
{
    // One slot for each thing a state follows.
    connect(&m_doc, &CTallymapDoc::scanningChanged, this, [this] { Follow(kScanning); });
    connect(&m_doc, &CTallymapDoc::resultsChanged, this, [this] { Follow(kResults); });
    connect(&m_compare, &CCompareController::comparisonChanged, this,
            [this] { Follow(kComparing); });
    connect(m_tree.selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { Follow(kBranch); });
    connect(&m_navigation, &CNavigation::changed, this, [this] { Follow(kHistory); });
    connect(&m_frame.Files(), &CFilesController::showFilesChanged, this,
            [this] { Follow(kShowFiles); });
}

CCommands::~CCommands() = default;

// The bar can also be shown or hidden without the command, so its own signal keeps the tick right.
// That signal tells of later changes only, hence the direct call for the state as it is now.
void CCommands::FollowToolBar(QToolBar& toolBar)
{
    connect(&toolBar, &QToolBar::visibilityChanged, this, [this] { Follow(kToolBar); });
    Follow(kToolBar);
}

// Makes the action of a command, or returns the one made before; a later call's text is then
// ignored. Whoever asks for the same command therefore shares one enabled state, one tick and one
// set of shortcuts.
QAction* CCommands::MakeAction(int command, const QString& text)
{
    if (QAction* existing = Action(command))
        return existing;
    // The label alone is the action's name, which a screen reader reads. The keys of the
    // accelerator table are its shortcuts, the one the text names first: a menu shows that
    // one after the label, as the text has it.
    const MenuText menuText = SplitMenuText(text);
    // Owned by the frame as its child; m_actions just finds it again.
    auto* action = new QAction(menuText.label, &m_frame);
    QList<QKeySequence> keys;
    if (!menuText.key.isEmpty())
        keys << menuText.key;
    // Adds the table's keys behind the one from the text and leaves out repeats: with F3 in both
    // places, the action gets F3 once.
    for (const res::Accelerator& accel : res::Accelerators(res::IDR_MAINFRAME))
        if (accel.command == command && !keys.contains(QKeySequence(accel.key)))
            keys << QKeySequence(accel.key);
    action->setShortcuts(keys);
    action->setShortcutVisibleInContextMenu(true);
    action->setStatusTip(res::Prompt(command));
    const QString tip = res::ToolTip(command);
    if (!tip.isEmpty())
        action->setToolTip(tip);
    action->setIcon(res::ToolBarIcon(command));
    action->setIconVisibleInMenu(false);
    m_frame.addAction(action);  // its shortcuts work wherever the focus is in the window
    m_actions[command] = action;
    // A command without a row still gets its text, keys and icon, but no object name, no tick and
    // no connection; it also stays outside Follow, which goes through the rows.
    if (const Command* row = Find(command)) {
        action->setObjectName(CommandName(command));
        action->setCheckable(row->checked != nullptr);
        // A menu, a tool bar button, a shortcut and OnCommand all end in this one signal, so a
        // command runs the same way whichever was used.
        if (row->run)
            connect(action, &QAction::triggered, this, [this, run = row->run] { run(*this); });
        // Gives the new action its state at once; otherwise it would stay enabled and unticked
        // until something it follows changes, and a row that follows nothing would never be set.
        Show(*row, *action);
    }
    return action;
}

QAction* CCommands::Action(int command) const
{
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

bool CCommands::CanUseResults() const { return m_doc.HaveResults() && !m_doc.IsScanning(); }

bool CCommands::CanRescan() const
{
    // A branch chosen is enough: after a refusal, ReScan is how the user tries again.
    return !m_doc.IsScanning() && m_tree.HasBranchSelected();
}

// A command without an action counts as enabled, so a context-menu item is not grayed for lack of
// one. OnCommand is stricter and ignores such a command.
bool CCommands::IsCommandEnabled(int command) const
{
    const QAction* action = Action(command);
    return !action || action->isEnabled();
}

// Refreshes the actions whose rows share a bit with what has changed. Follow(kBranch), for
// example, reaches ID_RESCAN and ID_UP_ONE_LEVEL but not ID_BACK, which follows kScanning and
// kHistory. Commands that have no action yet are passed over. A new condition in a row needs its
// bit in the row's mask too, or the action keeps a stale state.
void CCommands::Follow(unsigned what)
{
    for (const Command& row : Table())
        if (QAction* action = (row.follows & what) ? Action(row.command) : nullptr)
            Show(row, *action);
}

// Works the state out afresh from the row's functions, so calling it more often than needed does
// no harm.
void CCommands::Show(const Command& row, QAction& action) const
{
    if (row.enabled)
        action.setEnabled(row.enabled(*this));
    if (row.checked)
        action.setChecked(row.checked(*this));
    if (row.command == res::ID_SHOW_FILES)
        action.setText(ShowFilesText(true));
}

// The text names what choosing it will do, the opposite of the present state: with files shown it
// reads "Hide Files". bAccessKey adds the & mark that the main menu uses and the context menu does
// without.
QString CCommands::ShowFilesText(bool bAccessKey)
{
    const bool shown = platform::keys::Read(platform::keys::kShowFiles) != 0;
    return bAccessKey ? (shown ? QStringLiteral("Hide F&iles") : QStringLiteral("Show F&iles"))
                      : (shown ? QStringLiteral("Hide Files") : QStringLiteral("Show Files"));
}

// Runs a command as if its menu item had been chosen. Without an action, or with a disabled one,
// nothing happens.
void CCommands::OnCommand(int command)
{
    if (QAction* action = Action(command); action && action->isEnabled())
        action->trigger();
}

namespace {

// An entry's own items; a scan file's folders are not this machine's (bLocal false): only
// their drive-letter path is true.
void AddEntryItems(QMenu& menu, bool bLocal)
{
    for (const res::MenuItem& item : res::EntryMenuItems()) {
        // Separators have command 0, so this test drops them too. For a scan file's folder just
        // the drive-path item is left, with no stray lines around it.
        if (!bLocal && item.command != res::ID_COPY_DRIVE_PATH)
            continue;
        if (item.command == 0) {
            menu.addSeparator();
            continue;
        }
        AddContextItem(menu, item)->setObjectName(CCommands::CommandName(item.command));
    }
}

}  // namespace

// Builds the menu without showing it; the caller owns it. It has up to three parts: the fixed
// items from the resources, the Show or Hide Files item, and the items of the entry itself. nEntry
// need not name an entry: kListBackground stands for the area below the rows, which gets no entry
// items.
std::unique_ptr<QMenu> CCommands::CreateContextMenu(int nEntry)
{
    auto menu = std::make_unique<QMenu>(&m_frame);
    const std::vector<res::Popup>& popups = res::Menu(res::IDR_CONTEXTMENU);
    if (popups.empty())
        return menu;
    for (const res::MenuItem& item : popups.front().items) {
        QAction* action = AddContextItem(*menu, item);
        action->setObjectName(CommandName(item.command));
        // Grayed without results; the enabling rules then have the last word, as for
        // the main menu.
        bool enabled = true;
        if (item.command == res::ID_SHOW_RESULTS)
            enabled = m_doc.HaveResults();
        action->setEnabled(enabled && IsCommandEnabled(item.command));
    }
    // A popup is a window of its own, so its items' prompts would stay with it: they go to
    // the frame's first status pane, as the main menu's do.
    QMenu* shown = menu.get();
    // Hovering passes the item's prompt to the frame, and closing the menu clears it; without the
    // second connection the last prompt would stay in the status pane.
    QObject::connect(shown, &QMenu::hovered, &m_frame,
                     [this](QAction* action) { m_frame.ShowPrompt(action->statusTip()); });
    QObject::connect(shown, &QMenu::aboutToHide, &m_frame, [this] { m_frame.ShowPrompt({}); });
    // Over the files, or the list below its rows: they are shown one by one, or as one entry.
    const CEntry* clicked = m_doc.Results().Entry(nEntry);
    if (CanUseResults() &&
        (nEntry == CViewHost::kListBackground || (clicked && clicked->kind == EntryKind::File) ||
         (clicked &&
          (clicked->kind == EntryKind::LooseFiles || clicked->kind == EntryKind::OtherFiles)))) {
        menu->addSeparator();
        // An item of its own and not the shared action, whose text has an access key. Its data
        // leads ShowContextMenu to OnCommand, which triggers the shared one.
        QAction* files = menu->addAction(ShowFilesText(false));
        files->setData(res::ID_SHOW_FILES);
        files->setObjectName(CommandName(res::ID_SHOW_FILES));
        files->setStatusTip(res::Prompt(res::ID_SHOW_FILES));
    }
    if (!EntryFolder(nEntry))
        return menu;
    menu->addSeparator();
    // EntryFolder leaves the local path empty just for a scan file's drive, so that alone tells
    // the two cases apart.
    const bool bLocal = !EntryFolder(nEntry)->strNative.empty();
    AddEntryItems(*menu, bLocal);
    return menu;
}

// Blocks until the menu is closed; exec returns null when it was dismissed without a choice.
void CCommands::ShowContextMenu(const QPoint& ptScreen, int nEntry)
{
    const std::unique_ptr<QMenu> menu = CreateContextMenu(nEntry);
    const QAction* chosen = menu->exec(ptScreen);
    if (!chosen)
        return;
    const int command = chosen->data().toInt();
    // These five have no function in the table because they need to know the entry. Sent through
    // OnCommand they would lose nEntry.
    if (command == res::ID_OPEN_IN_FILE_MANAGER || command == res::ID_COPY_PATH ||
        command == res::ID_COPY_DRIVE_PATH || command == res::ID_MOVE_TO_TRASH ||
        command == res::ID_DELETE_PERMANENTLY)
        OnEntryCommand(command, nEntry);
    else
        OnCommand(command);
}

// The menu for a folder given by its path instead of an entry's index. It comes back empty when
// the results cannot be used, and ShowFolderContextMenu then shows nothing.
std::unique_ptr<QMenu> CCommands::CreateFolderMenu(const platform::BranchPath& folder)
{
    auto menu = std::make_unique<QMenu>(&m_frame);
    if (!CanUseResults())
        return menu;
    AddEntryItems(*menu, !m_doc.ScanFileDrives().FindScanFile(folder.letter));
    return menu;
}

void CCommands::ShowFolderContextMenu(const QPoint& ptScreen, const platform::BranchPath& folder,
                                      const std::string& strName)
{
    const std::unique_ptr<QMenu> menu = CreateFolderMenu(folder);
    if (menu->isEmpty())
        return;
    if (const QAction* chosen = menu->exec(ptScreen))
        OnFolderCommand(chosen->data().toInt(), folder, strName);
}

// The counterpart of OnEntryCommand for a folder known by its path. strName is used for removal
// alone, where it is passed on with the path.
void CCommands::OnFolderCommand(int command, const platform::BranchPath& folder,
                                const std::string& strName)
{
    // Asked again although the menu was built under the same test: exec runs an event loop, in
    // which a scan can have started since.
    if (!CanUseResults())
        return;
    if (command == res::ID_MOVE_TO_TRASH || command == res::ID_DELETE_PERMANENTLY) {
        m_frame.Removal().RemovePath(folder, strName, command == res::ID_MOVE_TO_TRASH);
        return;
    }
    // Handled before the local path is looked up, because the drive-letter path also exists for a
    // scan file's folder, which has no local one.
    if (command == res::ID_COPY_DRIVE_PATH) {
        CopyPath(folder.Text());
        return;
    }
    // By the names as found, so that none holding a backslash is split.
    const std::optional<std::string> native = m_doc.ScanFileDrives().FindScanFile(folder.letter)
                                                  ? std::nullopt
                                                  : platform::NativePath(folder);
    // Empty for a scan file's drive or a folder without a local path; there is then nothing to
    // open or copy.
    if (!native)
        return;
    if (command == res::ID_OPEN_IN_FILE_MANAGER)
        OpenFolder(*native);
    else if (command == res::ID_COPY_PATH)
        CopyPath(*native);
}

// Works out the two paths of an entry: the local one and the one with a drive letter. With the
// branch "C:\src", found locally as "/data/src", an entry "lib" gives "/data/src/lib" and
// "C:\src\lib". The result is empty during a scan, without results, for an index with no entry and
// for the pseudo-entries. For a scan file's drive there is a result, but its local path is empty,
// so callers must test that as well.
std::optional<CCommands::EntryPaths> CCommands::EntryFolder(int nEntry) const
{
    const CScanResults& r = m_doc.Results();
    const CEntry* entry = r.Entry(nEntry);
    // The pseudo-entries have no folder; a file shown one by one has its own path.
    if (m_doc.IsScanning() || !m_doc.HaveResults() || !entry ||
        !(entry->IsFolder() || entry->kind == EntryKind::File))
        return std::nullopt;
    const std::string& found = entry->strFoundName;
    const std::string drivePath = r.m_strBranch + "\\" + found;
    // A scan file's names are of the machine it was made on, never a local path.
    if (m_doc.ScanFileDrives().FindScanFile(r.m_branch.letter))
        return EntryPaths{{}, drivePath};
    // By the branch's names as found, so that none holding a backslash is split.
    const std::optional<std::string> branch = platform::NativePath(r.m_branch);
    if (!branch)
        return std::nullopt;
    // The branch "/" already ends in a slash: "etc" below it gives "/etc" and not "//etc". back()
    // needs a local path that is not empty.
    return EntryPaths{*branch + (branch->back() == '/' ? "" : "/") + found, drivePath};
}

namespace {

const QString kScanFileFilter =
    QStringLiteral("Scan Files (*.json *.json.gz *.json.zst);;All Files (*)");

// The text of bytes that are valid UTF-8; nothing for others, which as text would name
// another folder.
std::optional<QString> AsText(const std::string& bytes)
{
    QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // Converts back and compares. A byte that is not UTF-8 becomes the replacement character,
    // which is written as three other bytes, so the two differ and no text is returned.
    if (text.toUtf8() != QByteArray::fromStdString(bytes))
        return std::nullopt;
    return text;
}

}  // namespace

// Runs a command for one entry of the results. Removal goes to its controller before any path is
// worked out here; the other commands need EntryFolder's paths and do nothing when there are none.
void CCommands::OnEntryCommand(int command, int nEntry)
{
    // The controller asks, refuses (during a scan, on a scan file's drive) and reports.
    if (command == res::ID_MOVE_TO_TRASH || command == res::ID_DELETE_PERMANENTLY) {
        m_frame.Removal().RemoveEntry(nEntry, command == res::ID_MOVE_TO_TRASH);
        return;
    }
    const std::optional<EntryPaths> paths = EntryFolder(nEntry);
    if (!paths)
        return;
    const auto copy = [this](const std::string& path) { CopyPath(path); };
    switch (command) {
    case res::ID_OPEN_IN_FILE_MANAGER:
        // A file shows in the folder it lies in, selected.
        if (const CEntry* entry = m_doc.Results().Entry(nEntry);
            entry && entry->kind == EntryKind::File)
            ShowFileInFolder(paths->strNative);
        else
            OpenFolder(paths->strNative);
        break;
    case res::ID_COPY_PATH:
        // Empty for a scan file's entry, and copying it would wipe what the clipboard holds.
        if (!paths->strNative.empty())
            copy(paths->strNative);
        break;
    case res::ID_COPY_DRIVE_PATH:
        copy(paths->strDrivePath);
        break;
    default:
        break;
    }
}

void CCommands::OpenFolder(const std::string& native) { m_pFileManager->ShowFolder(native); }

void CCommands::ShowFileInFolder(const std::string& native) { m_pFileManager->ShowFile(native); }

// Copies the path exactly or not at all. When its bytes are not valid text the clipboard keeps its
// content, and the message shows the path in the form DisplayName gives it.
void CCommands::CopyPath(const std::string& path)
{
    if (const std::optional<QString> text = AsText(path))
        QGuiApplication::clipboard()->setText(*text);
    else
        m_frame.MessageBox("The path\n" + DisplayName(path) +
                           "\ncannot be copied as text: it holds bytes that are not UTF-8.");
}

// Gives the views the two removal keys through actions of their own, one for each command and
// shared by all the views. selectedEntry is copied into the connection and called when the key is
// pressed, so it must stay callable as long as the actions live; a negative answer means that
// nothing is selected.
void CCommands::AddEntryKeys(const std::vector<QWidget*>& views,
                             const std::function<int()>& selectedEntry)
{
    for (const int command : {res::ID_MOVE_TO_TRASH, res::ID_DELETE_PERMANENTLY}) {
        auto* action = new QAction(res::ToolTip(command), &m_frame);
        action->setObjectName(CommandName(command));
        // setShortcut replaces the key set before, so with several table keys for one command the
        // last one counts.
        for (const res::Accelerator& accel : res::Accelerators(res::IDR_MAINFRAME))
            if (accel.command == command)
                action->setShortcut(QKeySequence(accel.key));
        // Only where the entries are: Delete in the folder tree removes nothing.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        for (QWidget* view : views)
            view->addAction(action);
        QObject::connect(action, &QAction::triggered, &m_frame, [this, command, selectedEntry] {
            const int nEntry = selectedEntry();
            if (nEntry >= 0)
                OnEntryCommand(command, nEntry);
        });
    }
}

// Fills the dialog from the options in force and, after OK, puts the answers in place in a fixed
// order: into the document, into the profile, then to the controller. Cancel returns before
// anything is changed.
void CCommands::DoSettings()
{
    CSettingsDlg dlg(&m_frame);
    // A copy, not a reference: ApplyOptions needs the options from before SetOptions replaces
    // them.
    const CDocOptions old = m_doc.Options();
    dlg.m_bSound = old.m_bSound;
    dlg.m_bShowUnused = old.m_bShowUnused;
    dlg.m_bShowUnusedBlack = old.m_bShowUnusedBlack;
    dlg.m_nUnits = old.m_nUnits;
    dlg.m_bSkipDotFolders = old.m_scan.skipDotFolders;
    dlg.m_bDiskUsage = old.m_scan.diskUsage;
    dlg.m_bRememberScans = old.m_bRememberScans;
    // The pie counts levels from 1 and the radio group from 0, so three levels tick button 2, and
    // the 1 is added again on the way back.
    dlg.m_nRings = m_frame.Pie()->RingLevels() - 1;
    if (dlg.DoModal() != res::IDOK)
        return;
    // An index of -1 means that no button is ticked, and the rings then stay as they are. They
    // belong to the pie and not to CDocOptions, so they are handled apart.
    if (dlg.m_nRings >= 0 && dlg.m_nRings + 1 != m_frame.Pie()->RingLevels()) {
        m_frame.Pie()->SetRings(dlg.m_nRings + 1);
        Follow(kPie);
    }

    // Starts from the old options, so that those the dialog does not edit keep their values.
    CDocOptions options = old;
    options.m_nUnits = dlg.m_nUnits;
    options.m_bSound = dlg.m_bSound;
    options.m_bShowUnused = dlg.m_bShowUnused;
    options.m_bShowUnusedBlack = dlg.m_bShowUnusedBlack;
    options.m_scan.skipDotFolders = dlg.m_bSkipDotFolders;
    options.m_scan.diskUsage = dlg.m_bDiskUsage;
    options.m_bRememberScans = dlg.m_bRememberScans;
    // Set before the profile is written: if saving fails, the user is told, but the new options
    // still apply to this session.
    m_doc.SetOptions(options);
    if (!options.WriteProfile())
        m_frame.MessageBox("The settings could not be saved to " + platform::ProfileFilePath() +
                           ":\n" + platform::ProfileWriteError());
    m_controller.ApplyOptions(old);
}

// Collects the files to open from one of three sources. A function set in m_fnOpenFilesDialog or
// m_fnOpenFileDialog takes the place of the file dialog, the first going before the second. One
// file and several go different ways; none, after a cancel, does nothing.
void CCommands::OpenScanFile()
{
    QStringList chosen;
    if (m_fnOpenFilesDialog) {
        chosen = m_fnOpenFilesDialog();
    } else if (m_fnOpenFileDialog) {
        chosen << m_fnOpenFileDialog();
        // An empty name is the answer for a cancel; left in, it would be opened as a file.
        chosen.removeAll(QString());
    } else {
        // Several picked at once open as one drive, their trees merged.
        chosen = QFileDialog::getOpenFileNames(&m_frame, QStringLiteral("Open Scan File"),
                                               ScanFileFolder(), kScanFileFilter);
    }
    std::vector<std::string> paths;
    // encodeName gives the name in the bytes the file system uses, the form in which paths are
    // passed on from here.
    for (const QString& path : chosen)
        paths.push_back(QFile::encodeName(path).toStdString());
    if (paths.size() == 1)
        OpenScanFile(paths.front());
    else if (!paths.empty())
        OpenScanFiles(paths);
}

void CCommands::OpenScanFile(const std::string& path)
{
    m_frame.ScanFileDrives().OpenScanFile(path);
}

void CCommands::OpenRemoteFolder()
{
    std::optional<platform::RemoteSource> source;
    if (m_fnRemoteFolderDialog) {
        source = m_fnRemoteFolderDialog();
    } else {
        CRemoteFolderDlg dlg(&m_frame);
        // The last remote folder opened is the likeliest next one.
        for (const CScanFileDrives::ScanFile& file : m_doc.ScanFileDrives().ScanFiles())
            if (!file.remote.empty()) {
                // The loop goes on after a hit, so of several remote folders the last in the list
                // fills the dialog. With none, the dialog keeps its own start: no machine and "/".
                dlg.SetDestination(file.remote.destination);
                dlg.SetPath(file.remote.path);
            }
        if (dlg.exec() == QDialog::Accepted)
            source = platform::RemoteSource{dlg.Destination(), dlg.Path(), {}};
    }
    if (source)
        m_frame.ScanFileDrives().OpenRemoteFolder(*source);
}

void CCommands::OpenScanFiles(const std::vector<std::string>& paths)
{
    m_frame.ScanFileDrives().OpenScanFiles(paths);
}

QString CCommands::ScanFileFolder()
{
    // Where the last scan file came from, else the home folder: never the working
    // folder, which is wherever the program happened to be started.
    QString folder = QFile::decodeName(
        QByteArray::fromStdString(platform::keys::Read(platform::keys::kScanFolder)));
    // A remembered folder that is gone, or is not a folder any more, counts as none.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return folder;
}

// Returns an empty string when the user cancels.
QString CCommands::AskForScanFile(QWidget* parent, const QString& title)
{
    return QFileDialog::getOpenFileName(parent, title, ScanFileFolder(), kScanFileFilter);
}

// Lets the user pick two scans of the branch, opens the newer one and compares it with the older.
// Opening ends later, with a signal, so the comparison cannot simply follow the call: it waits in
// a connection that fires once.
void CCommands::ShowHistory()
{
    const CScanResults& r = m_doc.Results();
    CHistoryDlg dlg(
        r.m_strBranch, DocPalette(), r.m_bDiskUsage,
        [this](double d) { return FromBytes(m_doc.Options().FormatSize(d)); }, &m_frame);
    std::optional<std::pair<std::string, std::string>> chosen;
    // Just stores the choice and ends the dialog. The files are opened after exec has returned,
    // not from within the dialog's own signal.
    connect(&dlg, &CHistoryDlg::compareChosen, &dlg,
            [&](const std::string& older, const std::string& newer) {
                chosen = {older, newer};
                dlg.accept();
            });
    dlg.exec();
    if (!chosen)
        return;
    // Connected before the file is opened, so that the end of the reading cannot be missed. The
    // older path is captured by value because this function will have returned by then.
    const QMetaObject::Connection opened = connect(
        &m_controller, &CScanController::scanFinished, this,
        [this, older = chosen->first] {
            // A file that could not be read leaves what was shown: nothing to compare.
            if (m_doc.HaveResults() && !m_doc.ScanFailure())
                m_compare.CompareWith(older);
        },
        Qt::SingleShotConnection);
    m_frame.ScanFileDrives().OpenScanFile(chosen->second);
    // Refused at once (a message said why): nothing is read, so nothing is compared later.
    if (!m_doc.IsScanning())
        disconnect(opened);
}

// Hands the dialog finished texts: the report lines in the chosen unit and a note put together
// from what applies to this scan.
void CCommands::ShowResults()
{
    CResultsDlg dlg(&m_frame);
    const CScanResults& r = m_doc.Results();
    const CReportLines lines = r.ResultLines(m_doc.Options().m_nUnits);
    dlg.m_strBranchLine = lines.branch;
    dlg.m_strUsedLine = lines.used;
    dlg.m_strFreeLine = lines.free;
    dlg.m_strBranchSizeLine = lines.branchSize;
    dlg.m_strCapacityLine = lines.capacity;
    if (r.m_bDiskUsage)
        dlg.m_strBranchSizeLine += " on disk";
    std::string note;
    // Joins the parts with two blanks and puts none before the first, as in "2 folders could not
    // be read.  From the last scan's totals." With nothing to add, the note stays empty.
    const auto add = [&note](const std::string& part) {
        note += (note.empty() ? "" : "  ") + part;
    };
    if (r.m_bIncomplete)
        add(std::string(kIncompleteLine) + ".");
    if (r.m_nUnreadable > 0)
        add(std::to_string(r.m_nUnreadable) + (r.m_nUnreadable == 1 ? " folder" : " folders") +
            " could not be read.");
    // Any value but 0 marks figures that were taken over from an earlier scan.
    if (r.m_nFromScanAt != 0)
        add("From the last scan's totals.");
    dlg.m_strNoteLine = note;
    dlg.m_nUnreadable = r.m_nUnreadable;
    dlg.m_listUnreadable = r.m_listUnreadable;
    dlg.DoModal();
}

// Sets the defaults for saving text. They are applied before a caller's own changes, which can
// therefore replace them.
void CCommands::ConfigureSaveDialog(QFileDialog& dlg, const QString& strDefault)
{
    dlg.setWindowTitle(QStringLiteral("Save As"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // With the option off, Qt asks before an existing file is overwritten; the code that writes
    // does not ask again here.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    // "*" and not "*.*": on this system a name needs no dot.
    dlg.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")});
    // Added when the typed name has no suffix: "report" becomes "report.txt".
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    dlg.selectFile(strDefault);
}

// Asks for a file name to save to; an empty string means cancelled. A function set in
// m_fnSaveFileDialog answers instead of the dialog, and adjust is then not called.
QString CCommands::AskForTextFile(const QString& strDefault,
                                  const std::function<void(QFileDialog&)>& adjust)
{
    if (m_fnSaveFileDialog)
        return m_fnSaveFileDialog(strDefault);
    QFileDialog dlg(&m_frame);
    ConfigureSaveDialog(dlg, strDefault);
    // May be empty, as when SaveResults passes {}; calling an empty std::function would throw.
    if (adjust)
        adjust(dlg);
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        return dlg.selectedFiles().constFirst();
    return QString();
}

// Offers the path stored under the given key and stores the new choice there. An empty result
// means cancelled, and the stored path is then left alone.
std::string CCommands::AskSavePath(const platform::keys::StringKey& last,
                                   const std::function<void(QFileDialog&)>& adjust)
{
    const QString chosen =
        AskForTextFile(QFile::decodeName(platform::keys::Read(last).c_str()), adjust);
    if (chosen.isEmpty())
        return {};
    // Stored first, so a path that cannot be written is still offered next time.
    std::string path = QFile::encodeName(chosen).toStdString();
    platform::keys::Write(last, path);
    return path;
}

void CCommands::SaveResults()
{
    const std::string path = AskSavePath(platform::keys::kExportName, {});
    if (path.empty())
        return;
    std::string reason;
    // A failed write fills reason, which the message shows under the path.
    if (!WriteExportFile(path, BuildExportText(m_doc.Results(), m_doc.Options().m_nUnits), reason))
        m_frame.MessageBox("The results could not be saved to " + path + ":\n" + reason);
}

void CCommands::SaveComparison()
{
    // Asks without AskSavePath, because the name offered comes from the compare controller and not
    // from a stored key.
    const QString chosen = AskForTextFile(CCompareController::ComparisonFileOffered());
    if (!chosen.isEmpty())
        m_compare.SaveComparison(QFile::encodeName(chosen).toStdString());
}

void CCommands::SaveScanFile()
{
    // The key differs from SaveResults' one, so the two commands remember their last files apart.
    // The function below runs after ConfigureSaveDialog and replaces its title, filters and
    // suffix.
    const std::string path = AskSavePath(platform::keys::kSaveScanName, [](QFileDialog& dlg) {
        dlg.setWindowTitle(QStringLiteral("Save Scan File"));
        // A name ending .gz or .zst is written compressed.
        dlg.setNameFilters({QStringLiteral("Scan Files (*.json *.json.gz *.json.zst)"),
                            QStringLiteral("All Files (*)")});
        // A bare "disk" becomes "disk.json", which is not compressed; "disk.json.gz" has a suffix
        // already and stays as typed.
        dlg.setDefaultSuffix(QStringLiteral("json"));
    });
    if (!path.empty())
        m_frame.SavedScans().SaveScanFile(path);
}
