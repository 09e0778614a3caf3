#pragma once

// The export walk: the scan engine's walk of a tree written as a scan file as it goes.
#include "formats/NcduJson.h"
#include "fs/ScanOptions.h"
#include "scan/OrderedOutput.h"

#include <string>

// Writes the export of the whole tree below the native folder root to filePath, all or
// nothing (platform::WholeFileWriter); "-" writes to standard output as the walk goes, and so
// is a pipe or a device written that filePath names (SpecialTarget::Stream). The
// walk is the scan engine's, with its Threads walkers: depth first without recursion, relative to
// each parent's descriptor, no symbolic link followed, no other file system entered (its mount
// point is written as excluded "othfs"), no more descriptors open at any number of walkers than one
// walk holds (FolderWalker::kMaxOpenFolders); skipDotFolders leaves out folders whose names begin
// with '.'. Sizes are st_size ("asize") and st_blocks x 512 ("dsize"), both written, so the file
// serves either measure. A folder's files come first, as listed, then its sub-folders, as listed:
// the file is the same byte for byte at any number of walkers (the timestamp aside). progress is
// called, on the calling thread, after each folder's record has been written, in file order;
// returning false stops the export, which then fails ("Cancelled") and leaves nothing. error names
// the path at fault. outputBudget bounds the bytes of finished folders held for their turn
// (platform::OrderedOutput). ownFilesOnly writes the root with its files alone, none of its
// sub-folders.
bool WriteNcduExport(const std::string& filePath, const std::string& root,
                     const platform::ScanOptions& options, std::string& error,
                     const formats::NcduProgressFn& progress = {},
                     formats::NcduExportCounts* counts = nullptr,
                     std::size_t outputBudget = platform::OrderedOutput::kDefaultBudget,
                     bool ownFilesOnly = false);
