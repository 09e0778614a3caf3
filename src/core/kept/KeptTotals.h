#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KeptFiles.h"
#include "fs/ScanOptions.h"

// Per-folder totals of one whole scan, kept so that a drill-down or a step back up inside
// the scanned tree needs no new walk. A compact array: one record per folder, names in one
// arena; nothing per file.
namespace platform {

class KeptTotals {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // No modification time known: no file, or a scan file that gives none.
    static constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

    struct Folder {
        std::uint32_t parent = kNone;      // kNone for the scanned root
        std::uint32_t firstChild = kNone;  // children in listing order
        std::uint32_t nextSibling = kNone;
        std::uint32_t nameOffset = 0;  // into the name arena; the name as found
        std::uint32_t nameLength = 0;
        std::uint32_t flags = 0;       // kUnreadable, kOtherFileSystem, kChanged
        std::uint64_t bytesBelow = 0;  // its own files and everything below
        std::uint64_t ownBytes = 0;    // the files lying directly in it
        std::uint64_t filesBelow = 0;  // file count, its own and below
        // The same three by the other measure (space on disk when the figures above are
        // byte sizes, and the other way round), so that a switch needs no new walk. On
        // disk a folder's own blocks count among its own.
        std::uint64_t otherBelow = 0;
        std::uint64_t otherOwn = 0;
        std::uint64_t otherFiles = 0;
        // The newest modification time of the files lying directly in it; the newest below
        // and the folders below are summed when asked for, so they cost nothing here.
        std::int64_t newestOwn = kNoTime;
    };
    static constexpr std::uint32_t kUnreadable = 1;
    static constexpr std::uint32_t kOtherFileSystem = 2;
    // Something was put in it since the scan (the trash, after Move to Trash): its totals
    // are true, its listing is not, so a showing of it reads the disk.
    static constexpr std::uint32_t kChanged = 4;
    // Some of its own files were not kept by name (KeptFiles): listing them reads the disk.
    static constexpr std::uint32_t kFilesDropped = 8;

    // The scanned root: its drive ("C:") and the folder names below it as found (a name may
    // hold a backslash, so the path form alone cannot say where one ends).
    std::string drive;
    std::vector<std::string> rootComponents;
    ScanOptions options;  // options.diskUsage: the measure of bytesBelow, ownBytes, filesBelow
    bool bothMeasures = false;   // the other* figures hold the other measure
    std::int64_t scannedAt = 0;  // seconds since the epoch

    std::vector<Folder> folders;  // folders[0] is the root
    std::string names;

    // Space on disk only: where the names of each file with several links lie. Such a file
    // counts once in every folder's total on disk that holds a name of it, so when two entries
    // of a folder hold one, the entries count it in the first of them alone. Sorted by file.
    struct SharedFile {
        std::uint32_t file = 0;    // the same for every name of one file
        std::uint32_t folder = 0;  // the folder a name lies in
        std::uint64_t bytes = 0;
    };
    std::vector<SharedFile> sharedFiles;

    // The largest files by name, with their folders' indices.
    KeptFiles files;

    std::string_view Name(std::uint32_t i) const
    {
        return std::string_view(names).substr(folders[i].nameOffset, folders[i].nameLength);
    }
    bool empty() const { return folders.empty(); }
    // The figures by the measure asked for: true when they are (turned round if need be).
    bool UseMeasure(bool diskUsage)
    {
        if (options.diskUsage == diskUsage)
            return true;
        if (!bothMeasures)
            return false;
        for (Folder& f : folders) {
            std::swap(f.bytesBelow, f.otherBelow);
            std::swap(f.ownBytes, f.otherOwn);
            std::swap(f.filesBelow, f.otherFiles);
        }
        options.diskUsage = diskUsage;
        return true;
    }
    void clear()
    {
        bothMeasures = false;
        folders.clear();
        names.clear();
        sharedFiles.clear();
        drive.clear();
        rootComponents.clear();
        files.clear();
    }
};

}  // namespace platform
