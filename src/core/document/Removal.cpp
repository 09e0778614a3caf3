/*
 * Takes one folder or file below the branch shown off the disk, to the trash or for good, and then
 * corrects the document's figures without a new scan. A removal runs in four steps, prepare,
 * measure, perform and finish, and a Plan carries the opened target and its measured size from one
 * to the next. The middle two work on the plan and the disk alone; the first reads the document
 * and the last changes it. Finishing updates the kept totals first, since the results shown are
 * refilled from them where possible. A move to the trash also leaves an undo state, which
 * UndoTrash uses up.
 */
#include "Removal.h"

#include "SavedScans.h"
#include "ScanFileDrives.h"
#include "TallymapDoc.h"

#include "fs/Drives.h"
#include "fs/FileSystem.h"
#include "kept/KeptFiles.h"
#include "kept/KeptLookup.h"
#include "kept/KeptUpdate.h"
#include "results/FileEntries.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace {

// Letter 'c' gives "C:", the drive form the kept lookups here are called with. The cast matters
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
    // The size test comes first and keeps std::equal inside path.names. With branch {home} on C,
    // c:{home, u} passes, while {home} itself and {etc, x} fail; names are compared
    // case-sensitively, the letter is not.
    return SameLetter(branch.letter, path.letter) && path.names.size() > branch.names.size() &&
           std::equal(branch.names.begin(), branch.names.end(), path.names.begin());
}

}  // namespace

// m_kept is bound to the document's own totals, so every change made through it here is a change
// to the document, which must outlive this object.
CRemoval::CRemoval(CTallymapDoc& doc) : m_doc(doc), m_kept(doc.m_kept) {}

// An empty ScanError means the removal may go ahead. HaveResults is asked before Results is read,
// and passing the Below test is what later lets SubtractRemoved index path.names past the branch's
// depth.
ScanError CRemoval::RemovalRefusal(const platform::BranchPath& path) const
{
    if (m_doc.IsScanning())
        return {ScanError::Kind::Busy, "Nothing can be removed while a scan runs."};
    if (m_doc.ScanFileDrives().FindScanFile(path.letter))
        return {ScanError::Kind::CannotRemove,
                "Drive " + DriveOf(path) +
                    " shows a scan file: its folders are not on this computer's disk, so "
                    "nothing can be removed there."};
    if (!m_doc.HaveResults() || !Below(m_doc.Results().m_branch, path))
        return {ScanError::Kind::CannotRemove, path.Text() + " does not lie in the branch shown."};
    return {};
}

ScanError CRemoval::PrepareRemoval(const platform::BranchPath& path, bool bToTrash,
                                   Plan& plan) const
{
    if (ScanError refusal = RemovalRefusal(path))
        return refusal;
    // The target is opened once and kept in the plan, so that measuring, the check for changes and
    // the removal all refer to the same entry.
    plan.target = platform::OpenRemovalTarget(path);
    if (!plan.target.error.empty())
        return {ScanError::Kind::CannotRemove, plan.target.error};
    plan.measure = m_doc.m_options.m_scan;
    // The options may have been switched since the figures were made. Taking the measure from the
    // results keeps the amount subtracted in the same unit as the amount shown.
    plan.measure.diskUsage = m_doc.Results().m_bDiskUsage;
    plan.bToTrash = bToTrash;
    return {};
}

