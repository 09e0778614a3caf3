// The document's Move to Trash and Delete Permanently: the removal, then the figures made
// true without a walk.
#include "TallymapDoc.h"

#include "platform/Drives.h"
#include "platform/FileSystem.h"
#include "platform/KeptFiles.h"
#include "platform/KeptLookup.h"
#include "platform/KeptUpdate.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Gives the drive as the kept totals are asked for it: letter 'c' becomes "C:". The cast matters
// because toupper is undefined for a negative char.
std::string DriveOf(const platform::BranchPath& path)
{
    return std::string(1, char(std::toupper(static_cast<unsigned char>(path.letter)))) + ":";
}

bool SameLetter(char a, char b)
{
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
}

// path names something below branch, not the branch itself.
bool Below(const platform::BranchPath& branch, const platform::BranchPath& path)
{
    // The size test must come before std::equal, which reads as many names from path as branch
    // has. With branch names {a, b}, the path {a, b, c} lies below, while {a, b} itself and {a} do
    // not. Letters match in either case, names only exactly.
    return SameLetter(branch.letter, path.letter) && path.names.size() > branch.names.size() &&
           std::equal(branch.names.begin(), branch.names.end(), path.names.begin());
}

}  // namespace

// Tells how many bytes and files lie at path. The kept totals answer without touching the disk if
// they were counted by the same measure and hold path as a folder; for a file, or with another
// measure, the path is measured on the disk.
CTallymapDoc::RemovalFacts CTallymapDoc::FactsOf(const platform::BranchPath& path) const
{
    platform::ScanOptions measure = m_options.m_scan;
    measure.diskUsage = Results().m_bDiskUsage;
    if (!m_kept.empty() && m_kept.options.SameMeasure(measure)) {
        const std::uint32_t folder = platform::FindKeptFolder(m_kept, DriveOf(path), path.names);
        if (folder != platform::KeptTotals::kNone)
            return {double(m_kept.folders[folder].bytesBelow), m_kept.folders[folder].filesBelow};
    }
    const platform::RemoveOutcome measured = platform::MeasurePath(path, measure);
    return {double(measured.bytes), measured.files};
}

// Gives the first reason that forbids a removal, or an empty error, which tests as false.
// HaveResults is asked before Results is used, and passing the last test guarantees that path has
// more names than the branch shown, which SubtractRemoved relies on when it indexes them.
ScanError CTallymapDoc::RemovalRefusal(const platform::BranchPath& path) const
{
    if (IsScanning())
        return {ScanError::Kind::Busy, "Nothing can be removed while a scan runs."};
    if (FindScanFile(path.letter))
        return {ScanError::Kind::CannotRemove,
                "Drive " + DriveOf(path) +
                    " shows a scan file: its folders are not on this computer's disk, so "
                    "nothing can be removed there."};
    if (!HaveResults() || !Below(Results().m_branch, path))
        return {ScanError::Kind::CannotRemove, path.Text() + " does not lie in the branch shown."};
    return {};
}

CTallymapDoc::Removal CTallymapDoc::RemoveEntry(const platform::BranchPath& path, bool bToTrash)
{
    Removal removal;
    removal.bToTrash = bToTrash;
    const auto refuse = [&](ScanError::Kind kind, std::string text) {
        removal.error = ScanError{kind, std::move(text)};
        return removal;
    };
    if (ScanError refusal = RemovalRefusal(path)) {
        removal.error = std::move(refusal);
        return removal;
    }
    const std::optional<std::string> native = platform::NativePath(path);
    if (!native)
        return refuse(ScanError::Kind::CannotRemove, path.Text() + " cannot be found.");

    // Counted as the figures shown were counted.
    platform::ScanOptions measure = m_options.m_scan;
    measure.diskUsage = Results().m_bDiskUsage;
    if (bToTrash) {
        // The trash takes it whole, in one rename: what the figures lose is what it held.
        platform::RemoveOutcome moved = platform::MeasurePath(path, measure);
        QFile file(QFile::decodeName(QByteArray::fromStdString(*native)));
        if (!file.moveToTrash()) {
            const QString reason = file.errorString();
            return refuse(ScanError::Kind::CannotRemove,
                          "Cannot move " + path.Text() + " to the trash:\n" +
                              (reason.isEmpty() ? std::string("no trash folder could be used")
                                                : reason.toStdString()));
        }
        AddToTrashInKept(file.fileName(), moved);
        moved.gone = true;
        moved.freedBytes = 0;  // it is still on the disk, in the trash
        moved.linkedFiles = moved.linkedBytes = 0;
        moved.failures.clear();
        moved.failureCount = 0;
        moved.mountPoints.clear();
        moved.left.clear();
        removal.outcome = std::move(moved);
    } else {
        removal.outcome = platform::RemovePath(path, measure);
    }
    SubtractRemoved(path, removal.outcome);
    // The last walk's scan file holds what went: Save Scan File walks again.
    m_job.FinishScanFile();
    m_lastScanFile = {};
    return removal;
}

