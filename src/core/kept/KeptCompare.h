#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KeptTotals.h"

// Two scans of one folder side by side: how much each folder below it grew or shrank.
namespace platform {

struct FolderChange {
    static constexpr std::size_t kTop = std::size_t(-1);
    // Where it lies: the index, among the changes CompareKept gave, of the folder holding it
    // (kTop for one right below the compared folder), and its own name as found. A path of
    // its own per folder would cost the square of the depth.
    std::size_t parent = kTop;
    std::string name;
    std::uint64_t then = 0;  // bytes below it in the earlier scan; 0 where it was not
    std::uint64_t now = 0;   // and in the later one
    bool inThen = false;
    bool inNow = false;

    // now - then, held within what a signed 64-bit count can say.
    std::int64_t Change() const;
};

// Every folder below thenRoot and nowRoot (the two themselves left out), matched by their
// names as found; sibling folders of one name are matched in listing order. A folder on one
// side only counts 0 on the other. A folder comes after the one holding it.
std::vector<FolderChange> CompareKept(const KeptTotals& then, std::uint32_t thenRoot,
                                      const KeptTotals& now, std::uint32_t nowRoot);

// The count changes that are largest in size, grown or shrunk, largest first, as indices
// into changes; equal ones in the order CompareKept gave them. Folders that did not change
// are left out, and so are those below a folder that is gone or new as a whole.
std::vector<std::size_t> LargestChanges(const std::vector<FolderChange>& changes,
                                        std::size_t count);

// The names of changes[at]'s folder below the compared folder, from the top down.
std::vector<std::string> NamesOf(const std::vector<FolderChange>& changes, std::size_t at);

// The folder at names below root, or KeptTotals::kNone. ordinals[i] says which of the
// siblings named names[i] is meant, 0 (the first in listing order) where it stops.
std::uint32_t FindBelow(const KeptTotals& kept, std::uint32_t root,
                        const std::vector<std::string>& names,
                        const std::vector<std::uint32_t>& ordinals = {});

// A native path ("/srv/data") resolved through its symbolic links where it exists here, as
// it is where not, without a trailing slash.
std::string ResolvedPath(const std::string& path);
// Its folder names from the root: "/srv/data" gives srv and data, "/" none.
std::vector<std::string> PathNames(const std::string& path);

}  // namespace platform
