#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BranchPath.h"

namespace platform {

// One file of a folder's listing, with both measures.
struct ListedFile {
    std::string name;  // as found
    std::uint64_t bytes = 0;
    std::uint64_t diskBytes = 0;
    std::int64_t modified = 0;
};

// The files lying directly in a folder (every entry that is not a directory, as the walk
// counts them), read in one listing; nothing when the folder cannot be opened. Follows no
// symbolic link on the way or in the folder.
std::optional<std::vector<ListedFile>> ListFolderFiles(const BranchPath& folder);

}  // namespace platform
