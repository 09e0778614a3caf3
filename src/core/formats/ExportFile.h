#pragma once

#include <string>
#include <string_view>

#include "document/TallymapDoc.h"

// The Save Results file: the summary lines (size of branch, free, used, capacity, branch),
// an empty line, then one line per entry in the document's order: its name, a tab and its
// size in the chosen unit; after a stopped scan one more line says the figures are
// incomplete. Every line ends in CR LF. A line break or tab inside a name
// becomes "?", so each entry keeps to one line of two fields.
std::string BuildExportText(const CScanResults& results, int nUnits);
inline std::string BuildExportText(const CTallymapDoc& doc)
{
    return BuildExportText(doc.Results(), doc.Options().m_nUnits);
}

// Writes text to strPath whole or not at all: into a new file beside it, flushed to disk
// and renamed over strPath only when complete. On failure strPath is untouched, nothing is
// left behind, and strReason says why (the system's error text). A symbolic link is
// written through; an existing file keeps its permissions.
bool WriteExportFile(const std::string& strPath, std::string_view text, std::string& strReason);
