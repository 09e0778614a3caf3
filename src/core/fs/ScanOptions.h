#pragma once

// What a walk counts and how. The window, the headless commands and the file formats all
// scan with one of these, read from the profile's [Option] section.
namespace platform {

struct ScanOptions {
    // The literal rule: names beginning with '.' are not folders to take.
    bool skipDotFolders = false;
    // Space on disk (st_blocks x 512, a file with several links once per scan) instead of
    // byte sizes of every name.
    bool diskUsage = false;
    // Walker threads: 0 one per online CPU (capped), 1 the single walk in progress order.
    int threads = 0;
    // Where a window shows the walk, one walker hands on every folder's path as it is read;
    // without one (the commands without a window) it hands one on now and then, when the
    // last has been taken.
    bool progressEachFolder = true;

    bool operator==(const ScanOptions&) const = default;
    bool SameMeasure(const ScanOptions& o) const
    {
        return skipDotFolders == o.skipDotFolders && diskUsage == o.diskUsage;
    }
};

}  // namespace platform
