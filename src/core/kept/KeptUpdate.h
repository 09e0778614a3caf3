#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KeptTotals.h"
#include "fs/Remove.h"

namespace platform {

// The kept totals after a removal below their root, so that they show what a new scan would
// find: the removed path (drive and names as found) and every folder above it lose what was
// removed, folders removed whole leave the tree, folders that stay keep what is left. False
// when the path lies outside the kept tree (nothing changed).
bool SubtractRemoved(KeptTotals& kept, std::string_view drive,
                     const std::vector<std::string>& components, const RemoveOutcome& removed);

// Bytes and files by one measure.
struct Moved {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};
// The same totals after bytes and files were put at a path below their root (what Move to
// Trash moved, into a trash inside the kept tree): the deepest kept folder on the way and
// every folder above it gain them, and that folder is marked to be read again when shown.
// other is the same by the other measure; without it that measure is no longer true. False
// when the path lies outside the kept tree.
bool AddMoved(KeptTotals& kept, std::string_view drive, const std::vector<std::string>& components,
              std::uint64_t bytes, std::uint64_t files,
              const std::optional<Moved>& other = std::nullopt);

// The records of the kept totals that a removal at components and moves into the places at
// addedAt (each a path as AddMoved takes it) change, as they were: put back by Restore, an
// Undo gives the figures before them without a walk. Only what those steps touch is saved:
// the folders on the way to each place, the removed folder's siblings, the shared and
// largest files.
struct KeptSaved {
    std::vector<std::pair<std::uint32_t, KeptTotals::Folder>> folders;
    std::vector<KeptTotals::SharedFile> sharedFiles;
    KeptFiles files;
    bool bothMeasures = false;
    bool any = false;  // the kept totals held something of it
};
KeptSaved SaveBeforeRemoval(const KeptTotals& kept, std::string_view drive,
                            const std::vector<std::string>& components,
                            const std::vector<std::vector<std::string>>& addedAt);
void Restore(KeptTotals& kept, KeptSaved saved);

}  // namespace platform
