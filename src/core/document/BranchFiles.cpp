/*
 * Answers two questions about the branch whose results the document shows: which files lie
 * directly in it, and which are the largest anywhere below it. Both start from KeptOfBranch, which
 * finds the kept totals and the folder's place in them. Where those do not suffice, bKnown or
 * bExact stays false, and the answer can come from the disk instead: ReadBranchFiles for a
 * listing, or a scan made from LargestFilesRequest, whose totals LargestFromTotals can turn into
 * the list. A Listing from either source goes into the document's results through
 * ShowFilesInResults, and HideFilesInResults takes it out again.
 */
#include "BranchFiles.h"

#include "ScanFileDrives.h"
#include "TallymapDoc.h"

#include "fs/FileSystem.h"
#include "fs/FolderFiles.h"
#include "kept/KeptFiles.h"
#include "kept/KeptLookup.h"

#include <algorithm>
#include <cctype>

namespace {

// Borrowed from the document, so it is for use at once, not for keeping. A null kept means there
// are no totals at all; kNone with totals present means the branch was not found in them. Callers
// must check both.
struct KeptAt {
    const platform::KeptTotals* kept = nullptr;
    std::uint32_t folder = platform::KeptTotals::kNone;
};

// The kept totals that hold the branch shown: its scan file's, or the last scan's.
KeptAt KeptOfBranch(CTallymapDoc& doc)
{
    const platform::BranchPath& branch = doc.Results().m_branch;
    // The scan file comes first: a letter that belongs to one is never looked up in the last
    // scan's totals.
    if (const CScanFileDrives::ScanFile* file = doc.ScanFileDrives().FindScanFile(branch.letter))
        return {&file->kept, platform::FindKeptPath(file->kept, file->kept.drive, branch.names,
                                                    branch.ordinals)};
    const platform::KeptTotals& kept = doc.Kept();
    if (kept.empty())
        return {};
    // The drive is looked up as an upper-case letter and a colon, so 'c' becomes "C:". The cast is
    // needed because toupper is undefined for negative char values.
    const std::string drive(1, char(std::toupper(static_cast<unsigned char>(branch.letter))));
    return {&kept, platform::FindKeptPath(kept, drive + ":", branch.names)};
}

}  // namespace

CBranchFiles::Listing CBranchFiles::KeptBranchFiles() const
{
    Listing out;
    const KeptAt at = KeptOfBranch(m_doc);
    if (!m_doc.HaveResults() || !at.kept || at.folder == platform::KeptTotals::kNone) {
        // A scan file's drive has no disk to read: what it does not hold is not there.
        out.bKnown = m_doc.HaveResults() &&
                     m_doc.ScanFileDrives().FindScanFile(m_doc.Results().m_branch.letter);
        return out;
    }
    // The measure is that of the results shown, not of the current options, so the files' sizes
    // match the figures they appear among.
    const bool bDisk = m_doc.Results().m_bDiskUsage;
    double dListed = 0.0;
    for (const platform::KeptFile& f : at.kept->files.InFolder(at.folder)) {
        out.files.push_back({std::string(at.kept->files.Name(f)),
                             double(bDisk ? f.diskBytes : f.bytes), f.modified});
        dListed += out.files.back().dBytes;
    }
    if (platform::FolderFilesComplete(*at.kept, at.folder)) {
        out.bKnown = true;
    } else if (m_doc.ScanFileDrives().FindScanFile(m_doc.Results().m_branch.letter)) {
        // A scan file has no disk behind it: the files not kept are a count and a sum.
        const platform::KeptListing listing = platform::ListKeptFolder(*at.kept, at.folder);
        out.bKnown = true;
        // The counts are unsigned, so the subtraction is capped: 10 own files with 4 listed leave
        // 6, while 3 with 4 listed leave 0 instead of wrapping to a huge number.
        out.nUnlisted =
            listing.ownFiles - std::min<std::uint64_t>(listing.ownFiles, out.files.size());
        out.dUnlistedBytes = std::max(0.0, double(listing.ownBytes) - dListed);
    }
    return out;
}

