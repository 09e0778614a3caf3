#pragma once

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScanJob.h"
#include "TallymapDoc.h"
#include "fs/BranchPath.h"
#include "fs/FileSystem.h"
#include "fs/ScanOptions.h"
#include "kept/KeptTotals.h"
#include "remote/RemoteScan.h"

// The drives that are not disks of this computer: a scan read from a file other tools write
// (the JSON export of disk-usage browsers), several such files merged, or a folder of another
// machine scanned there over ssh. Each is shown as a drive of its own, at the first free
// letter from Z: down, and is read on this class's own job. Once read, the document shows
// the drive's folders from what was read; ReScan reads it again.
class CScanFileDrives : public QObject {
    Q_OBJECT
public:
    explicit CScanFileDrives(CTallymapDoc& doc);
    ~CScanFileDrives() override;
    CScanFileDrives(const CScanFileDrives&) = delete;
    CScanFileDrives& operator=(const CScanFileDrives&) = delete;

    // A scan file as a drive of its own. Its folders come from the file, read on the job's
    // worker (Scanning); when it has been read, the document's branch is its drive and
    // scanFinished follows, or ScanFailure() says why it could not be opened.
    CTallymapDoc::Showing OpenScanFile(const std::string& path);
    // Several scan files as one drive: their trees merged below their deepest common folder
    // (formats::NcduMerge); one path is OpenScanFile's.
    CTallymapDoc::Showing OpenScanFiles(const std::vector<std::string>& paths);
    // A folder of another machine, scanned there over ssh (its own config, keys and agent)
    // and read as it streams, shown as OpenScanFile shows a file. Refused at once when the
    // destination or the path cannot be used (a destination beginning with "-" would be an
    // option of ssh's).
    CTallymapDoc::Showing OpenRemoteFolder(const platform::RemoteSource& source);

    struct ScanFile {
        char letter = 0;
        std::string path;      // the file
        std::string rootPath;  // the folder it was made of, as the file names it
        platform::KeptTotals kept;
        platform::ScanOptions options;   // what was counted when it was read
        bool stale = false;              // to be read again before it is shown (Refresh)
        platform::RemoteSource remote;   // set when it is scanned over ssh (path: host:path)
        std::vector<std::string> parts;  // the files merged, when several; path is the first
    };
    const std::vector<ScanFile>& ScanFiles() const { return m_scanFiles; }
    const ScanFile* FindScanFile(char letter) const;
    // After the drive map changed (Refresh): a scan file whose letter a drive has now moves
    // to the first free one.
    void ReassignScanFileLetters();
    // The sub-folders of a folder of a scan file's drive, as the tree lists them; nothing
    // when the letter is no scan file's.
    std::optional<std::vector<platform::SubFolder>> ListScanFileFolder(
        const platform::BranchPath& branch) const;

    // The job that reads the files and the remote folders.
    CScanJob& Job() { return m_job; }

    // For the document. The branch of a scan file's drive, the file read again first when
    // bReread (or stale, or counted otherwise); nothing when the branch's letter is no scan
    // file's.
    std::optional<CTallymapDoc::Showing> ShowScanFile(bool bReread);
    // Refresh: each is read again before it is next shown.
    void MarkStale();

signals:
    // A scan file or remote folder has become a drive of its own at letter, its top folder
    // shown; the document's scanFinished follows.
    void driveOpened(char letter);

private:
    CTallymapDoc::Showing StartRead(char letter, const std::string& path,
                                    const platform::RemoteSource& remote = {},
                                    const std::vector<std::string>& parts = {});
    void OnReadDone(const ScanOutcome& outcome);
    void OnFileRead(const ScanOutcome& outcome);
    char FreeLetter() const;
    ScanFile* MutableScanFile(char letter);

    CTallymapDoc& m_doc;
    std::vector<ScanFile> m_scanFiles;
    char m_readLetter = 0;                 // the scan file being read; 0 when it is a new one
    char m_openedLetter = 0;               // the new drive the read made, till it is told
    std::vector<std::string> m_readParts;  // the files being merged, when several
    // What was shown when a drive of a new scan file or remote folder began to be read; shown
    // again when it cannot be opened.
    struct ShownBeforeOpen {
        std::shared_ptr<const CScanResults> results;
        bool bHave = false;
    };
    std::optional<ShownBeforeOpen> m_shownBeforeOpen;
    CScanJob m_job;
};

// The scan file as messages name it.
std::string ScanFileNamed(const std::string& path);
// The scan file, or the remote folder, that a read's outcome came from.
std::string SourceNamed(const ScanOutcome& outcome);
