#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BranchPath.h"
#include "ScanOptions.h"

// Removing a file or a folder with everything in it, for good. The walk goes one name at a
// time relative to the folder before: it follows no symbolic link (a link goes as a link,
// its target stays), never enters another file system (a mount point stays, and is named),
// and goes on past what it cannot remove, naming each with the system's reason.
namespace platform {

struct RemoveFailure {
    std::string path;    // in the program's form: "C:\a\b"
    std::string reason;  // the system's words
};

// What a removal (or a measure of one) came to, counted as a scan with the same options
// counts: byte sizes of every name, or space on disk with a file of several links once.
struct RemoveOutcome {
    bool gone = false;        // the path itself is removed
    std::uint64_t bytes = 0;  // what the scan's figures lose
    std::uint64_t files = 0;  // files (non-folders) they lose
    // What the disk got back, by the same measure: files whose last name went, including
    // those of folders the scan leaves out (names beginning with '.' under the literal rule).
    std::uint64_t freedBytes = 0;
    // Names removed whose file lives on under a name elsewhere: they freed nothing.
    std::uint64_t linkedFiles = 0;
    std::uint64_t linkedBytes = 0;

    // What could not be removed, at most kMaxFailures of them; failureCount counts all.
    std::vector<RemoveFailure> failures;
    std::uint64_t failureCount = 0;
    std::vector<std::string> mountPoints;  // folders of another file system, left alone

    // Each folder below the path that is still there, by its names below the path (the path
    // itself has none), with what was removed in it and below it.
    struct Left {
        std::vector<std::string> names;
        std::uint64_t bytesBelow = 0;
        std::uint64_t filesBelow = 0;
        std::uint64_t ownBytes = 0;
        std::uint64_t ownFiles = 0;
    };
    std::vector<Left> left;  // deepest first

    static constexpr std::size_t kMaxFailures = 100;
};

// Removes the file, link or folder at path (never a drive's own folder). Folders whose
// names the scan leaves out (options.skipDotFolders) go too, but count only as freed.
RemoveOutcome RemovePath(const BranchPath& path, const ScanOptions& options);

// The same walk without removing anything: what RemovePath would take if nothing failed
// (bytes, files, freedBytes and linkedFiles as it would count them; gone is true).
RemoveOutcome MeasurePath(const BranchPath& path, const ScanOptions& options);

}  // namespace platform
