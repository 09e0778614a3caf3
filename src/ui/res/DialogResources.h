#pragma once

#include "Resources.h"

#include <vector>

// The templates of the About, Settings and Results dialogs and their control ids.
namespace res {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

inline constexpr int IDD_SETTINGS = 102;
inline constexpr int IDD_RESULTS = 112;

// Settings: the unit's radio group, then the three check boxes.
inline constexpr int IDC_UNITS_BYTES = 1010;
inline constexpr int IDC_UNITS_KILOBYTES = 1011;
inline constexpr int IDC_UNITS_MEGABYTES = 1012;
inline constexpr int IDC_UNITS_AUTOMATIC = 1018;  // after the three: the option's value 3
inline constexpr int IDC_SOUND = 1013;
inline constexpr int IDC_SHOW_UNUSED = 1014;
inline constexpr int IDC_SHOW_UNUSED_BLACK = 1015;
// What is counted: below the three groups.
inline constexpr int IDC_SKIP_DOT_FOLDERS = 1016;
inline constexpr int IDC_DISK_USAGE = 1017;
// Keep the scan file of every full scan.
inline constexpr int IDC_REMEMBER_SCANS = 1021;
// The pie alone, or with rings of the levels below: one radio group, in order.
inline constexpr int IDC_RINGS_1 = 1022;
inline constexpr int IDC_RINGS_2 = 1023;
inline constexpr int IDC_RINGS_3 = 1024;
inline constexpr int IDC_RINGS_4 = 1025;
inline constexpr int IDC_RINGS_5 = 1026;

// Results: one line each.
inline constexpr int IDC_BRANCH_LINE = 1000;
inline constexpr int IDC_USED_LINE = 1001;
inline constexpr int IDC_FREE_LINE = 1002;
inline constexpr int IDC_BRANCH_SIZE_LINE = 1003;
inline constexpr int IDC_CAPACITY_LINE = 1004;
inline constexpr int IDC_RESULTS_ICON = 128;
// Below them: what the figures are (on disk, incomplete, folders not read), and the list
// of folders that could not be read.
inline constexpr int IDC_NOTE_LINE = 1005;
inline constexpr int IDC_UNREADABLE_DETAILS = 1006;

const std::vector<DialogTemplate>& CommandDialogs();

}  // namespace res
