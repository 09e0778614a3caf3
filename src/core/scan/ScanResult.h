#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a scan found: apart from the engine, for the writers that finish with it.
namespace platform {

// Figures by the measure the options ask for; the other* ones by the other measure (space
// on disk for byte sizes, and the other way round), so that a switch needs no new walk.
struct ScanResult {
    std::vector<std::uint64_t> entryBytes;  // same index as the request's entries
    std::vector<std::uint64_t> entryFiles;
    std::uint64_t looseBytes = 0;  // the files lying directly in the branch
    std::uint64_t looseFiles = 0;
    std::uint64_t branchBytes = 0;  // all of the above
    std::uint64_t files = 0;
    std::vector<std::uint64_t> otherEntryBytes;
    std::vector<std::uint64_t> otherEntryFiles;
    std::uint64_t otherLooseBytes = 0;
    std::uint64_t otherBranchBytes = 0;
    std::uint64_t otherFiles = 0;
    std::uint64_t folders = 0;                 // folders visited below the branch
    std::uint64_t unreadable = 0;              // folders that could not be opened or read
    std::vector<std::string> unreadablePaths;  // the first UnreadableList::kPathsKept
    bool stopped = false;
    bool outOfDescriptors = false;  // stopped: a folder could not be opened for want of them
    bool kept = false;              // the kept totals were made
    int walkers = 1;
};

}  // namespace platform
