#pragma once

#include "document/TallymapDoc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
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
void WriteBytes(const std::string& path, const std::string& bytes);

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

// Records what the document asks of the window side; scan messages are queued for Pump.
class RecorderHost : public CDocHost {
public:
    struct ProgressBox : CProgressBox {
        explicit ProgressBox(RecorderHost& host) : host(host) { ++host.boxesOpen; }
        ~ProgressBox() override { --host.boxesOpen; }
        void SetText(const std::string& text) override { host.boxTexts.push_back(text); }
        RecorderHost& host;
    };

    void SetStatusText(const std::string& text) override { statusTexts.push_back(text); }
    void SetWindowTitle(const std::string& title) override { titles.push_back(title); }
    void MessageBox(const std::string& text) override { messages.push_back(text); }
    std::unique_ptr<CProgressBox> CreateProgressBox() override
    {
        ++boxesCreated;
        return std::make_unique<ProgressBox>(*this);
    }
    void DeleteAllSizeListRows() override { rows.clear(); }
    void InsertSizeListRow(int index, const std::string& name) override
    {
        rows.emplace_back(index, name);
    }
    void PostScanMessage(int message) override;
    void UpdateAllViews() override { ++viewUpdates; }
    void MessageBeep() override { ++beeps; }

    // Handles queued scan messages as the main frame does, until the scan is done.
    // onProgress runs before each acknowledgement.
    void Pump(CTallymapDoc& doc, const std::function<void()>& onProgress = {});

    std::vector<std::string> statusTexts, titles, messages, boxTexts, progressTexts;
    std::vector<std::pair<int, std::string>> rows;
    int boxesCreated = 0, boxesOpen = 0, viewUpdates = 0, beeps = 0;
    int ackSeenSetAtPost = 0;  // progress posts made while the flag still read 1
    std::atomic<int> progressPosts{0}, donePosts{0};

    CTallymapDoc* watched = nullptr;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<int> m_queue;
};

// Sets the branch, rescans and pumps the scan to its end.
void Scan(CTallymapDoc& doc, RecorderHost& host, const std::string& branch);

}  // namespace fixture
