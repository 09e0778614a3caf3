#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fixture {

// Every entry of a scan file, one line each: its path below the top folder ("." for the top
// folder itself, whose name is its scanned path and is left out), then its fields as read (the
// device as it holds for the entry, whether written or taken from its folder), sorted: two
// scans of one tree give the same lines whatever order they list it in. Nothing when the file
// cannot be read.
std::optional<std::vector<std::string>> ScanFileEntries(const std::string& file);

}  // namespace fixture
