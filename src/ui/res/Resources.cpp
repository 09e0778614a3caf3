#include "Resources.h"

#include "DialogResources.h"
#include "Resource.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStyle>

#include <map>

namespace res {
namespace {

const std::vector<Popup> kMainMenu = {
    {"&Tallymap",
     {
         {ID_RESCAN, "&ReScan\tF3", true},
         {ID_SHOW_RESULTS, "Show Results...", true},
         {ID_SAVE_RESULTS, "&Save Results...", true},
         {ID_REFRESH, "Re&fresh\tF5", true},
         {},
         {ID_FILE_PRINT, "&Print...\tCtrl+P"},
         {ID_FILE_PRINT_PREVIEW, "Print Pre&view"},
         {ID_FILE_PRINT_SETUP, "P&rint Setup..."},
         {},
         {ID_APP_EXIT, "E&xit"},
     }},
    {"&View",
     {
         {ID_VIEW_TOOLBAR, "&Toolbar"},
         {ID_VIEW_STATUS_BAR, "&Status Bar"},
     }},
    {"&Options",
     {
         {ID_OPTIONS_SETTINGS, "&Settings...", true},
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

const std::vector<int> kToolBar = {
    ID_RESCAN, ID_SHOW_RESULTS, ID_SAVE_RESULTS, ID_REFRESH, ID_FILE_PRINT_DIRECT, 0,
    ID_OPTIONS_SETTINGS, 0, ID_APP_ABOUT,
};

const std::vector<Accelerator> kAccelerators = {
    {QKeyCombination(Qt::Key_F3), ID_RESCAN},
    {QKeyCombination(Qt::Key_F5), ID_REFRESH},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_P), ID_FILE_PRINT},
    {QKeyCombination(Qt::Key_F6), ID_NEXT_PANE},
    {QKeyCombination(Qt::ShiftModifier, Qt::Key_F6), ID_PREV_PANE},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_N), ID_FILE_NEW},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_O), ID_FILE_OPEN},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_S), ID_FILE_SAVE},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_C), ID_EDIT_COPY},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_Insert), ID_EDIT_COPY},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_X), ID_EDIT_CUT},
    {QKeyCombination(Qt::ShiftModifier, Qt::Key_Delete), ID_EDIT_CUT},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_V), ID_EDIT_PASTE},
    {QKeyCombination(Qt::ShiftModifier, Qt::Key_Insert), ID_EDIT_PASTE},
    {QKeyCombination(Qt::ControlModifier, Qt::Key_Z), ID_EDIT_UNDO},
    {QKeyCombination(Qt::AltModifier, Qt::Key_Backspace), ID_EDIT_UNDO},
};

const std::map<int, const char*> kStrings = {
    {IDR_MAINFRAME, "Tallymap\n\nTallymap\n\n\nTallymap.Document\nTallymap Document"},
    {IDS_APP_TITLE, "Tallymap"},
    {IDS_IDLE_MESSAGE, "Ready to Scan - Select a Root or Branch"},
    {ID_OPTIONS_SETTINGS, "Change program settings\nSettings"},
    {ID_RESCAN, "ReScan\nReScan"},
    {ID_SAVE_RESULTS, "Save Results\nSave Results"},
    {ID_SHOW_RESULTS, "Show Results\nShow Results"},
    {ID_REFRESH, "Refresh the Tree\nRefresh"},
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
};

const std::vector<DialogTemplate> kDialogs = {
    {IDD_PROGRESS,
     "Summing Tree and Files Sizes",
     QSize(243, 30),
     "MS Sans Serif",
     8,
     false,
     {
         {IDC_PROGRESS_TEXT, ControlKind::LeftText, "Static", QRect(8, 10, 228, 8)},
     }},
};

struct ThemeIcon {
    const char* name;
    QStyle::StandardPixmap fallback;
};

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

const std::map<int, ThemeIcon> kButtonIcons = {
    {ID_RESCAN, {"system-search", QStyle::SP_FileDialogContentsView}},
    {ID_SHOW_RESULTS, {"dialog-information", QStyle::SP_MessageBoxInformation}},
    {ID_SAVE_RESULTS, {"document-save", QStyle::SP_DialogSaveButton}},
    {ID_REFRESH, {"view-refresh", QStyle::SP_BrowserReload}},
    {ID_FILE_PRINT_DIRECT, {"document-print", QStyle::SP_FileIcon}},
    {ID_OPTIONS_SETTINGS, {"preferences-system", QStyle::SP_FileDialogDetailedView}},
    {ID_APP_ABOUT, {"help-about", QStyle::SP_TitleBarContextHelpButton}},
};

QIcon FromTheme(const ThemeIcon& icon)
{
    const QIcon fallback = QApplication::style()->standardIcon(icon.fallback);
    return QIcon::fromTheme(QString::fromLatin1(icon.name), fallback);
}

// A small pie in the palette's first colours; drawn by the SVG icon engine.
QIcon ApplicationIcon()
{
    return QIcon(QStringLiteral(":/icons/io.github.tallymap.Tallymap.svg"));
}

} // namespace

const std::vector<Popup>& Menu(int id)
{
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

QString String(int id)
{
    const auto it = kStrings.find(id);
    return it == kStrings.end() ? QString() : QString::fromLatin1(it->second);
}

QString Prompt(int command)
{
    return String(command).section(QLatin1Char('\n'), 0, 0);
}

QString ToolTip(int command)
{
    return String(command).section(QLatin1Char('\n'), 1, 1);
}

QIcon Icon(int id)
{
    if (id == IDR_MAINFRAME)
        return ApplicationIcon();
    const auto it = kTreeIcons.find(id);
    return it == kTreeIcons.end() ? QIcon() : FromTheme(it->second);
}

QIcon ToolBarIcon(int command)
{
    const auto it = kButtonIcons.find(command);
    return it == kButtonIcons.end() ? QIcon() : FromTheme(it->second);
}

void EnsureIconTheme()
{
    const QString theme = QIcon::themeName();
    if (!theme.isEmpty() && theme != QLatin1String("hicolor"))
        return;
    const QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString& dir : dataDirs) {
        if (QDir(dir + QLatin1String("/icons/Adwaita")).exists()) {
            QIcon::setThemeName(QStringLiteral("Adwaita"));
            return;
        }
    }
}

const DialogTemplate* Dialog(int id)
{
    for (const DialogTemplate& t : kDialogs)
        if (t.id == id)
            return &t;
    for (const DialogTemplate& t : CommandDialogs())
        if (t.id == id)
            return &t;
    return nullptr;
}

} // namespace res
