#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kept/RememberedScans.h"
#include "kept/ScanSummary.h"

// A folder's history: its remembered scans, oldest first, each with its summary. A scan kept
// before summaries were written is summarised once, from its scan file, and its summary
// written beside it for the next time.
struct HistoryPoint {
    platform::RememberedScan scan;
    platform::ScanSummary summary;
};

struct ScanHistory {
    std::string branch;  // the folder the scans are of: the one asked for, or one above it
    std::vector<HistoryPoint> points;  // oldest first
    // Scans that could not be summarised (a damaged file), each with the reason; left out.
    std::vector<std::string> problems;
};

// Called before each scan file that has to be read: how many are done, of how many; false
// stops, and what was summarised so far is what comes back.
using HistoryProgressFn = std::function<bool(std::size_t done, std::size_t total)>;

// The remembered scans in folder of branchText (the program's form: "C:\home\me"), or,
// when it has none, of the nearest folder above it that has some. Only this user's files.
ScanHistory LoadScanHistory(const std::string& folder, const std::string& branchText,
                            const HistoryProgressFn& progress = {});

// The names below history.branch that lead to branchText ("" when it is the branch itself).
std::string PathBelow(const ScanHistory& history, const std::string& branchText);