// Fills plan.measured and decides from it whether the removal may proceed; nothing on the disk or
// in the document is changed yet, so a stop here costs nothing.
ScanError CRemoval::MeasureRemoval(Plan& plan, platform::RemoveControl* control)
{
    plan.measured = platform::MeasureTarget(plan.target, plan.measure, control);
    const platform::RemoveOutcome& m = plan.measured;
    if (!m.refusal.empty())
        return {ScanError::Kind::CannotRemove, m.refusal};
    // A stopped measurement has incomplete counts, so it ends here before the later tests and
    // PerformRemoval can rely on them.
    if (m.stopped)
        return {ScanError::Kind::Stopped, "Stopped: nothing was removed."};
    const std::string what = plan.target.path.Text();
    if (plan.target.isMountPoint)
        return {ScanError::Kind::CannotRemove,
                what + " is the mount point of another file system: it is left alone."};
    // Deleting for good goes on despite unreadable parts or mounts inside: that outcome can report
    // what was left, which a move in one piece cannot.
    if (!plan.bToTrash)
        return {};
    // The trash takes it whole: what it cannot read, or a mount inside, would go unseen.
    if (m.failureCount > 0) {
        std::string text = "Cannot move " + what + " to the trash: not all of it can be read.";
        for (const platform::RemoveFailure& failure : m.failures)
            text += "\n" + failure.path + ": " + failure.reason;
        return {ScanError::Kind::CannotRemove, std::move(text)};
    }
    if (!m.mountPoints.empty()) {
        std::string text = "Cannot move " + what +
                           " to the trash: other file systems are mounted inside it, and the "
                           "trash would carry them along:";
        for (const std::string& mount : m.mountPoints)
            text += "\n" + mount;
        return {ScanError::Kind::CannotRemove, std::move(text)};
    }
    return {};
}

// Needs a plan that MeasureRemoval accepted, because the trash branch takes its figures from
// plan.measured. The document's figures stay as they were until FinishRemoval is called with the
// result.
CRemoval::Outcome CRemoval::PerformRemoval(const Plan& plan, platform::RemoveControl* control)
{
    Outcome removal;
    removal.bToTrash = plan.bToTrash;
    if (!plan.bToTrash) {
        removal.outcome = platform::RemoveTarget(plan.target, plan.measure, control);
        if (!removal.outcome.refusal.empty())
            removal.error = {ScanError::Kind::CannotRemove, removal.outcome.refusal};
        return removal;
    }
    // The trash takes it whole, in one rename: what the figures lose is what it held.
    if (std::string changed = platform::TargetChanged(plan.target); !changed.empty()) {
        removal.error = {ScanError::Kind::CannotRemove, std::move(changed)};
        return removal;
    }
    const platform::RemoveOutcome& m = plan.measured;
    // The trash is told the space on disk whatever measure is shown. For a file of 1000 bytes
    // filling 4096 on disk, a plan measuring by size has 1000 in bytes and 4096 in otherBytes, and
    // 4096 is passed.
    const std::uint64_t diskBytes = plan.measure.diskUsage ? m.bytes : m.otherBytes;
    const std::string native =
        platform::NativePath(plan.target.path).value_or(plan.target.path.Text());
    platform::TrashResult trashed =
        platform::MoveToTrash(plan.target.parent.get(), plan.target.name, plan.target.dev,
                              plan.target.ino, diskBytes, native, plan.places);
    if (!trashed.ok) {
        // Passed on apart from the error text, so that a caller can tell a missing trash from
        // another failed move.
        removal.bNoTrashHere = trashed.noTrashHere;
        removal.error = {ScanError::Kind::CannotRemove, "Cannot move " + plan.target.path.Text() +
                                                            " to the trash:\n" + trashed.error};
        return removal;
    }
    platform::RemoveOutcome moved;
    moved.gone = true;
    moved.bytes = m.bytes;
    moved.files = m.files;
    moved.otherBytes = m.otherBytes;
    moved.otherFiles = m.otherFiles;
    removal.outcome = std::move(moved);  // nothing freed: it is still on the disk
    removal.trashed = std::move(trashed.entry);
    return removal;
}

