/*
 * Turns scan files, standard input and remote folders into drives of their own and shows their
 * folders from the figures read. StartRead clears what is shown and hands the read to the job; at
 * its end OnReadDone has the document take the outcome through OnFileRead, which stores the
 * figures and calls ShowScanFile. m_readLetter, m_readParts and m_shownBeforeOpen carry what the
 * start knew to the end, so they serve one read at a time; the open calls refuse while the
 * document is scanning.
 */
#include "ScanFileDrives.h"

#include "formats/NcduJson.h"
#include "fs/Drives.h"
#include "kept/KeptLookup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>
#include <utility>

namespace {

using Showing = CTallymapDoc::Showing;
using How = Showing::How;

// format must take one string argument and nothing else.
std::string Printf(const char* format, const std::string& arg)
{
    // This call only measures; a negative result, an encoding error, gives an empty text.
    const int n = std::snprintf(nullptr, 0, format, arg.c_str());
    std::string text(std::size_t(std::max(n, 0)), '\0');
    // The size snprintf takes includes the closing null, hence the + 1; the null lands on the one
    // std::string keeps there already.
    std::snprintf(text.data(), text.size() + 1, format, arg.c_str());
    return text;
}

}  // namespace

std::string ScanFileNamed(const std::string& path)
{
    return path == formats::kStandardInput ? std::string("The scan file on standard input")
                                           : "The scan file " + path;
}

std::string SourceNamed(const ScanOutcome& outcome)
{
    // remote has to be asked first: for a remote folder filePath is filled too, with the text of
    // the source.
    return outcome.remote.empty() ? ScanFileNamed(outcome.filePath)
                                  : "The remote folder " + outcome.remote.Text();
}

CScanFileDrives::CScanFileDrives(CTallymapDoc& doc) : m_doc(doc)
{
    // The job emits finished from its event handler, so OnReadDone runs in the thread the job
    // lives in, not on the worker.
    connect(&m_job, &CScanJob::finished, this,
            [this](const std::shared_ptr<const ScanOutcome>& outcome) { OnReadDone(*outcome); });
}

// m_job is declared last and so destroyed first: its destructor joins the worker while the other
// members still stand.
CScanFileDrives::~CScanFileDrives() = default;

void CScanFileDrives::OnReadDone(const ScanOutcome& outcome)
{
    m_doc.TakeOutcome(outcome, [&] { OnFileRead(outcome); });
    // The exchange clears the letter, so a drive is announced once and a later read again of it is
    // not taken for an opening.
    if (const char letter = std::exchange(m_openedLetter, 0); letter && !m_doc.m_failure)
        emit driveOpened(letter);
    // Emptied whether or not the read failed, so the old results are not kept alive here. For a
    // drive read again it is empty already, and a failure leaves nothing shown.
    if (const std::optional<ShownBeforeOpen> before = std::exchange(m_shownBeforeOpen, {});
        before && m_doc.m_failure) {
        m_doc.m_pResults = before->results;
        m_doc.m_bHaveResults = before->bHave;
        emit m_doc.resultsChanged();
    }
    emit m_doc.scanFinished();
}

void CScanFileDrives::MarkStale()
{
    for (ScanFile& file : m_scanFiles)
        file.stale = true;
}

const CScanFileDrives::ScanFile* CScanFileDrives::FindScanFile(char letter) const
{
    // toupper is undefined for a negative char, hence the cast. Stored letters are capitals, as
    // FreeLetter hands them out.
    const char upper = char(std::toupper(static_cast<unsigned char>(letter)));
    for (const ScanFile& file : m_scanFiles)
        if (file.letter == upper)
            return &file;
    return nullptr;
}

CScanFileDrives::ScanFile* CScanFileDrives::MutableScanFile(char letter)
{
    // The elements are not const themselves, so the cast is allowed. The pointer holds only until
    // m_scanFiles grows or shrinks.
    return const_cast<ScanFile*>(std::as_const(*this).FindScanFile(letter));
}

// A file keeps its letter unless a drive now has it. If Z: has become a drive and Y: is another
// scan file's, the file at Z: moves to X:, when that is free.
void CScanFileDrives::ReassignScanFileLetters()
{
    for (ScanFile& file : m_scanFiles) {
        if (!platform::Drives().Find(file.letter))
            continue;
        file.letter = 0;  // its own letter is not free for it
        const char letter = FreeLetter();
        file.letter = letter;
        // The figures carry the drive's name too, and lookups pass it to FindKeptPath, so it
        // changes with the letter.
        file.kept.drive = std::string(1, letter) + ":";
    }
    // A drive left without a letter cannot be shown.
    std::erase_if(m_scanFiles, [](const ScanFile& file) { return file.letter == 0; });
}

