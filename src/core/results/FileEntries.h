#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ScanResults.h"

// The branch's own files as entries of their own, in place of its one "..Files" entry.

// One file lying directly in the branch, sized by the measure of the results.
struct CFileItem {
    std::string strName;  // as found
    double dBytes = 0.0;
    std::int64_t nModified = 0;
};

// The most files shown one by one; the rest are one "..Other files" entry.
inline constexpr std::size_t kShownFilesMost = 256;
inline constexpr const char* kOtherFilesName = "..Other files";

// Whether the results list files one by one.
bool ShowsFiles(const CScanResults& results);

// The results with their "..Files" entry replaced by the files, largest first: the first
// kShownFilesMost, then the rest (and nUnlisted more known only by their sum) as one entry.
// Sorted and coloured again.
CScanResults WithFiles(const CScanResults& results, std::vector<CFileItem> files,
                       std::uint64_t nUnlisted, double dUnlistedBytes,
                       const COLORREF (&palette)[22]);
// The results with their one "..Files" entry back.
CScanResults WithoutFiles(const CScanResults& results, const COLORREF (&palette)[22]);