// The order is fixed: save the old state, add the trash's growth to the kept totals, then subtract
// the source. SubtractRemoved comes last because it rebuilds the results from totals that must
// already hold both changes.
void CRemoval::FinishRemoval(const Plan& plan, Outcome& removal)
{
    if (removal.error)
        return;
    const platform::BranchPath& path = plan.target.path;
    if (removal.trashed) {
        std::vector<std::vector<std::string>> places;
        // KeptComponents gives nothing for a path outside the kept tree or for an empty sizesPath,
        // so just the places whose totals can change are saved.
        for (const std::string* native :
             {&removal.trashed->filesPath, &removal.trashed->infoPath, &removal.trashed->sizesPath})
            if (std::optional<std::vector<std::string>> at = KeptComponents(*native))
                places.push_back(std::move(*at));
        UndoTrashState undo;
        undo.path = path;
        // Must precede AddToTrashInKept and SubtractRemoved, which overwrite the figures saved
        // here. The generation stored with it tells UndoTrash whether these totals are still the
        // ones in use.
        undo.kept = platform::SaveBeforeRemoval(m_kept, DriveOf(path), path.names, places);
        undo.keptGeneration = m_doc.m_nKeptGeneration;
        undo.results = m_doc.m_pResults;
        AddToTrashInKept(*removal.trashed, removal.outcome);
        // The entry is moved out only after AddToTrashInKept has read it; from then on the undo
        // state owns it and the outcome no longer carries it.
        undo.entry = std::move(*removal.trashed);
        removal.trashed.reset();
        m_undo = std::move(undo);
        emit m_doc.resultsChanged();
    }
    SubtractRemoved(path, removal.outcome);
    // The last walk's scan file holds what went: Save Scan File walks again.
    m_doc.SavedScans().ForgetLastScanFile();
}

// Runs all four steps in one call without a control. Each assignment inside a condition stores the
// step's error and tests it, so the first refusal ends the removal with its reason in the result.
CRemoval::Outcome CRemoval::RemoveEntry(const platform::BranchPath& path, bool bToTrash)
{
    Outcome removal;
    removal.bToTrash = bToTrash;
    Plan plan;
    if ((removal.error = PrepareRemoval(path, bToTrash, plan)))
        return removal;
    if ((removal.error = MeasureRemoval(plan)))
        return removal;
    removal = PerformRemoval(plan);
    FinishRemoval(plan, removal);
    return removal;
}

CRemoval::Undone CRemoval::UndoTrash()
{
    Undone undone;
    const auto refuse = [&](ScanError::Kind kind, std::string text) {
        undone.error = ScanError{kind, std::move(text)};
        return undone;
    };
    if (!m_undo)
        return refuse(ScanError::Kind::CannotRemove, "There is nothing to undo.");
    undone.path = m_undo->path;
    if (m_doc.IsScanning())
        return refuse(ScanError::Kind::Busy, "Nothing can be undone while a scan runs.");
    // A refused restore returns with m_undo still set, so the undo can be tried again.
    if (std::string refused = platform::RestoreFromTrash(m_undo->entry); !refused.empty())
        return refuse(ScanError::Kind::CannotRemove,
                      "Cannot put " + undone.path.Text() + " back:\n" + refused);
    // The state is taken out and m_undo cleared before the signal, so whoever answers it already
    // finds nothing left to undo.
    UndoTrashState undo = std::move(*m_undo);
    m_undo.reset();
    emit m_doc.resultsChanged();
    m_doc.SavedScans().ForgetLastScanFile();
    if (undo.keptGeneration != m_doc.m_nKeptGeneration)
        return undone;  // a scan since made other totals: only a new one tells
    platform::Restore(m_kept, std::move(undo.kept));
    // The figures shown, as a drill-down would make them now, or as they were.
    if (m_doc.RefillFromKept()) {
        // bFiguresBack stays false if neither way works: the entry is back on the disk, but the
        // figures shown do not include it.
        undone.bFiguresBack = true;
    } else if (undo.results && undo.results->m_branch == m_doc.Results().m_branch) {
        // The old results fit only while the same branch is shown; after a drill-down elsewhere
        // they would replace the wrong view.
        m_doc.m_pResults = undo.results;
        undone.bFiguresBack = true;
    }
    return undone;
}

