#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/BranchPath.h"
#include "kept/KeptTotals.h"
#include "results/FileEntries.h"
#include "scan/ScanEngine.h"

class CTallymapDoc;

// Show Files and Largest Files of the branch the document shows: from the files the last
// scan (or the branch's scan file) kept, or read afresh from the disk.
class CBranchFiles {
public:
    explicit CBranchFiles(CTallymapDoc& doc) : m_doc(doc) {}

    // Show Files: the files lying directly in the branch shown, as entries of their own.
    struct Listing {
        bool bKnown = false;  // all there is to know; else they are to be read from the disk
        std::vector<CFileItem> files;
        std::uint64_t nUnlisted = 0;  // known only by count and sum (a scan file's)
        double dUnlistedBytes = 0.0;
    };
    // From the files the last scan (or the branch's scan file) kept.
    Listing KeptBranchFiles() const;
    // From one listing of the folder on the disk, by the measure given; nothing when it
    // cannot be read. Any thread.
    static std::optional<Listing> ReadBranchFiles(const platform::BranchPath& branch,
                                                  bool bDiskUsage);
    // The results shown list those files in place of "..Files", or show "..Files" again.
    void ShowFilesInResults(const Listing& files);
    void HideFilesInResults();

    // Largest Files: the largest files anywhere below the branch shown.
    static constexpr std::size_t kLargestFilesCount = 100;
    struct LargeFile {
        platform::BranchPath path;  // the file itself
        std::string strName;        // as found
        std::string strFolder;      // the folder it lies in, as the results write paths
        double dBytes = 0.0;        // by the measure asked for
        double dOtherBytes = 0.0;   // by the other one (on disk, or the byte size)
        std::int64_t nModified = 0;
    };
    struct LargestFiles {
        std::vector<LargeFile> files;  // largest first
        bool bExact = false;           // no file that was not kept could be among them
    };
    LargestFiles KeptLargestFiles() const;
    // A walk of the branch of its own, which keeps just those files; and its answer.
    platform::ScanRequest LargestFilesRequest() const;
    static LargestFiles LargestFromTotals(const platform::KeptTotals& kept, std::uint32_t folder,
                                          char letter, bool bDiskUsage);

private:
    CTallymapDoc& m_doc;
};
