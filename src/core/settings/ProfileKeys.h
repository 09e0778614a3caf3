#pragma once

#include "Profile.h"

// Every key of the profile the program reads or writes, in one table.
namespace platform::keys {

struct IntKey {
    const char* section;
    const char* key;
    int nDefault;
    int lowest;  // a value outside [lowest, highest] reads as nDefault
    int highest;
};
struct StringKey {
    const char* section;
    const char* key;
    const char* strDefault;
};

inline constexpr int kAny = 0x7FFFFFFF;

// [Option]: the Settings dialog's choices.
inline constexpr IntKey kNum{"Option", "Num", 0, 0, 3};
inline constexpr IntKey kSound{"Option", "Sound", 1, 0, 1};
inline constexpr IntKey kShowUnused{"Option", "ShowUnused", 0, 0, 1};
inline constexpr IntKey kShowUnusedBlack{"Option", "ShowUnusedBlack", 0, 0, 1};
// What a scan counts, and with how many walkers (0: one per processor).
inline constexpr IntKey kSkipDotFolders{"Option", "SkipDotFolders", 0, 0, 1};
inline constexpr IntKey kDiskUsage{"Option", "DiskUsage", 0, 0, 1};
inline constexpr IntKey kThreads{"Option", "Threads", 0, 0, 256};
// A scan of more folders than this keeps no per-folder totals for drill-down.
inline constexpr IntKey kKeepFolders{"Option", "KeepFolders", 4000000, 0, 0x7FFFFFFF};
// Every full walk keeps its scan file (platform/RememberedScans.h), this many per branch.
inline constexpr IntKey kRememberScans{"Option", "RememberScans", 0, 0, 1};
inline constexpr IntKey kRememberedScans{"Option", "RememberedScans", 10, 1, 100000};
// The branch's own files shown one by one in place of "..Files" (Show Files).
inline constexpr IntKey kShowFiles{"Option", "ShowFiles", 0, 0, 1};
// The levels the pie shows at once: 1 the pie alone, up to 5 (four rings around it).
inline constexpr IntKey kRings{"Option", "Rings", 1, 1, 5};
// The size list's columns beyond swatch, name and size, as CResultsModel::Extra bits.
inline constexpr IntKey kListColumns{"Option", "ListColumns", 0, 0, 31};

// [Screen]: the window's placement and its panes' and columns' widths, checked against the
// screen by their readers.
inline constexpr IntKey kScreenX{"Screen", "x", 0, -kAny, kAny};
inline constexpr IntKey kScreenY{"Screen", "y", 0, -kAny, kAny};
inline constexpr IntKey kScreenCx{"Screen", "cx", 0, -kAny, kAny};
inline constexpr IntKey kScreenCy{"Screen", "cy", 0, -kAny, kAny};
inline constexpr IntKey kPaneTree{"Screen", "tree", 0, -kAny, kAny};
inline constexpr IntKey kPaneGrid{"Screen", "grid", 0, -kAny, kAny};
inline constexpr IntKey kColumnColor{"Screen", "color", 0, -kAny, kAny};
inline constexpr IntKey kColumnName{"Screen", "name", 0, -kAny, kAny};
inline constexpr IntKey kColumnSize{"Screen", "size", 0, -kAny, kAny};
// The scale the placement was saved at, in percent (device pixels per logical pixel); 0 for
// unknown, when the placement is taken as it is.
inline constexpr IntKey kScreenScale{"Screen", "scale", 0, 0, 10000};

// [Xport]: the last export file.
inline constexpr StringKey kExportName{"Xport", "Name", "results.txt"};
// The folder of the last scan file opened, where Open Scan File starts.
inline constexpr StringKey kScanFolder{"Xport", "ScanFolder", ""};
// The last file Save Scan File wrote.
inline constexpr StringKey kSaveScanName{"Xport", "ScanName", "scan.json"};

// [Drives]: letters pinned to folders; keys "A".."Z" and "A_type".."Z_type".
inline constexpr const char* kDrivesSection = "Drives";

inline int Read(const IntKey& k)
{
    const int n = GetProfileInt(k.section, k.key, k.nDefault);
    return n >= k.lowest && n <= k.highest ? n : k.nDefault;
}
inline bool Write(const IntKey& k, int nValue) { return WriteProfileInt(k.section, k.key, nValue); }
inline std::string Read(const StringKey& k)
{
    return GetProfileString(k.section, k.key, k.strDefault);
}
inline bool Write(const StringKey& k, std::string_view value)
{
    return WriteProfileString(k.section, k.key, value);
}

}  // namespace platform::keys
