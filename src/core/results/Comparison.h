#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ScanResults.h"
#include "kept/KeptTotals.h"

// The results shown beside an earlier scan of the same tree: what each entry grew or shrank
// since, one level at a time, from the earlier scan's kept totals and the results' own
// figures, with no walk.

// An earlier scan, read from its scan file.
struct CEarlierScan {
    std::string strFile;          // the scan file
    std::string strRoot;          // the folder it was made of, resolved ("/srv/data")
    std::int64_t nScannedAt = 0;  // seconds since the epoch; 0 when the file does not say
    platform::KeptTotals kept;    // folder 0 is strRoot
};

// What one entry of the results changed since the earlier scan.
struct CEntryChange {
    bool bKnown = false;  // the earlier scan speaks of it: a folder it holds, or "..Files"
    bool bNew = false;    // a folder the earlier scan lacks
    double dThen = 0.0;
    double dChange = 0.0;  // now minus then
};

// A folder of the earlier scan that the results lack.
struct CGoneEntry {
    std::string strName;  // as shown
    std::string strFoundName;
    double dBytes = 0.0;  // its size then
};

struct CLevelComparison {
    enum class State {
        Compared,
        NotHeld,       // the earlier scan holds no figures for the branch shown
        OtherMeasure,  // the results count otherwise than the earlier scan was read
    };
    State state = State::NotHeld;
    std::vector<CEntryChange> listChanges;  // one per entry of the results, in their order
    std::vector<CGoneEntry> listGone;       // in the earlier scan's listing order
    double dThen = 0.0;                     // the branch's totals
    double dNow = 0.0;

    bool Compared() const { return state == State::Compared; }
    double Change() const { return dNow - dThen; }
};

// The earlier scan's folder for a folder here, given by the names of its path from the root
// (as PathNames gives them) and, for its last names, which sibling of that name each is:
// ordinals[i] belongs to names[names.size() - ordinals.size() + i]. KeptTotals::kNone when
// the earlier scan is of a folder that neither is nor holds it, or when a folder on the way
// was not read whole then (unreadable, another file system); kNewFolder when the folder,
// or one above it, was not there then.
inline constexpr std::uint32_t kNewFolder = platform::KeptTotals::kNone - 1;
std::uint32_t FindEarlierFolder(const CEarlierScan& then, const std::vector<std::string>& names,
                                const std::vector<std::uint32_t>& ordinals = {});

// Each entry of now against the earlier scan's folder: folders matched by their names as
// found, siblings of one name in listing order. folder kNone: NotHeld; kNewFolder: all new.
CLevelComparison CompareLevel(const CEarlierScan& then, std::uint32_t folder,
                              const CScanResults& now);

// A change in the chosen unit with its sign: "+1,234", "-5K", "0".
std::string FormatChange(double dChange, int nUnits);
// What the Change column shows for an entry: the change, "new", or nothing when unknown.
std::string ChangeText(const CEntryChange& change, int nUnits);
inline constexpr const char* kGoneText = "gone";
// The same as a sentence says it: "+1,234 bytes since then", "new since then", or nothing.
std::string ChangeInWords(const CEntryChange& change, int nUnits);

// The date of the earlier scan as the window writes it: "2026-12-24 16:05", local time.
std::string ScanDate(std::int64_t nSeconds);
// What the status bar says of the branch shown: "Compared with the scan of DATE: +N since
// then", or why there is nothing to compare.
std::string ComparisonStatus(const CEarlierScan& then, const CLevelComparison& level,
                             const std::string& strBranch, int nUnits);

// The lines Save Comparison writes after the entries of the Save Results text: an empty
// line, the status line, then per entry its name, the change (or "new") and its size then,
// tab-separated, in the results' order, and each gone folder's name, "gone" and its size then.
// Lines end in CR LF, as the rest of the file.
std::string BuildComparisonText(const CScanResults& now, const CLevelComparison& level,
                                const std::string& strStatus, int nUnits);