char CScanFileDrives::FreeLetter() const
{
    // The first letter from Z: down that neither a drive nor another scan file has.
    for (char c = 'Z'; c >= 'C'; --c)
        if (!platform::Drives().Find(c) && !FindScanFile(c))
            return c;
    // Zero says that C: to Z: are all taken; A: and B: are not tried.
    return 0;
}

Showing CScanFileDrives::OpenScanFile(const std::string& path)
{
    if (m_doc.IsScanning())
        return {How::Refused, ScanError{ScanError::Kind::Busy, {}}};
    // Asked before the read, so that a long one is not made for nothing; OnFileRead asks again, as
    // the drives may change meanwhile.
    if (!FreeLetter())
        return {How::Refused,
                ScanError{ScanError::Kind::ScanFileUnreadable,
                          ScanFileNamed(path) +
                              " could not be opened:\nno drive letter is free for it"}};
    return StartRead(0, path);
}

Showing CScanFileDrives::OpenRemoteFolder(const platform::RemoteSource& source)
{
    if (m_doc.IsScanning())
        return {How::Refused, ScanError{ScanError::Kind::Busy, {}}};
    std::string problem = platform::RemoteSourceProblem(source);
    if (problem.empty() && !FreeLetter())
        problem = "no drive letter is free for it";
    if (!problem.empty())
        return {How::Refused, ScanError{ScanError::Kind::ScanFileUnreadable,
                                        "The remote folder " + source.Text() +
                                            " could not be opened:\n" + problem}};
    return StartRead(0, source.Text(), source);
}

Showing CScanFileDrives::OpenScanFiles(const std::vector<std::string>& paths)
{
    // An empty list is refused with an error of Kind::None, which tests false: a caller has to
    // look at how.
    if (paths.size() < 2)
        return paths.empty() ? Showing{How::Refused, ScanError{}} : OpenScanFile(paths.front());
    if (m_doc.IsScanning())
        return {How::Refused, ScanError{ScanError::Kind::Busy, {}}};
    if (!FreeLetter())
        return {How::Refused,
                ScanError{ScanError::Kind::ScanFileUnreadable,
                          "The scan files could not be opened:\nno drive letter is free for them"}};
    // The first path stands for the drive, while parts holds all of them, the first included.
    return StartRead(0, paths.front(), {}, paths);
}

Showing CScanFileDrives::StartRead(char letter, const std::string& path,
                                   const platform::RemoteSource& remote,
                                   const std::vector<std::string>& parts)
{
    // Meanwhile nothing is shown, as in any read; a new drive that cannot be opened gives
    // back what was shown before it.
    if (letter)
        m_shownBeforeOpen.reset();
    else
        m_shownBeforeOpen = ShownBeforeOpen{m_doc.m_pResults, m_doc.m_bHaveResults};
    // This comes after the copy above, which would otherwise hold the cleared state.
    m_doc.ClearResults();
    m_readLetter = letter;
    // The status bar speaks of the drive being read, whose space is not known.
    m_doc.m_pending.m_bSpaceUnknown = true;
    // For a new drive this is the letter expected; the one it gets is chosen when the read has
    // ended.
    m_doc.m_pending.m_strBranch = letter ? m_doc.m_strBranch : std::string(1, FreeLetter()) + ":";
    // Left empty for a single file, so a filled m_readParts means a merge, also in OnFileRead's
    // messages.
    m_readParts = parts.size() > 1 ? parts : std::vector<std::string>{};
    FileReadRequest request = ReadRequestFor(path, m_doc.m_options.m_scan);
    request.remote = remote;
    request.parts = m_readParts;
    m_job.StartRead(std::move(request));
    return {How::Scanning, {}, &m_job, m_doc.PendingStatus()};
}

