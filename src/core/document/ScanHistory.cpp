/*
 * Gathers the remembered scans of a folder, or of the nearest one above it that has some, into a
 * list of summaries ordered by time. Summaries already on disk are loaded first; the scans without
 * one are then read in full, summarised and their summaries written, with progress asked before
 * each.
 */
#include "ScanHistory.h"

#include "formats/NcduJson.h"
#include "kept/KeptTotals.h"

#include <unistd.h>

#include <algorithm>

namespace {

std::vector<platform::RememberedScan> ScansOf(const std::vector<platform::RememberedScan>& all,
                                              const std::string& branchText)
{
    // Scans are matched by key, not by the branch's text, so both sides must come from the same
    // key function.
    const std::string key = platform::RememberedScanBranchKey(branchText);
    const auto self = static_cast<std::uint32_t>(::geteuid());
    std::vector<platform::RememberedScan> mine;
    for (const platform::RememberedScan& scan : all)
        if (scan.branchKey == key && scan.owner == self)
            mine.push_back(scan);
    // Listed newest first; a history reads oldest first.
    std::reverse(mine.begin(), mine.end());
    return mine;
}

}  // namespace

ScanHistory LoadScanHistory(const std::string& folder, const std::string& branchText,
                            const HistoryProgressFn& progress)
{
    ScanHistory history;
    const std::vector<platform::RememberedScan> all = platform::ListRememberedScans(folder);
    std::vector<platform::RememberedScan> scans;
    // The branch, then each folder above it up to its drive.
    for (std::string candidate = branchText;;) {
        // For "C:\home\me" the tries are "C:\home\me", "C:\home" and "C:"; with no backslash left,
        // the history returned is empty and so is its branch.
        scans = ScansOf(all, candidate);
        if (!scans.empty()) {
            history.branch = candidate;
            break;
        }
        const std::size_t cut = candidate.rfind('\\');
        if (cut == std::string::npos)
            return history;
        candidate.resize(cut);
    }
    // Set aside rather than read at once, so that progress can be told the total from its first
    // call.
    std::vector<std::size_t> unsummarised;
    for (std::size_t i = 0; i < scans.size(); ++i) {
        std::string reason;
        if (auto summary =
                platform::ReadScanSummary(platform::SummaryPathFor(scans[i].path), reason))
            history.points.push_back({scans[i], std::move(*summary)});
        else
            unsummarised.push_back(i);
    }
    for (std::size_t n = 0; n < unsummarised.size(); ++n) {
        // Stopping leaves the loop, not the function: the points so far still have to be sorted.
        if (progress && !progress(n, unsummarised.size()))
            break;
        const platform::RememberedScan& scan = scans[unsummarised[n]];
        platform::KeptTotals totals;
        formats::NcduScanInfo info;
        formats::NcduReadLimits limits;
        limits.keepFiles = false;  // totals alone: the faster read
        std::string error;
        if (!formats::ReadNcduExport(scan.path, {}, totals, info, error, limits)) {
            history.problems.push_back(scan.path + ": " + error);
            continue;
        }
        // Set before summarising, so that the summary is made from totals bearing the time the
        // listing gives.
        totals.scannedAt = scan.scannedAt;
        platform::ScanSummary summary = platform::SummarizeKept(totals);
        // Kept for the next time; a summary that cannot be written is still shown.
        std::string reason;
        platform::WriteScanSummary(platform::SummaryPathFor(scan.path), summary, reason);
        history.points.push_back({scan, std::move(summary)});
    }
    // Scans summarised just now were appended after the others, so the order by time has to be
    // made again; equal times keep their order.
    std::stable_sort(history.points.begin(), history.points.end(),
                     [](const HistoryPoint& a, const HistoryPoint& b) {
                         return a.scan.scannedAt < b.scan.scannedAt;
                     });
    return history;
}

std::string PathBelow(const ScanHistory& history, const std::string& branchText)
{
    // Only lengths are compared: history.branch must be branchText or a folder above it. With
    // "C:\home" and "C:\home\me\src", the 7 characters and the backslash are cut, giving "me/src".
    if (branchText.size() <= history.branch.size())
        return {};
    std::string below = branchText.substr(history.branch.size() + 1);
    std::replace(below.begin(), below.end(), '\\', '/');
    return below;
}
