#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KeptTotals.h"

// A remembered scan's summary, kept beside its scan file so that a folder's history is drawn
// without reading the scans: the totals of the scanned folder and of its sub-folders down to
// a few levels, by both measures where the walk had both. A small text file:
//   tallymap summary 1
//   scanned<TAB>SECONDS-SINCE-1970
//   <DEPTH><TAB><BYTES><TAB><ON-DISK><TAB><FILES><TAB><PATH>
// one line a folder, depth 0 (the scanned folder, PATH empty) first, then each folder before
// its sub-folders. PATH is the names below the scanned folder joined by '/', with '%', the
// bytes below 0x20 and 0x7f written as %XX. A figure not known is "-".
namespace platform {

struct SummaryFolder {
    int depth = 0;
    std::string path;  // below the scanned folder, names joined by '/'; "" for itself
    std::optional<std::uint64_t> bytes, onDisk;
    std::uint64_t files = 0;
};

struct ScanSummary {
    std::int64_t scannedAt = 0;
    std::vector<SummaryFolder> folders;  // [0] the scanned folder
};

inline constexpr int kSummaryDepth = 2;

// From a whole scan's kept totals, down to depth levels below the root.
ScanSummary SummarizeKept(const KeptTotals& kept, int depth = kSummaryDepth);

// "NAME.json.zst" -> "NAME.summary"; any other name gets ".summary" added.
std::string SummaryPathFor(const std::string& scanPath);

// Written whole or not at all; false with reason when not.
bool WriteScanSummary(const std::string& path, const ScanSummary& summary, std::string& reason);
// Nothing, with reason (the line at fault), when the file is missing or not one of ours.
std::optional<ScanSummary> ReadScanSummary(const std::string& path, std::string& reason);

}  // namespace platform
