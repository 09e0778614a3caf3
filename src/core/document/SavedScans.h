#pragma once

#include "kept/ScanSummary.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ScanError.h"
#include "ScanJob.h"
#include "TallymapDoc.h"
#include "fs/BranchPath.h"

// The scan files of the document's branch: the one RememberScans keeps of every full walk
// (its note, the oldest ones pruned), Save Scan File, which copies that one when it is there
// and else walks on a job of its own, and the read of an earlier scan for a comparison, on
// another. The results shown are never touched.
class CSavedScans : public QObject {
    Q_OBJECT
public:
    explicit CSavedScans(CTallymapDoc& doc);
    ~CSavedScans() override;
    CSavedScans(const CSavedScans&) = delete;
    CSavedScans& operator=(const CSavedScans&) = delete;

    // Save Scan File: the shown branch's whole tree, every file, as a scan file at path,
    // written whole or not at all. Shown (error set when it failed): copied from the file
    // the last walk of that branch wrote (RememberScans), or from the file of a scan file's
    // drive shown at its top. Scanning: a walk of its own writes it, the results shown stay
    // as they are, and scanFileSaved follows. Refused: a folder inside a scan file's drive,
    // a scan read from standard input, no results, a scan running.
    CTallymapDoc::Showing SaveScanFile(const std::string& path);
    struct SavedScanFile {
        std::string path;
        bool walked = false;  // by a walk of its own
        ScanError error;      // Stopped, or CannotSave with the reason
    };
    const SavedScanFile& LastSave() const { return m_lastSave; }
    // Why the last walk kept no scan file though RememberScans asked for one; else empty.
    // Known at scanFinished, or at scanFileDone when the file was finished after.
    const std::string& ScanFileNote() const { return m_strScanFileNote; }
    // The scan file the last walk wrote, and of which branch; an empty path when none.
    const std::string& LastScanFile() const { return m_lastScanFile.path; }
    // A scan file a walk of this session kept: its branch's bytes and files by the measure
    // asked for, known without reading it (a scan file's totals need it read whole).
    struct ScanFileFigures {
        double dBytes = 0.0;
        std::uint64_t nFiles = 0;
    };
    std::optional<ScanFileFigures> KeptScanFileFigures(const std::string& path,
                                                       bool bDiskUsage) const;

    // Reads a scan file on a job of its own, as Open Scan File does, for a comparison: the
    // results shown stay as they are, and earlierScanRead hands over what was read (its
    // readError set when it could not be). False while a scan runs.
    bool ReadEarlierScan(const std::string& path);

    // Save Scan File's walk, and the earlier scan's read.
    CScanJob& SaveJob() { return m_saveJob; }
    CScanJob& EarlierJob() { return m_earlierJob; }
    bool IsRunning() const { return m_saveJob.IsRunning() || m_earlierJob.IsRunning(); }

    // For the document's walks. Where the walk about to start keeps its scan file
    // (RememberScans), or empty; what the walk's scan file came to (the last scan file, the
    // oldest ones pruned, the note).
    std::string RememberedScanPath();
    void KeepScanFile(const ScanOutcome& outcome);
    // The last walk's scan file no longer holds what the disk does (a removal): Save Scan
    // File walks again.
    void ForgetLastScanFile();

signals:
    // Save Scan File's own walk has ended: LastSave() says what came of it.
    void scanFileSaved();
    // A scan's file, finished after its results were shown, is kept (LastScanFile()) or
    // not (ScanFileNote() says why).
    void scanFileDone();
    // A read that ReadEarlierScan started has ended.
    void earlierScanRead(std::shared_ptr<const ScanOutcome> outcome);

private:
    void OnScanFileDone(const ScanFileOutcome& outcome);
    // The walk's file is the last scan file; the branch's oldest ones go past the limit.
    void Kept(const std::string& path, const platform::BranchPath& branch,
              const std::string& branchText);
    void OnSaveWalkDone(const ScanOutcome& outcome);

    CTallymapDoc& m_doc;
    struct LastScanFile {
        std::string path;
        platform::BranchPath branch;
    } m_lastScanFile;
    std::string m_strScanFileNote;
    // The figures of every walk that was to keep its scan file, by that file's path.
    struct WalkFigures {
        bool bDiskUsage = false;  // the measure of the first of each pair
        bool bBoth = false;       // the second is known too
        ScanFileFigures measured, other;
    };
    std::vector<std::pair<std::string, WalkFigures>> m_listWalkFigures;
    SavedScanFile m_lastSave;
    std::string m_strEarlierScan;  // the file it was last asked to read
    CScanJob m_saveJob;
    CScanJob m_earlierJob;
};
