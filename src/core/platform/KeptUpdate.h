#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "KeptTotals.h"
#include "Remove.h"

namespace platform {

// The kept totals after a removal below their root, so that they show what a new scan would
// find: the removed path (drive and names as found) and every folder above it lose what was
// removed, folders removed whole leave the tree, folders that stay keep what is left. False
// when the path lies outside the kept tree (nothing changed).
bool SubtractRemoved(KeptTotals& kept, std::string_view drive,
                     const std::vector<std::string>& components, const RemoveOutcome& removed);

// The same totals after bytes and files were put at a path below their root (what Move to
// Trash moved, into a trash inside the kept tree): the deepest kept folder on the way and
// every folder above it gain them, and that folder is marked to be read again when shown.
// False when the path lies outside the kept tree.
bool AddMoved(KeptTotals& kept, std::string_view drive, const std::vector<std::string>& components,
              std::uint64_t bytes, std::uint64_t files);

}  // namespace platform
