#pragma once

// Resource, command and control ids. They are plain numbers fixed by the program's
// resources; the tables in Resources.cpp are keyed by them.
namespace res {

// Resources of the main frame and the document template.
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDR_CONTEXTMENU = 104;
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_PROGRESS = 110;
inline constexpr int IDC_PROGRESS_TEXT = 1029;
inline constexpr int IDC_PROGRESS_COUNTS = 1030;

// Icons of the folder tree, in image-list order.
inline constexpr int IDI_REMOVABLE = 300;
inline constexpr int IDI_FIXED = 301;
inline constexpr int IDI_REMOTE = 302;
inline constexpr int IDI_CDROM = 303;
inline constexpr int IDI_DESKTOP = 304;
inline constexpr int IDI_FOLDER = 305;
inline constexpr int IDI_FOLDER_OPEN = 306;
inline constexpr int IDI_FOLDER_OPEN2 = 307;
inline constexpr int IDI_COMPUTER = 308;

// Commands of the program.
inline constexpr int ID_OPTIONS_SETTINGS = 32771;
inline constexpr int ID_RESCAN = 32774;
inline constexpr int ID_SAVE_RESULTS = 32776;
inline constexpr int ID_SHOW_RESULTS = 32779;
inline constexpr int ID_REFRESH = 32781;
// Moving between branches, and what can be done with an entry of the size list or the pie.
inline constexpr int ID_UP_ONE_LEVEL = 32782;
inline constexpr int ID_BACK = 32783;
inline constexpr int ID_FORWARD = 32784;
inline constexpr int ID_OPEN_IN_FILE_MANAGER = 32785;
inline constexpr int ID_COPY_PATH = 32786;
inline constexpr int ID_COPY_DRIVE_PATH = 32787;
inline constexpr int ID_OPEN_SCAN_FILE = 32788;
inline constexpr int ID_OPEN_REMOTE_FOLDER = 32799;
inline constexpr int ID_SAVE_SCAN_FILE = 32796;
// What the right-click menu and the Delete keys do with an entry's file or folder.
inline constexpr int ID_MOVE_TO_TRASH = 32800;
inline constexpr int ID_DELETE_PERMANENTLY = 32801;
// An earlier scan beside the branches shown.
inline constexpr int ID_COMPARE_WITH = 32820;
inline constexpr int ID_STOP_COMPARING = 32821;
inline constexpr int ID_SORT_BY_CHANGE = 32822;
inline constexpr int ID_SAVE_COMPARISON = 32823;
// The branch's size over its remembered scans.
inline constexpr int ID_HISTORY = 32824;
// The branch's files one by one, and the largest files anywhere below it.
inline constexpr int ID_SHOW_FILES = 32802;
inline constexpr int ID_LARGEST_FILES = 32803;
// The pie alone, or with rings of the levels below around it: ID_VIEW_RINGS_1 + levels - 1.
inline constexpr int ID_VIEW_RINGS_1 = 32830;
inline constexpr int ID_VIEW_RINGS_2 = 32831;
inline constexpr int ID_VIEW_RINGS_3 = 32832;
inline constexpr int ID_VIEW_RINGS_4 = 32833;
inline constexpr int ID_VIEW_RINGS_5 = 32834;
inline constexpr int ID_VIEW_RINGS_GROWTH = 32835;
// The size list's columns beyond name and size, each shown or not, in a submenu of their own.
inline constexpr int ID_VIEW_COLUMNS = 32839;
inline constexpr int ID_VIEW_COLUMN_ITEMS = 32840;
inline constexpr int ID_VIEW_COLUMN_FOLDERS = 32841;
inline constexpr int ID_VIEW_COLUMN_MODIFIED = 32842;
inline constexpr int ID_VIEW_COLUMN_SHARE = 32843;
inline constexpr int ID_VIEW_COLUMN_OTHER = 32844;

// Standard commands.
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_PRINT_SETUP = 57606;
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_FILE_PRINT_DIRECT = 57608;
inline constexpr int ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_HELP_FINDER = 57667;
inline constexpr int ID_HELP_INDEX = 57666;
inline constexpr int ID_HELP_CONTEXT_MODE = 57669;
inline constexpr int ID_HELP = 57670;
inline constexpr int ID_DEFAULT_HELP = 57671;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;

// Strings.
inline constexpr int IDS_APP_TITLE = 57344;
inline constexpr int IDS_IDLE_MESSAGE = 57345;

// Timers.
inline constexpr int kTimerBuildRoots = 101;
inline constexpr int kTimerCloseAfterPreview = 103;

}  // namespace res
