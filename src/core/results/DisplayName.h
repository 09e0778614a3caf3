#pragma once

#include <string>
#include <string_view>

// A folder name without lower-case letters shows lower-cased after its first character
// (MUSIC as Music); any other name shows as found. Bytes that are not ASCII letters
// stay as they are, so names that are not valid UTF-8 pass through unchanged. An empty
// name (a scan file may hold one) shows as kEmptyNameShown.
std::string DisplayName(std::string_view name);
inline constexpr std::string_view kEmptyNameShown = "(no name)";

// The name on one line: a tab, CR or LF in it becomes "?", so a line of tab-separated
// fields (the export file, the printout) keeps its shape.
std::string SingleLineName(std::string_view name);
