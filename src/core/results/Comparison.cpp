/*
 * Compares one folder of the scan shown now with the same folder in an earlier, kept scan, and
 * puts the result into words. FindEarlierFolder turns a path into an index in the kept scan, or
 * into kNone or kNewFolder. CompareLevel takes that value and fills a CLevelComparison, whose
 * listChanges runs parallel to the current entries and whose listGone holds the folders no longer
 * there. The remaining functions only format that result, and rely on its state to tell whether
 * there are figures at all.
 */
#include "Comparison.h"

#include "DisplayName.h"
#include "kept/KeptCompare.h"
#include "kept/KeptLookup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <map>
#include <string_view>
#include <utility>

namespace {

constexpr std::uint32_t kNone = platform::KeptTotals::kNone;

// The magnitude must come without a sign, so callers pass the formatted absolute value. A change
// of zero gets no sign.
std::string Signed(double d, const std::string& magnitude)
{
    return d > 0.0 ? "+" + magnitude : d < 0.0 ? "-" + magnitude : magnitude;
}

std::string TheScanOf(const CEarlierScan& then)
{
    return then.nScannedAt != 0 ? "the scan of " + ScanDate(then.nScannedAt)
                                : "the scan in " + then.strFile;
}

std::string Capitalised(std::string text)
{
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace

std::uint32_t FindEarlierFolder(const CEarlierScan& then, const std::vector<std::string>& names,
                                const std::vector<std::uint32_t>& ordinals)
{
    const std::vector<std::string> root = platform::PathNames(then.strRoot);
    if (then.kept.empty() || names.size() < root.size() ||
        !std::equal(root.begin(), root.end(), names.begin()))
        return kNone;
    // The ordinals belong to the last names; the names above them are each the only one.
    const std::size_t first = names.size() - std::min(ordinals.size(), names.size());
    // Index 0 is the root of the kept scan, which is also the answer when the names are just that
    // root.
    std::uint32_t at = 0;
    for (std::size_t i = root.size(); i < names.size(); ++i) {
        const std::uint32_t ordinal = i >= first ? ordinals[i - first] : 0;
        const std::uint32_t below = platform::FindBelow(then.kept, at, {names[i]}, {ordinal});
        if (below == kNone) {
            // Not there then, unless the earlier scan could not look inside.
            constexpr std::uint32_t kNotSeen =
                platform::KeptTotals::kUnreadable | platform::KeptTotals::kOtherFileSystem;
            return (then.kept.folders[at].flags & kNotSeen) ? kNone : kNewFolder;
        }
        at = below;
    }
    return at;
}

CLevelComparison CompareLevel(const CEarlierScan& then, std::uint32_t folder,
                              const CScanResults& now)
{
    CLevelComparison level;
    level.listChanges.resize(now.EntryCount());
    level.dNow = now.m_dBranchBytes;
    // kNewFolder is no index but has to pass, since a new folder can still be compared, with
    // nothing. Any other value past the end leaves the state as it was constructed.
    if (folder != kNewFolder && folder >= then.kept.folders.size())
        return level;
    // Disk usage and file sizes differ even for an unchanged folder, so their difference would not
    // be a change.
    if (then.kept.options.diskUsage != now.m_bDiskUsage) {
        level.state = CLevelComparison::State::OtherMeasure;
        return level;
    }
    level.state = CLevelComparison::State::Compared;
    // A folder new since: nothing in it was there, and ListKeptFolder lists nothing for it.
    const platform::KeptListing listing = platform::ListKeptFolder(then.kept, folder);
    level.dThen = double(listing.bytesBelow);
    // Matched by name as found and by which sibling of that name each is.
    std::map<std::pair<std::string_view, std::uint32_t>, std::size_t> byName;
    // The index is stored, not the child, because it also leads to the child's flag in matched.
    for (std::size_t i = 0; i < listing.children.size(); ++i)
        byName.emplace(std::pair{listing.children[i].name, listing.children[i].ordinal}, i);
    std::vector<bool> matched(listing.children.size(), false);
    for (std::size_t i = 0; i < now.EntryCount(); ++i) {
        const CEntry& entry = now.m_listEntries[i];
        CEntryChange& change = level.listChanges[i];
        // All loose files count as one entry, set against the bytes of the files directly in the
        // folder then. Entries of any kind but this and Folder stay unknown and get no figures.
        if (entry.kind == EntryKind::LooseFiles) {
            change.bKnown = true;
            change.dThen = double(listing.ownBytes);
        } else if (entry.kind == EntryKind::Folder) {
            change.bKnown = true;
            const auto it = byName.find({entry.strFoundName, entry.ordinal});
            if (it == byName.end()) {
                change.bNew = true;
            } else {
                matched[it->second] = true;
                change.dThen = double(listing.children[it->second].bytes);
            }
        }
        if (change.bKnown)
            change.dChange = entry.dBytes - change.dThen;
    }
    // What no current folder claimed has gone. Since the match is by name, a renamed folder shows
    // up twice: new under its present name and gone under its old one.
    for (std::size_t i = 0; i < listing.children.size(); ++i)
        if (!matched[i])
            level.listGone.push_back(CGoneEntry{DisplayName(listing.children[i].name),
                                                std::string(listing.children[i].name),
                                                double(listing.children[i].bytes)});
    return level;
}

std::string FormatChange(double dChange, int nUnits)
{
    return Signed(dChange, FormatSize(std::fabs(dChange), nUnits));
}

std::string ChangeText(const CEntryChange& change, int nUnits)
{
    if (!change.bKnown)
        return {};
    return change.bNew ? std::string("new") : FormatChange(change.dChange, nUnits);
}

std::string ChangeInWords(const CEntryChange& change, int nUnits)
{
    if (!change.bKnown)
        return {};
    if (change.bNew)
        return "new since then";
    return Signed(change.dChange, FormatSizeInWords(std::fabs(change.dChange), nUnits)) +
           " since then";
}

std::string ScanDate(std::int64_t nSeconds)
{
    char when[64] = "";
    const std::time_t t = std::time_t(nSeconds);
    // The time is given in the local time zone. If it cannot be converted, when is still empty and
    // so is the result.
    std::tm local{};
    if (::localtime_r(&t, &local))
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    return when;
}

std::string ComparisonStatus(const CEarlierScan& then, const CLevelComparison& level,
                             const std::string& strBranch, int nUnits)
{
    switch (level.state) {
    case CLevelComparison::State::Compared:
        // The level as a whole is dressed up as one known entry that is not new, so that
        // ChangeInWords can word its total too.
        return "Compared with " + TheScanOf(then) + ": " +
               ChangeInWords(CEntryChange{true, false, level.dThen, level.Change()}, nUnits);
    case CLevelComparison::State::OtherMeasure:
        return Capitalised(TheScanOf(then)) +
               " was read by another measure than the figures shown: choose Compare With... "
               "again";
    case CLevelComparison::State::NotHeld:
        break;
    }
    return Capitalised(TheScanOf(then)) + " holds no figures for " + strBranch;
}

// Gives lines with tabs between the columns: name, change, size then. For a gone folder, kGoneText
// stands in the place of the change. Without a comparison the status line is all there is.
std::string BuildComparisonText(const CScanResults& now, const CLevelComparison& level,
                                const std::string& strStatus, int nUnits)
{
    std::string text = "\r\n" + SingleLineName(strStatus) + "\r\n";
    if (!level.Compared())
        return text;
    // Bounded by both lists, so that a level made for another number of entries is not read past
    // its end.
    for (std::size_t i = 0; i < now.EntryCount() && i < level.listChanges.size(); ++i) {
        const CEntryChange& change = level.listChanges[i];
        if (change.bKnown)
            text += SingleLineName(now.m_listEntries[i].strName) + "\t" +
                    ChangeText(change, nUnits) + "\t" + FormatSize(change.dThen, nUnits) + "\r\n";
    }
    for (const CGoneEntry& gone : level.listGone)
        text += SingleLineName(gone.strName) + "\t" + kGoneText + "\t" +
                FormatSize(gone.dBytes, nUnits) + "\r\n";
    return text;
}
