/*
 * Keeps the menus, toolbar, shortcuts, texts, icon names and the progress dialog in constant
 * tables and answers lookups in them by id. A command id ties the tables together: the same number
 * finds a command's menu line, key, button picture and prompt. An id that is not found yields an
 * empty value or nullptr, not an error. The tables hold only plain data, while icons are made anew
 * on each call and need the running QApplication. EnsureIconTheme() belongs before the first
 * request for a themed icon.
 */
#include "Resources.h"

#include "DialogResources.h"
#include "Resource.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QPixmap>
#include <QStandardPaths>
#include <QStyle>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

namespace res {
namespace {

// Stands ahead of kMainMenu because the Columns item there keeps a pointer to this vector, not a
// copy of it.
const std::vector<MenuItem> kColumnsMenu = {
    {ID_VIEW_COLUMN_ITEMS, "&Items"},
    {ID_VIEW_COLUMN_FOLDERS, "&Folders"},
    {ID_VIEW_COLUMN_MODIFIED, "&Last Modified"},
    {ID_VIEW_COLUMN_SHARE, "&Share"},
    {ID_VIEW_COLUMN_OTHER, "&Other Measure"},
};

// An ampersand marks the access key, which has to be unique within its popup, and an empty item
// parts the groups. Each key named after a tab also has its row in kAccelerators, so a changed
// shortcut must be changed in both places.
const std::vector<Popup> kMainMenu = {
    {"&Tallymap",
     {
         {ID_RESCAN, "&ReScan\tF3"},
         {ID_SHOW_RESULTS, "Show Results..."},
         {ID_SAVE_RESULTS, "&Save Results..."},
         {ID_REFRESH, "Re&fresh\tF5"},
         {ID_OPEN_SCAN_FILE, "&Open Scan File...\tCtrl+O"},
         {ID_SAVE_SCAN_FILE, "Save S&can File...\tCtrl+Shift+S"},
         {ID_OPEN_REMOTE_FOLDER, "Open Re&mote Folder..."},
         {ID_EDIT_UNDO, "U&ndo Move to Trash\tCtrl+Z"},
         // Their own access keys: C is Save Scan File's, M Open Remote Folder's.
         {ID_COMPARE_WITH, "Compare &With..."},
         {ID_SAVE_COMPARISON, "Save Compar&ison..."},
         {ID_STOP_COMPARING, "Stop Comparin&g"},
         {ID_HISTORY, "&History..."},
         {},
         {ID_FILE_PRINT, "&Print...\tCtrl+P"},
         {ID_FILE_PRINT_PREVIEW, "Print Pre&view"},
         // Its own access key: R is ReScan's.
         {ID_FILE_PRINT_SETUP, "Print Set&up..."},
         {},
         {ID_APP_EXIT, "E&xit"},
     }},
    {"&View",
     {
         {ID_VIEW_TOOLBAR, "&Toolbar"},
         {ID_VIEW_STATUS_BAR, "&Status Bar"},
         {},
         {ID_BACK, "&Back\tAlt+Left"},
         {ID_FORWARD, "&Forward\tAlt+Right"},
         {ID_UP_ONE_LEVEL, "&Up One Level\tAlt+Up"},
         {},
         {ID_SORT_BY_CHANGE, "Sort by &Change"},
         {ID_SHOW_FILES, "Show F&iles"},
         {ID_LARGEST_FILES, "&Largest Files...\tCtrl+L"},
         {ID_VIEW_COLUMNS, "C&olumns", &kColumnsMenu},
         {},
         {ID_VIEW_RINGS_1, "&Pie"},
         {ID_VIEW_RINGS_1 + 1, "&2 Rings"},
         {ID_VIEW_RINGS_1 + 2, "&3 Rings"},
         {ID_VIEW_RINGS_1 + 3, "&4 Rings"},
         {ID_VIEW_RINGS_5, "&5 Rings"},
         {ID_VIEW_RINGS_GROWTH, "Tint Rings by &Growth"},
     }},
    {"&Options",
     {
         {ID_OPTIONS_SETTINGS, "&Settings..."},
     }},
    {"&Help",
     {
         {ID_HELP_FINDER, "&Help Topics"},
         {},
         {ID_APP_ABOUT, "&About Tallymap..."},
     }},
};

// The popup's title is never shown.
const std::vector<Popup> kContextMenu = {
    {"Dummy",
     {
         {ID_RESCAN, "ReScan"},
         {ID_OPTIONS_SETTINGS, "Settings..."},
         {ID_SHOW_RESULTS, "Show Results..."},
     }},
};

// Added to the right-click menu, after a separator, when the click was on a folder entry.
const std::vector<MenuItem> kEntryItems = {
    {ID_OPEN_IN_FILE_MANAGER, "Open in File Manager"},
    {ID_COPY_PATH, "Copy Path"},
    {ID_COPY_DRIVE_PATH, "Copy Drive-Letter Path"},
    {},
    {ID_MOVE_TO_TRASH, "Move to Trash\tDel"},
    {ID_DELETE_PERMANENTLY, "Delete Permanently...\tShift+Del"},
};

// The zeros are no command ids: they part the buttons into four groups. A command added here also
// needs a picture in ToolBarIcon() and a text in kStrings, or both lookups come back empty for it.
const std::vector<int> kToolBar = {
    ID_RESCAN,
    ID_SHOW_RESULTS,
    ID_SAVE_RESULTS,
    ID_REFRESH,
    ID_FILE_PRINT_DIRECT,
    0,
    ID_OPTIONS_SETTINGS,
    0,
    ID_APP_ABOUT,
    0,
    ID_BACK,
    ID_FORWARD,
    ID_UP_ONE_LEVEL,
};

// A command may have several keys, as Backspace and Alt+Up both go up one level, but a key
// combination may stand here only once. Some of these commands, such as ID_FILE_NEW, have no row
// in kStrings, so their prompt is empty.
const std::vector<Accelerator> kAccelerators = {
    {QKeyCombination(Qt::Key_F1), ID_HELP_FINDER},
    {QKeyCombination(Qt::Key_F3), ID_RESCAN},
    {QKeyCombination(Qt::Key_F5), ID_REFRESH},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_P), ID_FILE_PRINT},
    {QKeyCombination(Qt::Key_F6), ID_NEXT_PANE},
    {QKeyCombination(Qt::ShiftModifier, Qt::Key_F6), ID_PREV_PANE},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_N), ID_FILE_NEW},
    // Open has no document to open here; the key opens a scan file instead.
    {QKeyCombination(Qt::ControlModifier, Qt::Key_O), ID_OPEN_SCAN_FILE},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_S), ID_FILE_SAVE},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_C), ID_EDIT_COPY},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_Insert), ID_EDIT_COPY},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_X), ID_EDIT_CUT},
    // Shift+Delete deletes here, as file managers have it, not Cut (Ctrl+X stays Cut).
    {QKeyCombination(Qt::Key_Delete), ID_MOVE_TO_TRASH},
    {QKeyCombination(Qt::ShiftModifier, Qt::Key_Delete), ID_DELETE_PERMANENTLY},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_V), ID_EDIT_PASTE},
    {QKeyCombination(Qt::ShiftModifier, Qt::Key_Insert), ID_EDIT_PASTE},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_Z), ID_EDIT_UNDO},
    {QKeyCombination(Qt::AltModifier, Qt::Key_Backspace), ID_EDIT_UNDO},
    {QKeyCombination(Qt::Key_Backspace), ID_UP_ONE_LEVEL},
    {QKeyCombination(Qt::AltModifier, Qt::Key_Up), ID_UP_ONE_LEVEL},
    {QKeyCombination(Qt::AltModifier, Qt::Key_Left), ID_BACK},
    {QKeyCombination(Qt::AltModifier, Qt::Key_Right), ID_FORWARD},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_Q), ID_APP_EXIT},  // as desktop programs quit
    {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S), ID_SAVE_SCAN_FILE},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_L), ID_LARGEST_FILES},
};