// Turns a native path into names below the kept drive's root, or nothing if it lies outside. The
// slash ending the prefix keeps a root of /data from matching /database/x; a root that is "/"
// already has it.
std::optional<std::vector<std::string>> CRemoval::KeptComponents(const std::string& native) const
{
    if (m_kept.empty() || m_kept.drive.empty())
        return std::nullopt;
    const std::optional<std::string> top = platform::NativePath({m_kept.drive[0], {}});
    const std::string prefix = top && top->ends_with('/') ? *top : top.value_or("") + "/";
    if (!top || !native.starts_with(prefix))
        return std::nullopt;
    std::vector<std::string> names;
    const std::string_view below = std::string_view(native).substr(prefix.size());
    // Empty parts are dropped. For "a//b", pos 0 yields "a", pos 2 finds a slash at once and
    // yields nothing, pos 3 yields "b", and pos 5 ends the loop. The min turns npos into the
    // length for the last name.
    for (std::size_t pos = 0; pos <= below.size();) {
        const std::size_t end = std::min(below.find('/', pos), below.size());
        if (end > pos)
            names.emplace_back(below.substr(pos, end - pos));
        pos = end + 1;
    }
    return names;
}

void CRemoval::AddToTrashInKept(const platform::TrashedEntry& trashed,
                                const platform::RemoveOutcome& moved)
{
    // A trash inside the kept tree (a scan of the home folder, of /) holds it now, with its
    // information file and the growth of directorysizes: the folders above it keep what the
    // folders above the source lose, by both measures.
    if (const std::optional<std::vector<std::string>> at = KeptComponents(trashed.filesPath))
        platform::AddMoved(m_kept, m_kept.drive, *at, moved.bytes, moved.files,
                           platform::Moved{moved.otherBytes, moved.otherFiles});
    const bool disk = m_kept.options.diskUsage;
    // Folders on the way that the kept totals do not hold were made since the scan (the
    // trash's own, made for this move): on disk their own blocks count.
    std::set<std::vector<std::string>> made;
    // The two paths can share parent folders; the set makes each missing one count once.
    for (const std::string* native : {&trashed.filesPath, &trashed.infoPath})
        if (const std::optional<std::vector<std::string>> at = KeptComponents(*native))
            for (std::size_t n = m_kept.rootComponents.size() + 1; n < at->size(); ++n) {
                std::vector<std::string> folder(at->begin(), at->begin() + std::ptrdiff_t(n));
                if (platform::FindKeptPath(m_kept, m_kept.drive, folder) ==
                    platform::KeptTotals::kNone)
                    made.insert(std::move(folder));
            }
    for (const std::vector<std::string>& folder : made) {
        struct stat st;
        const std::optional<std::string> native =
            platform::NativePath(platform::BranchPath{m_kept.drive[0], folder});
        if (!native || ::lstat(native->c_str(), &st) != 0)
            continue;
        const std::uint64_t blocks = std::uint64_t(st.st_blocks) * 512;
        // A folder adds its blocks by disk usage and 0 by size, so the blocks go to whichever of
        // the two figures holds disk usage. Eight blocks of 512 bytes add 4096.
        platform::AddMoved(m_kept, m_kept.drive, folder, disk ? blocks : 0, 0,
                           platform::Moved{disk ? 0 : blocks, 0});
    }
    // before: {size, space on disk} as it was.
    const auto add = [&](const std::string& native, std::pair<std::uint64_t, std::uint64_t> before,
                         bool existed) {
        struct stat st;
        const std::optional<std::vector<std::string>> at = KeptComponents(native);
        if (!at || ::lstat(native.c_str(), &st) != 0)
            return;
        const std::uint64_t size = std::uint64_t(st.st_size);
        const std::uint64_t blocks = std::uint64_t(st.st_blocks) * 512;
        // A file that shrank counts as no growth, as the unsigned subtraction would wrap to a huge
        // number. From 100 to 160 bytes within one 4096-byte block, it grows by 60 by size and 0
        // on disk.
        const auto grown = [](std::uint64_t now, std::uint64_t then) {
            return now > then ? now - then : 0;
        };
        const std::uint64_t bySize = grown(size, before.first);
        const std::uint64_t onDisk = grown(blocks, before.second);
        const std::uint64_t files = existed ? 0 : 1;
        platform::AddMoved(m_kept, m_kept.drive, *at, disk ? onDisk : bySize, files,
                           platform::Moved{disk ? bySize : onDisk, files});
    };
    // The information file is new with this move, so its whole size and one file are added;
    // directorysizes adds its growth, and a file only if it did not exist before.
    add(trashed.infoPath, {0, 0}, false);
    if (!trashed.sizesPath.empty())
        add(trashed.sizesPath, {trashed.sizesBytes, trashed.sizesDisk}, trashed.sizesExisted);
}

