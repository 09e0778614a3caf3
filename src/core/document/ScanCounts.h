#pragma once

#include <chrono>
#include <cstdint>

// What the progress box shows of a running scan: folders summed, files and bytes added so
// far, and the time since the scan started.
struct ScanCounts {
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    double bytes = 0.0;
    std::chrono::milliseconds elapsed{0};

    friend bool operator==(const ScanCounts&, const ScanCounts&) = default;
};