// Adds the moved bytes and files to the kept folders above the trash, then does the same for the
// small information file, if it is there. Does nothing when the trash lies outside the kept
// drive's folder.
void CTallymapDoc::AddToTrashInKept(const QString& inTrash, const platform::RemoveOutcome& moved)
{
    // A trash inside the kept tree (a scan of the home folder, of /) holds it now, with its
    // information file: the folders above it keep what the folders above the source lose.
    if (m_kept.empty() || m_kept.drive.empty())
        return;
    const std::optional<std::string> top = platform::NativePath({m_kept.drive[0], {}});
    const std::string path = QFile::encodeName(inTrash).toStdString();
    // The prefix ends in exactly one added slash, so a top of "/home/a" does not take in
    // "/home/ab/x". A top of "/" already ends in one and is used as it is. With no top, the next
    // test returns.
    const std::string prefix = top && top->ends_with('/') ? *top : top.value_or("") + "/";
    if (!top || !path.starts_with(prefix))
        return;
    // Splits at slashes and skips empty parts: ".local//share/" gives {".local", "share"}. Without
    // a further slash, end is the full length, and pos then steps past it and ends the loop.
    const auto components = [](std::string_view below) {
        std::vector<std::string> names;
        for (std::size_t pos = 0; pos <= below.size();) {
            const std::size_t end = std::min(below.find('/', pos), below.size());
            if (end > pos)
                names.emplace_back(below.substr(pos, end - pos));
            pos = end + 1;
        }
        return names;
    };
    platform::AddMoved(m_kept, m_kept.drive, components(path.substr(prefix.size())), moved.bytes,
                       moved.files);
    // "…/Trash/files/NAME" has its "…/Trash/info/NAME.trashinfo".
    const std::size_t files = path.rfind("/files/");
    // The last "/files/" is the one that counts, so a folder of that name higher up does no harm:
    // "/files/T/files/x" leads to "/files/T/info/x.trashinfo".
    if (files == std::string::npos)
        return;
    const std::string info = path.substr(0, files) + "/info/" +
                             path.substr(files + std::strlen("/files/")) + ".trashinfo";
    struct stat st;
    if (::lstat(info.c_str(), &st) != 0)
        return;
    // st_blocks counts units of 512 bytes whatever the file system's block size: a 120-byte file
    // with 8 blocks adds 4096 by disk usage, or 120 by size.
    const std::uint64_t bytes =
        m_kept.options.diskUsage ? std::uint64_t(st.st_blocks) * 512 : std::uint64_t(st.st_size);
    platform::AddMoved(m_kept, m_kept.drive, components(info.substr(prefix.size())), bytes, 1);
}

void CTallymapDoc::SubtractRemoved(const platform::BranchPath& path,
                                   const platform::RemoveOutcome& removed)
{
    if (!m_kept.empty()) {
        platform::SubtractRemoved(m_kept, DriveOf(path), path.names, removed);
        platform::ForgetRemovedFiles(m_kept, DriveOf(path), path.names);
    }

    // Where the kept totals hold the branch, the results are made from them afresh, as a
    // drill-down would: a file with names in several entries moves to the next holder.
    const CScanResults& shown = Results();
    const std::uint32_t kept =
        m_kept.empty() || !m_kept.options.SameMeasure(m_options.m_scan) ||
                !(shown.m_branch == m_branch)
            ? platform::KeptTotals::kNone
            : platform::FindKeptFolder(m_kept, DriveOf(shown.m_branch), shown.m_branch.names);
    if (kept != platform::KeptTotals::kNone && GetDriveSpace()) {
        FillFromTotals(m_kept, kept);
        m_pending.m_bFromKept = shown.m_bFromKept;
        m_pending.m_nFromScanAt = shown.m_nFromScanAt;
        m_pending.m_bIncomplete = shown.m_bIncomplete;
        m_pending.m_nUnreadable = shown.m_nUnreadable;
        m_pending.m_listUnreadable = shown.m_listUnreadable;
        TakePending();
        return;
    }
    m_pending = CScanResults{};

    // Its files go back into one "..Files" entry, which loses what went.
    CScanResults results = ShowsFiles(shown) ? WithoutFiles(shown, m_colors) : shown;
    results.m_bBothMeasures = false;  // what went is counted by the measure shown alone
    const double bytes = double(removed.bytes);
    const auto lose = [](double& figure, double amount) {
        figure = std::max(0.0, figure - amount);
    };
    const std::string& first = path.names[results.m_branch.names.size()];
    const bool bDirect = path.names.size() == results.m_branch.names.size() + 1;
    auto& entries = results.m_listEntries;
    const auto folder = std::find_if(entries.begin(), entries.end(), [&](const CEntry& e) {
        return e.kind == EntryKind::Folder && e.strFoundName == first;
    });
    if (folder != entries.end()) {
        lose(folder->dBytes, bytes);
        if (bDirect && removed.gone)
            entries.erase(folder);
    } else if (bDirect) {
        // A file lying in the branch itself: one of the loose files.
        lose(results.m_dLooseBytes, bytes);
        for (CEntry& entry : entries)
            if (entry.kind == EntryKind::LooseFiles)
                lose(entry.dBytes, bytes);
    }
    lose(results.m_dBranchBytes, bytes);
    results.m_nFileCount = long(std::max<std::int64_t>(0, std::int64_t(results.m_nFileCount) -
                                                              std::int64_t(removed.files)));
    // The drive's space is read again: other programs may have used it meanwhile too.
    if (!results.m_bSpaceUnknown) {
        const platform::VolumeSpace space =
            platform::QueryVolume(platform::BranchPath{path.letter, {}});
        results.m_dCapacity = double(space.capacity);
        results.m_dFreeBytes = double(space.free);
        for (CEntry& entry : entries)
            if (entry.kind == EntryKind::FreeSpace)
                entry.dBytes = results.m_dFreeBytes;
    }
    results.SortEntries();
    results.AssignColors(m_colors);
    m_pResults = std::make_shared<const CScanResults>(std::move(results));
}
