// --history: a folder's remembered scans as lines, for scripts and cron jobs.
#include "Headless.h"

#include "document/ScanHistory.h"
#include "document/TallymapDoc.h"
#include "kept/RememberedScans.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>

namespace headless {
namespace {

// The buffer starts as an empty string, so a time that localtime_r cannot convert comes back as an
// empty field, not as stray bytes. A date such as 2024-03-01 12:00:00 takes 19 characters of the
// 32.
std::string LocalTime(std::int64_t at)
{
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm local{};
    char text[32] = "";
    if (::localtime_r(&t, &local))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string Figure(const std::optional<std::uint64_t>& figure)
{
    return figure ? std::to_string(*figure) : "-";
}

// Both figures are unsigned, so the smaller is taken from the larger and the sign is written by
// hand: 700 after 1000 gives "-300", where a plain subtraction would wrap. No change gives "+0",
// and a bare "-" means that one of the two is unknown.
std::string Change(const std::optional<std::uint64_t>& now,
                   const std::optional<std::uint64_t>& before)
{
    if (!now || !before)
        return "-";
    if (*now >= *before)
        return "+" + std::to_string(*now - *before);
    return "-" + std::to_string(*before - *now);
}

// Matches the whole path exactly. The pointer leads into summary.folders, so the summary must
// outlive it and stay unchanged.
const platform::SummaryFolder* Find(const platform::ScanSummary& summary, const std::string& path)
{
    for (const platform::SummaryFolder& f : summary.folders)
        if (f.path == path)
            return &f;
    return nullptr;
}

}  // namespace

int RunHistory(const std::string& nativePath, int depth)
{
    const std::optional<platform::LocatedFolder> found = LocateOrSay(nativePath);
    if (!found)
        return kCannotUse;
    // The branch's text as the window names the scans it keeps.
    CTallymapDoc doc;
    doc.SetBranch(found->location);
    const std::string branch = doc.GetBranch();
    const ScanHistory history = LoadScanHistory(platform::RememberedScansFolder(), branch);
    for (const std::string& problem : history.problems)
        std::fprintf(stderr, "tallymap: %s\n", problem.c_str());
    const std::string below = PathBelow(history, branch);
    // The folder's own figures in each scan: a folder above it holds them only where its
    // summary reaches that far down.
    std::vector<std::pair<const HistoryPoint*, const platform::SummaryFolder*>> lines;
    // Scans whose summary does not hold the folder are dropped here. The pairs point into history,
    // which stays const until the function returns.
    for (const HistoryPoint& point : history.points)
        if (const platform::SummaryFolder* own = Find(point.summary, below))
            lines.emplace_back(&point, own);
    if (lines.empty()) {
        std::fprintf(stderr,
                     "tallymap: %s: no remembered scans of this folder (\"Keep a scan file of "
                     "every full scan\" keeps them)\n",
                     nativePath.c_str());
        return kCannotUse;
    }
    // Unset at first, so the first line's change is "-". A scan without a byte figure unsets it
    // again, and the line after it shows "-" too.
    std::optional<std::uint64_t> before;
    // Kept across the scans and keyed by full path: a sub-folder absent from one scan is compared
    // with the last scan that listed it.
    std::map<std::string, std::optional<std::uint64_t>> subBefore;
    for (const auto& [point, own] : lines) {
        const std::string when = LocalTime(point->scan.scannedAt);
        std::printf("%s\t%s\t%s\t%llu\t%s\n", when.c_str(), Figure(own->bytes).c_str(),
                    Figure(own->onDisk).c_str(), static_cast<unsigned long long>(own->files),
                    Change(own->bytes, before).c_str());
        before = own->bytes;
        if (depth < 1)
            continue;
        // By name, so that a script's diff of two runs lines up.
        std::map<std::string, const platform::SummaryFolder*> subs;
        // With below "a/b", the first 4 characters must be "a/b/", which keeps out the sibling
        // "a/bc"; "a/b/c" then gets the name "c" from position 4. The depth test drops deeper
        // folders such as "a/b/c/d".
        for (const platform::SummaryFolder& f : point->summary.folders)
            if (f.depth == own->depth + 1 &&
                (below.empty() || f.path.compare(0, below.size() + 1, below + "/") == 0))
                subs.emplace(below.empty() ? f.path : f.path.substr(below.size() + 1), &f);
        for (const auto& [name, sub] : subs) {
            const platform::SummaryFolder& f = *sub;
            // For "/" no second slash is added, so the path reads "/name".
            const std::string path = nativePath + (nativePath.ends_with('/') ? "" : "/") + name;
            const auto it = subBefore.find(path);
            std::printf("%s\t%s\t%s\t%s\t%llu\t%s\n", path.c_str(), when.c_str(),
                        Figure(f.bytes).c_str(), Figure(f.onDisk).c_str(),
                        static_cast<unsigned long long>(f.files),
                        Change(f.bytes, it == subBefore.end() ? std::nullopt : it->second).c_str());
            subBefore[path] = f.bytes;
        }
    }
    // Stdout may still hold lines in its buffer; when this flush cannot write them, the status
    // says so.
    return std::fflush(stdout) == 0 ? kOk : kCannotUse;
}

}  // namespace headless