void CScanFileDrives::OnFileRead(const ScanOutcome& outcome)
{
    ScanFile* file = m_readLetter ? MutableScanFile(m_readLetter) : nullptr;
    const bool bNew = !file;
    if (!outcome.readError.empty()) {
        m_doc.m_bHaveResults = false;
        if (file) {
            // What was read before is of a file that is no more: its figures go, and the
            // next showing reads it again.
            file->kept.clear();
            file->stale = true;
        }
        if (outcome.result.stopped)
            m_doc.m_failure = ScanError{ScanError::Kind::Stopped, {}};
        else
            m_doc.m_failure = ScanError{
                ScanError::Kind::ScanFileUnreadable,
                (m_readParts.empty() ? SourceNamed(outcome) : std::string("The scan files")) +
                    (bNew ? " could not be opened:\n" : " could not be read:\n") +
                    outcome.readError};
        return;
    }
    // outcome is const, so this is a full copy and may run out of memory; thrown here, it leaves
    // the drives and the branch as they were.
    platform::KeptTotals kept = outcome.kept;  // before anything changes
    const platform::BranchPath before = m_doc.m_branch;
    if (bNew) {
        const char letter = FreeLetter();
        if (!letter) {
            m_doc.m_failure = ScanError{
                ScanError::Kind::ScanFileUnreadable,
                SourceNamed(outcome) + " could not be opened:\nno drive letter is free for it"};
            return;
        }
        // Entered without figures and as stale; both are put right below.
        m_scanFiles.push_back(
            ScanFile{letter, outcome.filePath, {}, {}, {}, true, outcome.remote, m_readParts});
        file = &m_scanFiles.back();
        // ShowScanFile finds its file by the letter of the document's branch, so the branch must
        // move first.
        m_doc.SetBranch(platform::BranchPath{letter, {}});
    }
    file->kept = std::move(kept);
    file->kept.drive = std::string(1, file->letter) + ":";
    file->kept.rootComponents.clear();
    file->rootPath = outcome.info.rootPath;
    file->options = outcome.kept.options;
    // Must be cleared before ShowScanFile, which would otherwise start another read instead of
    // showing this one.
    file->stale = false;
    if (std::optional<Showing> shown = ShowScanFile(false); shown && shown->error) {
        m_doc.m_failure = shown->error;
        if (bNew) {
            // A file whose top folder cannot be shown is not opened.
            m_scanFiles.pop_back();
            m_doc.SetBranch(before);
        }
    } else if (bNew) {
        // Only noted here: OnReadDone tells it once the document has taken the outcome.
        m_openedLetter = file->letter;
    }
}

std::optional<std::vector<platform::SubFolder>> CScanFileDrives::ListScanFileFolder(
    const platform::BranchPath& branch) const
{
    const ScanFile* file = FindScanFile(branch.letter);
    if (!file)
        return std::nullopt;
    std::vector<platform::SubFolder> folders;
    const std::uint32_t at =
        platform::FindKeptPath(file->kept, file->kept.drive, branch.names, branch.ordinals);
    // An empty list, unlike nullopt, still says that the drive is a scan file's.
    if (at == platform::KeptTotals::kNone)
        return folders;
    const auto& all = file->kept.folders;
    try {
        // Children form a chain from firstChild through nextSibling, ended by kNone. The flag
        // given with each name says whether that folder has sub-folders itself.
        for (std::uint32_t c = all[at].firstChild; c != platform::KeptTotals::kNone;
             c = all[c].nextSibling)
            folders.push_back({std::string(file->kept.Name(c)),
                               all[c].firstChild != platform::KeptTotals::kNone});
    } catch (const std::bad_alloc&) {
        // The tree shows the folder as empty rather than end the program; its figures,
        // when asked for, say what went wrong.
        folders = {};
    }
    return folders;
}

std::optional<Showing> CScanFileDrives::ShowScanFile(bool bReread)
{
    ScanFile* it = MutableScanFile(m_doc.m_branch.letter);
    if (!it)
        return std::nullopt;
    // Read again for ReScan, after Refresh, and when what is counted has changed; both
    // measures are kept, so a switch between them needs no read.
    if (it->options.skipDotFolders == m_doc.m_options.m_scan.skipDotFolders &&
        it->kept.UseMeasure(m_doc.m_options.m_scan.diskUsage))
        it->options.diskUsage = m_doc.m_options.m_scan.diskUsage;
    ScanError note;
    if (bReread || it->stale || !it->options.SameMeasure(m_doc.m_options.m_scan)) {
        // The figures are not shown by this call: it returns Scanning, and OnFileRead calls here
        // again with bReread false when they have come.
        if (it->path != formats::kStandardInput)
            return StartRead(it->letter, it->path, it->remote, it->parts);
        // Standard input was read to its end: the figures read then are all there is.
        it->stale = false;
        // The note goes out with the old figures. After Refresh it comes once, but while the
        // counting options differ it comes at each showing.
        note = ScanError{ScanError::Kind::ScanFileUnreadable, kStandardInputOnceText};
    }
    // Siblings of one name are kept apart by their ordinals.
    const std::uint32_t folder = platform::FindKeptPath(
        it->kept, it->kept.drive, m_doc.m_branch.names, m_doc.m_branch.ordinals);
    if (folder == platform::KeptTotals::kNone)
        return m_doc.Refuse(ScanError::Kind::CannotEnter,
                            Printf(kCannotRescanFormat, m_doc.m_strBranch));
    m_doc.m_pending.m_bSpaceUnknown = true;
    Showing shown = m_doc.ShowTotals(it->kept, folder);
    // A showing that did not succeed keeps its own error rather than the note.
    if (shown.how == How::Shown)
        shown.error = std::move(note);
    return shown;
}