// Uses nothing of the document, which is why the measure is a parameter. A folder without files
// gives a known, empty Listing; only a failed read gives nothing.
std::optional<CBranchFiles::Listing> CBranchFiles::ReadBranchFiles(
    const platform::BranchPath& branch, bool bDiskUsage)
{
    const std::optional<std::vector<platform::ListedFile>> listed =
        platform::ListFolderFiles(branch);
    if (!listed)
        return std::nullopt;
    Listing out;
    out.bKnown = true;
    for (const platform::ListedFile& f : *listed)
        out.files.push_back({f.name, double(bDiskUsage ? f.diskBytes : f.bytes), f.modified});
    return out;
}

void CBranchFiles::ShowFilesInResults(const Listing& files)
{
    if (!m_doc.HaveResults())
        return;
    // A new results object is built from the old one and then takes its place; the old one is not
    // edited.
    m_doc.m_pResults = std::make_shared<const CScanResults>(WithFiles(
        m_doc.Results(), files.files, files.nUnlisted, files.dUnlistedBytes, DocPalette()));
}

void CBranchFiles::HideFilesInResults()
{
    // Without files on show the results object stays the same one, so a needless call costs no
    // copy.
    if (m_doc.HaveResults() && ShowsFiles(m_doc.Results()))
        m_doc.m_pResults =
            std::make_shared<const CScanResults>(WithoutFiles(m_doc.Results(), DocPalette()));
}

CBranchFiles::LargestFiles CBranchFiles::LargestFromTotals(const platform::KeptTotals& kept,
                                                           std::uint32_t folder, char letter,
                                                           bool bDiskUsage)
{
    LargestFiles out;
    const platform::LargestKept top =
        platform::LargestKeptBelow(kept, folder, kLargestFilesCount, bDiskUsage);
    out.bExact = top.exact;
    for (const platform::KeptFile* f : top.files) {
        LargeFile file;
        file.path.letter = letter;
        // The path is put together from the top: root components "srv", folder names "data" and
        // "logs", then the file's name "a.log".
        file.path.names = kept.rootComponents;
        for (std::string& name : platform::KeptFolderNames(kept, f->folder))
            file.path.names.push_back(std::move(name));
        // Taken before the file's own name is added below, while the path still ends at the
        // folder.
        file.strFolder = file.path.Text();
        file.strName = std::string(kept.files.Name(*f));
        file.path.names.push_back(file.strName);
        file.dBytes = double(bDiskUsage ? f->diskBytes : f->bytes);
        file.dOtherBytes = double(bDiskUsage ? f->bytes : f->diskBytes);
        file.nModified = f->modified;
        out.files.push_back(std::move(file));
    }
    return out;
}

CBranchFiles::LargestFiles CBranchFiles::KeptLargestFiles() const
{
    const KeptAt at = KeptOfBranch(m_doc);
    // The empty answer has bExact false, so it cannot pass for a branch known to hold no files.
    if (!m_doc.HaveResults() || !at.kept || at.folder == platform::KeptTotals::kNone)
        return {};
    return LargestFromTotals(*at.kept, at.folder, m_doc.Results().m_branch.letter,
                             m_doc.Results().m_bDiskUsage);
}

platform::ScanRequest CBranchFiles::LargestFilesRequest() const
{
    platform::ScanOptions options = m_doc.m_options.m_scan;
    // The options may have changed since the scan, so the measure is set back to that of the
    // results. This must come before the options are used for the sub-folder list and copied into
    // the request.
    options.diskUsage = m_doc.Results().m_bDiskUsage;
    const platform::BranchPath& branch = m_doc.Results().m_branch;
    platform::ScanRequest request;
    request.branch = m_doc.Results().m_strBranch;
    request.entries = platform::ListSubFolders(branch, options);
    request.options = options;
    request.branchPath = branch;
    // The same number that LargestFromTotals asks for; a smaller one here could leave its list
    // short.
    request.keepFiles = kLargestFilesCount;
    request.keepFilesEach = true;
    return request;
}
