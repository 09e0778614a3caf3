#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The scan files the program keeps of finished scans, one folder of them, named by branch and
// time: "BRANCH@YYYYMMDDTHHMMSSZ.json.zst" (zstd-compressed, time in UTC). BRANCH is the
// branch's text ("C:\home\me") with '%', '/', '\', '@', '~', the bytes below 0x20 and 0x7f,
// and those FAT, exFAT and NTFS refuse (':', '"', '*', '<', '>', '?', '|') written as %XX. A
// BRANCH of more than kMaxBranchInName bytes is cut there (never inside an escape) and ends in
// "~" and 16 hex digits of a hash of the whole text, so that every branch has a name of its
// own within the file system's limit. Only files of exactly this form are ours, or of the
// earlier one that left the refused bytes plain ("C:%5Chome%5Cme@..."): anything else in the
// folder is left alone.
namespace platform {

struct RememberedScan {
    std::string path;  // folder + "/" + the file's name
    // The branch's text; a cut one (see above) ends in "..." and is unique only with its hash,
    // which BranchKey keeps.
    std::string branch;
    std::int64_t scannedAt;  // seconds since 1970-01-01 UTC
    std::uint64_t fileBytes;
    // The name's BRANCH part as written today (an earlier form's too): equal exactly for the
    // same branch.
    std::string branchKey{};
    std::uint32_t owner = 0;  // the file's user id
    std::uint64_t device = 0, inode = 0;
};

inline constexpr std::size_t kMaxBranchInName = 180;
inline constexpr int kDefaultRememberedScans = 10;

// $XDG_STATE_HOME/Tallymap/scans, default ~/.local/state/Tallymap/scans (a relative
// XDG_STATE_HOME is ignored, as the base directory rules say).
std::string RememberedScansFolder();
// Tests and the benchmark: use folder in place of the above; empty restores it.
void UseRememberedScansFolder(std::string folder);

// The file name for a scan of branch made at scannedAt.
std::string RememberedScanName(std::string_view branch, std::int64_t scannedAt);
// The name's BRANCH part for branch, as RememberedScan::branchKey holds it.
std::string RememberedScanBranchKey(std::string_view branch);

// Our files in folder (regular files, not links), newest first; empty when the folder is
// missing or unreadable.
std::vector<RememberedScan> ListRememberedScans(const std::string& folder);

// Makes folder and the folders above it that are missing, private to the user (0700).
// False, with reason the system's error text and the path, when it cannot.
bool MakeRememberedScansFolder(const std::string& folder, std::string& reason);

// Removes branch's oldest files in folder past the newest keep; nothing but our own files of
// that branch, owned by this user, and none that is one of spared (by its device and inode,
// whatever the path names it: a file being read, or named on the command line). False, with
// reason, when one could not be removed (the others still go).
bool PruneRememberedScans(const std::string& folder, std::string_view branch, int keep,
                          std::string& reason, const std::vector<std::string>& spared = {});

}  // namespace platform
