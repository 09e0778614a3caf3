#pragma once

#include <QIcon>
#include <QKeyCombination>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

// The program's resources as data: menus, toolbar, accelerators, strings, icons and
// dialog templates, each keyed by its id (Resource.h).
namespace res {

// One menu item; command 0 is a separator. When it is on is the commands' to say.
struct MenuItem {
    int command = 0;  // 0: a separator
    const char* text = "";
    const std::vector<MenuItem>* submenu = nullptr;
};

struct Popup {
    const char* title = "";
    std::vector<MenuItem> items;
};

// A menu: its popups in order. Empty for an id without a menu.
const std::vector<Popup>& Menu(int id);
// The items the right-click menu adds for a folder entry of the size list or the pie.
const std::vector<MenuItem>& EntryMenuItems();

// Toolbar buttons by command, in order; 0 is a separator. Empty for an unknown id.
const std::vector<int>& ToolBar(int id);
inline constexpr QSize kToolBarButtonSize{16, 15};

struct Accelerator {
    QKeyCombination key;
    int command = 0;
};
const std::vector<Accelerator>& Accelerators(int id);

// String table entry; empty when the id has none.
QString String(int id);
// A command's status-bar prompt and its tooltip: the parts of its string before and after "\n".
QString Prompt(int command);
QString ToolTip(int command);

// Icons 300..308 of the tree and 128, the application's own; a null icon for another id.
QIcon Icon(int id);
// The art of a toolbar button.
QIcon ToolBarIcon(int command);
// Picks an icon theme when the platform names none, so the theme icons resolve.
void EnsureIconTheme();

// Dialog templates, in dialog units.
enum class ControlKind {
    LeftText,
    CentredText,
    GroupBox,
    PushButton,
    DefaultPushButton,
    Icon,
    RadioButton,  // automatic: one of its group is ticked at a time
    CheckBox,     // automatic
};

// Control styles: kGroup starts a group (radio buttons group up to the next one), kTabStop
// lets the Tab key stop there, kDisabled starts the control disabled.
inline constexpr unsigned kGroup = 1;
inline constexpr unsigned kTabStop = 2;
inline constexpr unsigned kDisabled = 4;

struct DialogControl {
    int id = -1;  // -1 for a static without an id
    ControlKind kind = ControlKind::LeftText;
    const char* text = "";  // for an icon: the icon's id in digits
    QRect rect;             // position and size in dialog units
    unsigned style = 0;     // buttons and check boxes: the kTabStop etc. above
};

struct DialogTemplate {
    int id = 0;
    const char* caption = "";
    QSize size;  // dialog units
    const char* fontName = "MS Sans Serif";
    int fontPoints = 8;
    bool hasSystemMenu = true;  // false: no close box
    std::vector<DialogControl> controls;
};

// Nullptr for an id without a template.
const DialogTemplate* Dialog(int id);

}  // namespace res