// A command's text is its prompt, a line break, then its tooltip: "Refresh the Tree\nRefresh"
// gives the prompt "Refresh the Tree" and the tooltip "Refresh". The row of IDR_MAINFRAME is laid
// out otherwise, in seven fields of which the second is empty, so ToolTip() gives nothing for it.
// Keep the texts within Latin-1, as String() decodes them so.
const std::map<int, const char*> kStrings = {
    {IDR_MAINFRAME, "Tallymap\n\nTallymap\n\n\nTallymap.Document\nTallymap Document"},
    {IDS_APP_TITLE, "Tallymap"},
    {IDS_IDLE_MESSAGE, "Ready to Scan - Select a Root or Branch"},
    {ID_OPTIONS_SETTINGS, "Change program settings\nSettings"},
    {ID_RESCAN, "ReScan\nReScan"},
    {ID_SAVE_RESULTS, "Save Results\nSave Results"},
    {ID_SHOW_RESULTS, "Show Results\nShow Results"},
    {ID_REFRESH, "Refresh the Tree\nRefresh"},
    {ID_OPEN_SCAN_FILE,
     "Open a scan file written by a disk-usage tool, as a drive of its own\nOpen Scan File"},
    {ID_SAVE_SCAN_FILE, "Save the branch's whole tree as a scan file that disk-usage tools "
                        "read\nSave Scan File"},
    {ID_OPEN_REMOTE_FOLDER,
     "Scan a folder of another machine over ssh, as a drive of its own\nOpen Remote Folder"},
    {ID_FILE_PRINT_SETUP, "Change the printer and printing options\nPrint Setup"},
    {ID_FILE_PRINT, "Print the active document\nPrint"},
    {ID_FILE_PRINT_DIRECT, "Print\nPrint"},
    {ID_FILE_PRINT_PREVIEW, "Display full pages\nPrint Preview"},
    {ID_APP_ABOUT, "About\nAbout"},
    {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
    {ID_NEXT_PANE, "Switch to the next window pane\nNext Pane"},
    {ID_PREV_PANE, "Switch back to the previous window pane\nPrevious Pane"},
    {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
    {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar"},
    {ID_UP_ONE_LEVEL, "Select the folder that holds the branch\nUp One Level"},
    {ID_BACK, "Go back to the branch shown before\nBack"},
    {ID_FORWARD, "Go forward to the branch shown next\nForward"},
    {ID_OPEN_IN_FILE_MANAGER, "Open the folder in the file manager\nOpen in File Manager"},
    {ID_COPY_PATH, "Copy the folder's path to the clipboard\nCopy Path"},
    {ID_COPY_DRIVE_PATH, "Copy the folder's path with its drive letter, as the results write "
                         "it\nCopy Drive-Letter Path"},
    {ID_SHOW_FILES,
     "List the files lying in the branch one by one, or again as one entry\nShow Files"},
    {ID_LARGEST_FILES, "List the largest files anywhere below the branch\nLargest Files"},
    {ID_VIEW_RINGS_1, "Show the branch's entries as a pie\nPie"},
    {ID_VIEW_RINGS_1 + 1, "Show the pie with a ring of the level below around it\n2 Rings"},
    {ID_VIEW_RINGS_1 + 2, "Show the pie with rings of the two levels below\n3 Rings"},
    {ID_VIEW_RINGS_1 + 3, "Show the pie with rings of the three levels below\n4 Rings"},
    {ID_VIEW_RINGS_5, "Show the pie with rings of the four levels below\n5 Rings"},
    {ID_VIEW_COLUMN_ITEMS, "Show how many files lie below each entry\nItems"},
    {ID_VIEW_COLUMN_FOLDERS, "Show how many folders lie below each entry\nFolders"},
    {ID_VIEW_COLUMN_MODIFIED,
     "Show when the newest file below each entry was last modified\nLast Modified"},
    {ID_VIEW_COLUMN_SHARE, "Show each entry's share of the branch\nShare"},
    {ID_VIEW_COLUMN_OTHER,
     "Show each entry's size by the other measure, on disk or apparent\nOther Measure"},
    {ID_VIEW_RINGS_GROWTH, "While comparing, colour the rings by how much each folder grew or "
                           "shrank since the earlier scan\nTint Rings by Growth"},
    {ID_MOVE_TO_TRASH, "Move the file or folder to the trash, asking first\nMove to Trash"},
    {ID_EDIT_UNDO, "Put what the last Move to Trash moved back where it was\nUndo Move to Trash"},
    {ID_DELETE_PERMANENTLY,
     "Delete the file or folder and everything in it for good, asking first\nDelete Permanently"},
    {ID_COMPARE_WITH, "Show what changed since an earlier scan, read from its scan file\nCompare "
                      "With"},
    {ID_STOP_COMPARING, "Show the list without the earlier scan again\nStop Comparing"},
    {ID_HISTORY, "Show how the branch's size changed over its remembered scans\nHistory"},
    {ID_SORT_BY_CHANGE, "Order the list by how much each entry grew since the earlier "
                        "scan\nSort by Change"},
    {ID_SAVE_COMPARISON,
     "Save the results with what changed since the earlier scan to a text file\nSave "
     "Comparison"},
};

// Dialog() looks here before it asks CommandDialogs(), so a template here would hide one with the
// same id there.
const std::vector<DialogTemplate> kDialogs = {
    // The folder being summed, the counts so far, and Stop (also Esc and the close box).
    {IDD_PROGRESS,
     "Summing Tree and Files Sizes",
     QSize(243, 58),
     "MS Sans Serif",
     8,
     true,
     {
         {IDC_PROGRESS_TEXT, ControlKind::LeftText, "Static", QRect(8, 10, 228, 8)},
         {IDC_PROGRESS_COUNTS, ControlKind::LeftText, "", QRect(8, 22, 228, 8)},
         {IDCANCEL, ControlKind::DefaultPushButton, "Stop", QRect(186, 38, 50, 14),
          kGroup | kTabStop},
     }},
};

// A picture by its name in the desktop's icon theme, with the Qt style's own picture for a theme
// that lacks it.
struct ThemeIcon {
    // Points to a string literal, so nothing has to free it.
    const char* name;
    QStyle::StandardPixmap fallback;
};

// Names and enum values only: this table is built before main(), when no QApplication exists yet
// and no pixmap could be made. Both open-folder ids have a row, though they share a picture,
// because each is looked up by itself.
const std::map<int, ThemeIcon> kTreeIcons = {
    {IDI_REMOVABLE, {"drive-removable-media", QStyle::SP_DriveFDIcon}},
    {IDI_FIXED, {"drive-harddisk", QStyle::SP_DriveHDIcon}},
    {IDI_REMOTE, {"network-server", QStyle::SP_DriveNetIcon}},
    {IDI_CDROM, {"media-optical", QStyle::SP_DriveCDIcon}},
    {IDI_DESKTOP, {"user-desktop", QStyle::SP_DesktopIcon}},
    {IDI_FOLDER, {"folder", QStyle::SP_DirClosedIcon}},
    {IDI_FOLDER_OPEN, {"folder-open", QStyle::SP_DirOpenIcon}},
    {IDI_FOLDER_OPEN2, {"folder-open", QStyle::SP_DirOpenIcon}},
    {IDI_COMPUTER, {"computer", QStyle::SP_ComputerIcon}},
};

// Show Results, Refresh and the moves between branches are drawn below: the theme's small
// art for them is pale grey and looks like the disabled form of a button.
const std::map<int, ThemeIcon> kButtonIcons = {
    {ID_RESCAN, {"system-search", QStyle::SP_FileDialogContentsView}},
    {ID_SAVE_RESULTS, {"document-save", QStyle::SP_DialogSaveButton}},
    {ID_FILE_PRINT_DIRECT, {"document-print", QStyle::SP_FileIcon}},
    {ID_OPTIONS_SETTINGS, {"preferences-system", QStyle::SP_FileDialogDetailedView}},
    {ID_APP_ABOUT, {"help-about", QStyle::SP_TitleBarContextHelpButton}},
};

QIcon FromTheme(const ThemeIcon& icon)
{
    // Asked for at each call, so the picture comes from the style in use at that moment.
    const QIcon fallback = QApplication::style()->standardIcon(icon.fallback);
    // Whether the theme has the name is settled here, during the call; an icon that has become the
    // fallback does not turn into the themed one when the theme changes later.
    return QIcon::fromTheme(QString::fromLatin1(icon.name), fallback);
}

// An icon drawn at the sizes a toolbar asks for, on a 16 x 16 grid.
QIcon Drawn(const std::function<void(QPainter&)>& draw)
{
    QIcon icon;
    // Each size is drawn from the shapes themselves, which keeps edges sharper than enlarging one
    // small bitmap would.
    for (const int side : {16, 24, 32, 48}) {
        QPixmap pixmap(side, side);
        // A new pixmap's content is undefined until it is filled, and the shapes leave much of it
        // uncovered.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Maps the 16-unit grid onto the pixmap: for side 24 the factor is 1.5, so the point (15,
        // 8) lands on (22.5, 12). Pen widths grow by the same factor.
        painter.scale(side / 16.0, side / 16.0);
        draw(painter);
        // The painter has to let go of the pixmap before the icon takes its copy.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A blue block arrow, pointing up before it is turned by degrees.
QIcon ArrowIcon(qreal degrees)
{
    return Drawn([degrees](QPainter& painter) {
        // Turns about the grid's centre instead of its corner. A point goes through these three
        // steps from last to first: for 90 degrees the tip (8, 1) becomes (0, -7), turns to (7, 0)
        // and ends at (15, 8), pointing right.
        painter.translate(8, 8);
        painter.rotate(degrees);
        painter.translate(-8, -8);
        const QPointF arrow[] = {{8, 1}, {15, 8}, {11, 8}, {11, 15}, {5, 15}, {5, 8}, {1, 8}};
        painter.setPen(QPen(QColor(10, 45, 120), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(QColor(40, 110, 215));
        // The count must match the points in the array above.
        painter.drawPolygon(arrow, 7);
    });
}

// A green circular arrow.
QIcon RefreshIcon()
{
    return Drawn([](QPainter& painter) {
        const QPointF centre(8, 8);
        const qreal radius = 5.0;
        // The arc runs from 70 to 350 degrees, which leaves a gap of 80 degrees at the upper right
        // for the head.
        const int start = 70, span = 280;  // degrees, counter-clockwise from 3 o'clock
        const QColor green(0, 135, 30);
        painter.setPen(QPen(green, 2.4, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        // drawArc() counts in sixteenths of a degree, so the start becomes 1120 and the span 4480.
        painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                        start * 16, span * 16);
        // The head at the arc's end, along its direction.
        const qreal a = (start + span) * std::numbers::pi / 180.0;
        // The sine is subtracted because y grows downwards on the grid while the angle runs
        // counter-clockwise. At 350 degrees the end lies at about (12.9, 8.9).
        const QPointF end(centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a));
        // The direction of travel at the arc's end, here nearly straight up. This and the next
        // vector have length 1, so the factors below are grid units.
        const QPointF along(-std::sin(a), -std::cos(a));
        const QPointF out(std::cos(a), -std::sin(a));
        // The tip lies 3.2 ahead of the arc's end. The base is 6 wide against a stroke of 2.4, and
        // sits 0.6 back so that it overlaps the stroke and leaves no seam.
        const QPointF head[] = {end + along * 3.2, end - along * 0.6 + out * 3.0,
                                end - along * 0.6 - out * 3.0};
        // With the arc's wide pen still set, the outline would thicken the head.
        painter.setPen(Qt::NoPen);
        painter.setBrush(green);
        painter.drawPolygon(head, 3);
    });
}

// A page of report lines.
QIcon ResultsIcon()
{
    return Drawn([](QPainter& painter) {
        painter.setPen(QPen(QColor(120, 90, 20), 1.0));
        painter.setBrush(QColor(255, 236, 160));
        // The half units put the outline, one unit wide, on whole pixels at size 16: the left edge
        // covers 2 to 3.
        painter.drawRect(QRectF(2.5, 1.5, 11, 13));
        painter.setPen(QPen(QColor(25, 80, 210), 2.0));
        // The last line, at 10.5, stops at 8.5 instead of 11.5, like the short end of a paragraph.
        for (const qreal y : {4.5, 7.5, 10.5})
            painter.drawLine(QPointF(4.5, y), QPointF(y < 10 ? 11.5 : 8.5, y));
    });
}

// A small pie in the palette's first colours; drawn by the SVG icon engine.
QIcon ApplicationIcon() { return QIcon(QStringLiteral(":/icons/io.github.tallymap.Tallymap.svg")); }

}  // namespace

const std::vector<Popup>& Menu(int id)
{
    // The function returns a reference, so the empty answer has to outlive the call too.
    static const std::vector<Popup> none;
    switch (id) {
    case IDR_MAINFRAME:
        return kMainMenu;
    case IDR_CONTEXTMENU:
        return kContextMenu;
    default:
        return none;
    }
}

const std::vector<MenuItem>& EntryMenuItems() { return kEntryItems; }

const std::vector<int>& ToolBar(int id)
{
    static const std::vector<int> none;
    return id == IDR_MAINFRAME ? kToolBar : none;
}

const std::vector<Accelerator>& Accelerators(int id)
{
    static const std::vector<Accelerator> none;
    return id == IDR_MAINFRAME ? kAccelerators : none;
}

// The lookups over this file's tables are for use once main() runs: a static object in another
// file could ask before the tables are built.
QString String(int id)
{
    const auto it = kStrings.find(id);
    return it == kStrings.end() ? QString() : QString::fromLatin1(it->second);
}

// A text without a line break, such as that of IDS_IDLE_MESSAGE, comes back whole here and gives
// an empty tooltip.
QString Prompt(int command) { return String(command).section(QLatin1Char('\n'), 0, 0); }

QString ToolTip(int command) { return String(command).section(QLatin1Char('\n'), 1, 1); }

QIcon Icon(int id)
{
    // The program's own icon ships with it as a resource and depends on no theme, so it is
    // answered before the table.
    if (id == IDR_MAINFRAME)
        return ApplicationIcon();
    const auto it = kTreeIcons.find(id);
    return it == kTreeIcons.end() ? QIcon() : FromTheme(it->second);
}

QIcon ToolBarIcon(int command)
{
    // The drawn pictures come first; commands without one go on to the themed table. The arrow
    // points up at 0 degrees, so -90 turns it left for Back and 90 right for Forward.
    switch (command) {
    case ID_SHOW_RESULTS:
        return ResultsIcon();
    case ID_REFRESH:
        return RefreshIcon();
    case ID_UP_ONE_LEVEL:
        return ArrowIcon(0);
    case ID_BACK:
        return ArrowIcon(-90);
    case ID_FORWARD:
        return ArrowIcon(90);
    default:
        break;
    }
    const auto it = kButtonIcons.find(command);
    return it == kButtonIcons.end() ? QIcon() : FromTheme(it->second);
}

void EnsureIconTheme()
{
    const QString theme = QIcon::themeName();
    // A theme the desktop has chosen is left alone. An empty name means none was found, and
    // hicolor is only the common fallback that other themes build on, so both count as no choice.
    if (!theme.isEmpty() && theme != QLatin1String("hicolor"))
        return;
    const QStringList dataDirs =
        QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // The directories come in order of priority, the user's own first, and the first that holds
    // the theme ends the search. When none does, the theme name stays as it was and FromTheme()
    // uses the style's pictures.
    for (const QString& dir : dataDirs) {
        if (QDir(dir + QLatin1String("/icons/Adwaita")).exists()) {
            QIcon::setThemeName(QStringLiteral("Adwaita"));
            return;
        }
    }
}

const DialogTemplate* Dialog(int id)
{
    // The pointer returned leads into a table that lasts as long as the program, so the caller
    // must not delete it. IDD_PROGRESS is found in this loop, while IDD_SETTINGS passes through it
    // to the next.
    for (const DialogTemplate& t : kDialogs)
        if (t.id == id)
            return &t;
    for (const DialogTemplate& t : CommandDialogs())
        if (t.id == id)
            return &t;
    // Callers have to allow for this answer when an id has no template.
    return nullptr;
}

}  // namespace res
