#pragma once

#include "document/TallymapDoc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};

void MakeDirs(const std::string& path);
// A sparse file of the given size: no data blocks are written.
void MakeFile(const std::string& path, std::uint64_t size);
void RemoveTree(const std::string& path);
// A file's bytes (empty when it cannot be read), and a file made of the given bytes.
std::string ReadBytes(const std::string& path);
// What the views and the report show of results: the entries, the total and the file count.
std::string Figures(const CScanResults& r);
void WriteBytes(const std::string& path, const std::string& bytes);
// A shell command's standard output, or nullopt when it failed.
std::optional<std::string> Capture(const std::string& command);

// What a plain recursive walk with two listings per folder finds: the order and totals the
// scan must reproduce. skipDotFolders is the literal rule (names beginning with '.' are not
// folders to take).
struct ReferenceScan {
    std::vector<std::string> progress;
    double bytes = 0;
    long files = 0;
};
void ReferenceSum(const std::string& native, const std::string& label, ReferenceScan& out,
                  bool skipDotFolders = false);

// While it lives, the process acts with the effective ids of user nobody, so that folder
// modes hold even for root. ok() is false when the ids could not be taken (skip then);
// a process that is not root keeps its own ids, whose modes already hold.
// HOME and XDG_DATA_HOME as they are now, put back when it goes: for a test that moves the
// home, where the trash lies.
class SavedHome {
public:
    SavedHome();
    ~SavedHome();
    SavedHome(const SavedHome&) = delete;
    SavedHome& operator=(const SavedHome&) = delete;

private:
    std::optional<std::string> m_home, m_dataHome;
};

// Stands in for a full disk while it lives: writes past bytes fail with "File too large"
// (SIGXFSZ ignored); the limit and the signal's handling are restored after.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return m_ok; }

private:
    std::uint64_t m_savedCur = 0, m_savedMax = 0;
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

// Runs body in a child process; success when it returned true there and ended with no
// signal and no abort (an exception escaping it aborts).
::testing::AssertionResult InChild(const std::function<bool()>& body);
// The calling process's address space held to what it has now plus margin, so that a child
// shows what it can do without more; false when it cannot be.
bool HoldAddressSpace(std::uint64_t margin = 2u << 20);

class ActingAsNobody {
public:
    ActingAsNobody();
    ~ActingAsNobody();
    ActingAsNobody(const ActingAsNobody&) = delete;
    ActingAsNobody& operator=(const ActingAsNobody&) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
    bool m_dropped = false;
};

// Runs body as user nobody in a child process when we are root (else here), so permissions
// hold as they do for a user: what it returned, or nullopt when it could not run (the caller
// then skips).
std::optional<std::string> AsNobody(const std::function<std::string()>& body);

// Points the profile at an empty file of its own; call before anything reads it.
void UseEmptyProfile();
void SetProfile(const std::string& section, const std::string& key, const std::string& value);
// Pins drive letter to folder (the profile's "Drives" section) and reloads the drive map.
void PinDrive(char letter, const std::string& folder, const std::string& type = "");

// A tmpfs mounted at folder (an existing one) while it lives, with mount(2): root only. When
// it could not be mounted, why() says so (the caller then skips). Unmounted lazily, so a
// descriptor still open inside never keeps it in the mount table.
class TmpfsMount {
public:
    explicit TmpfsMount(std::string folder);
    ~TmpfsMount() { Unmount(); }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return m_bMounted; }
    const std::string& why() const { return m_why; }
    // False when it was not mounted or umount2(2) failed.
    bool Unmount();

private:
    std::string m_folder;
    std::string m_why;
    bool m_bMounted = false;
};

// A branch from its text form, as a test writes it ("T:\\a\\b").
inline platform::BranchPath At(std::string_view text) { return platform::BranchPath::Parse(text); }

// The entries' names as shown, in order; the entry of that name (nullptr for none).
std::vector<std::string> Names(const CScanResults& results);
std::vector<double> Sizes(const CScanResults& results);
const CEntry* EntryNamed(const CScanResults& results, std::string_view name);

// Bytes below every folder under root (root itself left out), by path relative to it
// ("a/b"): an independent walk of the tree as it is now.
std::map<std::string, std::uint64_t> FolderBytes(const std::string& root);
// The bytes of the files lying directly in a folder.
std::uint64_t OwnFileBytes(const std::string& folder);
// Beside the Alpha/Inner and BETA of a test tree, what ChangeFolders changes:
// shrinks/deep/s (9000), goes/g (700) and BETA/moves (1234).
void AddFoldersToChange(const std::string& root);
// A folder grown (Alpha/Inner/more, 5000), one shrunk (shrinks/deep/s to 1000), one removed
// (goes), one added (new/n, 50) and a file moved across folders (BETA/moves to Alpha).
void ChangeFolders(const std::string& root);

// Follows a document's scans as the window does: records the progress texts delivered and
// the texts of refused showings, counts the worker's posts, and waits for a scan to end.
class ScanRecorder {
public:
    explicit ScanRecorder(CTallymapDoc& doc);
    ~ScanRecorder();
    ScanRecorder(const ScanRecorder&) = delete;
    ScanRecorder& operator=(const ScanRecorder&) = delete;

    // Rescan and ShowBranch of the document; a refusal's text goes into messages.
    CTallymapDoc::Showing Rescan();
    CTallymapDoc::Showing ShowBranch();
    // Runs the event loop until the running scan has ended (at once when none runs).
    // onProgress runs for each progress text, before its acknowledgement.
    void Pump(const std::function<void()>& onProgress = {});

    std::vector<std::string> messages, progressTexts;
    int finishes = 0;                      // scanFinished signals seen
    std::atomic<int> ackSeenSetAtPost{0};  // progress posts made while the flag still read 1
    std::atomic<int> progressPosts{0}, donePosts{0};

private:
    CTallymapDoc::Showing Record(const CTallymapDoc::Showing& showing);

    CTallymapDoc& m_doc;
    std::function<void()> m_onProgress;
};

// Sets the branch from its text, rescans and waits for the scan to end.
void Scan(CTallymapDoc& doc, ScanRecorder& recorder, const std::string& branch);

}  // namespace fixture
