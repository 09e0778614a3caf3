#pragma once

#include <string>

// A scan file written again under another name: the same tree, compressed as the new name
// asks (".gz", ".zst") whatever the old one was.
namespace formats {

// Writes the scan file at from to to, all or nothing (platform::WholeFileWriter): on failure
// to is untouched, nothing is left behind, and error says why, naming the path at fault. The
// bytes go through unchanged when both are compressed alike, else decompressed and compressed
// again a buffer at a time. missingSource is set when from does not exist.
bool CopyScanFile(const std::string& from, const std::string& to, std::string& error,
                  bool* missingSource = nullptr);

}  // namespace formats
