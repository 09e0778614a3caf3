#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ScanOptions.h"

// Per-folder totals of one whole scan, kept so that a drill-down or a step back up inside
// the scanned tree needs no new walk. A compact array: one record per folder, names in one
// arena; nothing per file.
namespace platform {

class KeptTotals {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    struct Folder {
        std::uint32_t parent = kNone;       // kNone for the scanned root
        std::uint32_t firstChild = kNone;   // children in listing order
        std::uint32_t nextSibling = kNone;
        std::uint32_t nameOffset = 0;       // into the name arena; the name as found
        std::uint32_t nameLength = 0;
        std::uint32_t flags = 0;            // kUnreadable, kOtherFileSystem
        std::uint64_t bytesBelow = 0;       // its own files and everything below
        std::uint64_t ownBytes = 0;         // the files lying directly in it
        std::uint64_t filesBelow = 0;       // file count, its own and below
    };
    static constexpr std::uint32_t kUnreadable = 1;
    static constexpr std::uint32_t kOtherFileSystem = 2;

    // The scanned root: its drive ("C:") and the folder names below it as found (a name may
    // hold a backslash, so the path form alone cannot say where one ends).
    std::string drive;
    std::vector<std::string> rootComponents;
    ScanOptions options;
    std::int64_t scannedAt = 0;  // seconds since the epoch

    std::vector<Folder> folders;  // folders[0] is the root
    std::string names;

    std::string_view Name(std::uint32_t i) const
    {
        return std::string_view(names).substr(folders[i].nameOffset, folders[i].nameLength);
    }
    bool empty() const { return folders.empty(); }
    void clear()
    {
        folders.clear();
        names.clear();
        drive.clear();
        rootComponents.clear();
    }
};

} // namespace platform
