#pragma once

#include <string>
#include <string_view>

#include "results/ScanResults.h"

// The Save Results file: the summary lines (size of branch, free, used, capacity, branch),
// an empty line, then one line per entry in the document's order: its name, a tab and its
// size in the chosen unit; after a stopped scan one more line says the figures are
// incomplete. Every line ends in CR LF. Names, the branch's included, pass through
// SingleLineName, so each line keeps its fields.
std::string BuildExportText(const CScanResults& results, int nUnits);

// Writes text to strPath whole or not at all (platform::WriteWholeFile): on failure
// strPath is untouched, nothing is left behind, and strReason says why, in a text the
// window can show.
bool WriteExportFile(const std::string& strPath, std::string_view text, std::string& strReason);