// Corrects the kept totals first and refills the results from them. If that is not possible, the
// rest edits a copy of the results shown by hand, taking the amount off the entry, the branch and
// the file count.
void CRemoval::SubtractRemoved(const platform::BranchPath& path,
                               const platform::RemoveOutcome& removed)
{
    if (!m_kept.empty()) {
        platform::SubtractRemoved(m_kept, DriveOf(path), path.names, removed);
        platform::ForgetRemovedFiles(m_kept, DriveOf(path), path.names);
    }

    // Where the kept totals hold the branch, the results are made from them afresh, as a
    // drill-down would: a file with names in several entries moves to the next holder.
    if (m_doc.RefillFromKept())
        return;
    const CScanResults& shown = m_doc.Results();

    // Its files go back into one "..Files" entry, which loses what went.
    CScanResults results = ShowsFiles(shown) ? WithoutFiles(shown, DocPalette()) : shown;
    // What went whole is counted by both measures; what stays by the measure shown alone.
    results.m_bBothMeasures = results.m_bBothMeasures && removed.left.empty();
    const double bytes = double(removed.bytes);
    const double other = double(removed.otherBytes);
    const auto lose = [](double& figure, double amount) {
        // Figures stop at zero: losing 130 from 100 leaves 0, as may happen when the disk changed
        // after the scan.
        figure = std::max(0.0, figure - amount);
    };
    // In range because the path lies below the branch. With branch {home} and path {home, u, x},
    // first is "u" and bDirect is false: entry "u" shrinks but stays.
    const std::string& first = path.names[results.m_branch.names.size()];
    const bool bDirect = path.names.size() == results.m_branch.names.size() + 1;
    auto& entries = results.m_listEntries;
    const auto folder = std::find_if(entries.begin(), entries.end(), [&](const CEntry& e) {
        return e.kind == EntryKind::Folder && e.strFoundName == first;
    });
    if (folder != entries.end()) {
        lose(folder->dBytes, bytes);
        lose(folder->dOtherBytes, other);
        // The row goes only when the entry itself was removed entirely; after a partial deletion
        // it stays with what is left.
        if (bDirect && removed.gone)
            entries.erase(folder);
    } else if (bDirect) {
        // A file lying in the branch itself: one of the loose files.
        lose(results.m_dLooseBytes, bytes);
        lose(results.m_dOtherLooseBytes, other);
        for (CEntry& entry : entries)
            if (entry.kind == EntryKind::LooseFiles) {
                lose(entry.dBytes, bytes);
                lose(entry.dOtherBytes, other);
            }
    }
    lose(results.m_dBranchBytes, bytes);
    lose(results.m_dOtherBranchBytes, other);
    // Subtracted as signed 64-bit numbers, so that a count larger than the one shown gives a
    // negative value, raised to 0, and does not wrap.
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
    results.AssignColors(DocPalette());
    // A new object replaces the old one, which is left unaltered: the undo state may still hold it
    // to show the earlier figures again.
    m_doc.m_pResults = std::make_shared<const CScanResults>(std::move(results));
}
