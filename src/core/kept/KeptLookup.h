#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KeptTotals.h"

// Reading a branch out of kept totals: what a scan of it would find, without a walk.
namespace platform {

// The kept folder at drive ("C:") and the folder names below it as found, or
// KeptTotals::kNone when it lies outside the kept tree, or when a walk could find other
// figures there than the kept ones (the folder could not be read, or is on another file
// system, whose folders the kept tree counts as empty; or something was put in it since).
// Sibling folders may share a name (a scan file can say so): ordinals[i] says which of the
// siblings named components[i] below the kept root is meant, 0 for the first in listing
// order, as KeptChild::ordinal gives it; where ordinals stops, the first is meant.
std::uint32_t FindKeptFolder(const KeptTotals& kept, std::string_view drive,
                             const std::vector<std::string>& components,
                             const std::vector<std::uint32_t>& ordinals = {});
// The same lookup whatever the folder's flags: for totals that are all there is (a scan
// file), where no walk could give other figures.
std::uint32_t FindKeptPath(const KeptTotals& kept, std::string_view drive,
                           const std::vector<std::string>& components,
                           const std::vector<std::uint32_t>& ordinals = {});

// What lies below a kept folder beyond its sizes, summed over its tree when asked for.
struct KeptBelow {
    std::uint64_t files = 0;    // every name of a file, as a byte-size total counts them
    std::uint64_t folders = 0;  // its sub-folders at every depth
    std::int64_t newest = KeptTotals::kNoTime;  // the newest modification time of its files
};
KeptBelow SumKeptBelow(const KeptTotals& kept, std::uint32_t folder);

struct KeptChild {
    std::uint32_t folder = KeptTotals::kNone;
    std::string_view name;      // as found; valid while the kept totals are
    std::uint32_t ordinal = 0;  // which of the siblings of this name it is, 0 for the first
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    std::uint64_t otherBytes = 0;  // by the other measure, when the totals hold both
    KeptBelow below;
};

struct KeptListing {
    std::vector<KeptChild> children;  // the folder's sub-folders, in listing order
    std::uint64_t ownBytes = 0;       // the files lying directly in it ("..Files")
    std::uint64_t ownFiles = 0;
    std::uint64_t bytesBelow = 0;  // the branch's total
    std::uint64_t filesBelow = 0;
    std::uint64_t otherOwnBytes = 0;  // the same two by the other measure
    std::uint64_t otherBytesBelow = 0;
    std::uint64_t ownNames = 0;  // the names of files lying directly in it, each counted
    std::int64_t ownNewest = KeptTotals::kNoTime;
};

// The entries a scan of that folder would make and the sizes it would give them, with the
// same measure: each file with several links counted once, in the first entry holding it.
KeptListing ListKeptFolder(const KeptTotals& kept, std::uint32_t folder);

}  // namespace platform
