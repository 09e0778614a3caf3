#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ScanCounts.h"
#include "formats/NcduJson.h"
#include "kept/KeptTotals.h"
#include "remote/RemoteScan.h"
#include "scan/ScanEngine.h"

class QEvent;

// What a finished walk hands over: the engine's figures for the request it was given, and
// the per-folder totals when they were kept.
struct ScanOutcome {
    platform::ScanRequest request;
    platform::ScanResult result;
    platform::KeptTotals kept;  // whole only when result.kept
    std::chrono::milliseconds elapsed{0};
    // A scan file read (StartRead) instead of a walk: kept holds its totals when readError is
    // empty; result.stopped says it was stopped.
    bool fileRead = false;
    std::string filePath;
    formats::NcduScanInfo info;
    std::string readError;
    platform::RemoteSource remote;  // the folder scanned over ssh, when it was not a file
    // The scan file a walk wrote as it went (Start with a path): whole when scanFileWritten,
    // else nothing is at scanFilePath and scanFileError says why.
    std::string scanFilePath;
    bool scanFileWritten = false;
    std::string scanFileError;
    // The walk kept its totals and wrote the whole tree: the file's end (the compressor's
    // end, the flush to disk, the rename) is made after these results are handed over, and
    // scanFileFinished says what came of it; scanFileWritten and scanFileError say nothing.
    bool scanFilePending = false;
    // The walk ended for want of memory: nothing of it is kept, and no scan file was written
    // (scanFileError says so). A read says so in readError, as the reader itself does.
    bool outOfMemory = false;
};

// What came of a scan file whose end was made after its walk's results (scanFilePending).
struct ScanFileOutcome {
    std::string path;
    platform::BranchPath branch;  // the walk's
    std::string branchText;       // and as the request named it
    bool written = false;         // whole at path; else nothing is there and error says why
    std::string error;
};

// A scan file to read on the worker, measured as options says, with at most folderLimit
// folders below its top folder.
struct FileReadRequest {
    std::string path;
    std::vector<std::string> parts;  // several files read as one (formats::NcduMerge); path first
    platform::ScanOptions options;
    std::uint64_t folderLimit = ~std::uint64_t(0);
    // Set: the scan is made on that machine over ssh and read as it streams (path names it).
    platform::RemoteSource remote;
};
// A read of path measured as options says, its folders bounded as a disk scan's kept totals
// are.
FileReadRequest ReadRequestFor(const std::string& path, const platform::ScanOptions& options);

// One scan at a time: the worker thread, the engine, the per-folder handshake and the stop.
// It lives on the thread that starts it, which must run an event loop: the worker hands over
// to it by a posted CJobEvent (Stage::Progress, Stage::Done, Stage::FileDone), delivered
// there as the signals progress, finished and scanFileFinished.
//
// The handshake, with one walker: after each folder the worker waits until the flag is 1,
// sets it to 0, stores the folder's path and hands over Stage::Progress; delivering it emits
// progress with that text and only then sets the flag to 1 again. With more walkers a
// folder is offered only when the flag is 1, so the walkers never wait for the window.
class CScanJob : public QObject {
    Q_OBJECT
public:
    explicit CScanJob(QObject* parent = nullptr);
    ~CScanJob() override;
    CScanJob(const CScanJob&) = delete;
    CScanJob& operator=(const CScanJob&) = delete;

    // Starts the walk of a copy of request and returns at once; false, with nothing changed,
    // while a walk runs. keep asks for the per-folder totals. A scanFilePath asks for the
    // walked tree as a scan file there too, written whole or not at all by the same walk
    // (formats::NcduScanFile); a stopped walk leaves none. A walk that keeps nothing is
    // made for its file alone, and does not run when the file cannot be made. With keep,
    // the results do not wait for the file's end: see ScanOutcome::scanFilePending.
    bool Start(platform::ScanRequest request, bool keep, std::string scanFilePath = {});
    // The other work a job does: reads a scan file on the worker, so that a large file, or
    // a pipe or device put in its place, never holds the window. Progress is offered as
    // with several walkers (the worker never waits for it); Stop ends the read, which then
    // fails. False while a walk or a read runs.
    bool StartRead(FileReadRequest request);
    // From Start until finished has been emitted.
    bool IsRunning() const { return m_bRunning; }
    // From finished with a pending scan file until scanFileFinished has been emitted.
    bool IsFinishingFile() const { return m_bFinishing; }
    // Waits for the pending scan file's end and emits scanFileFinished before it returns;
    // nothing when none is pending. A new walk or read does this first, so a file is never
    // left half made and its outcome always comes before the next walk's.
    void FinishScanFile();
    // Ends the walk early: it stops at its next folder, finished still comes, with what was
    // summed so far marked stopped. Nothing happens when no walk runs.
    void Stop();
    bool IsStopping() const { return m_bRunning && m_bStop.load(); }
    // The running walk's counts so far (after it, the last walk's).
    ScanCounts Counts() const;

    // What the worker hands over to the job's thread.
    enum class Stage {
        Progress,  // a folder has been summed: progress follows
        Done,      // the walk or read has ended: finished follows
        FileDone,  // the pending scan file is whole, or gone: scanFileFinished follows
    };

    // Seams for tests of the handshake and of what follows a hand-over.
    // The text of the last progress and the flag.
    const std::string& ProgressText() const { return m_strProgress; }
    int ProgressAck() const { return m_bProgressAck.load(); }
    // Runs on the worker just before each hand-over (FileDone too, once the file is finished);
    // set while no walk runs.
    void SetBeforeHandOverForTest(std::function<void(Stage)> fn)
    {
        m_fnBeforeHandOver = std::move(fn);
    }
    // While held, progress and the end wait in the job undelivered, as a window too busy to
    // take them would leave them: the walker waits for its text to be taken and finished does
    // not come. Released, they are delivered in the order they came.
    void HoldForTest(bool bHold);
    int HeldForTest() const { return int(m_listHeld.size()); }

signals:
    // A folder has been summed. The worker waits until the slots return.
    void progress(const std::string& text);
    // The walk has ended and IsRunning() is already false; the worker has been joined, unless
    // it still finishes the scan file (outcome->scanFilePending).
    void finished(std::shared_ptr<const ScanOutcome> outcome);
    // The pending scan file is whole, or gone; the worker has been joined. The job going away
    // first still lets the file be made whole or removed, unreported.
    void scanFileFinished(std::shared_ptr<const ScanFileOutcome> outcome);
    // IsRunning() has turned: at a walk's or read's start, and at its end just before
    // finished.
    void runningChanged(bool bRunning);

protected:
    bool event(QEvent* e) override;

private:
    class ProgressVisitor;
    void Run();
    std::shared_ptr<ScanFileOutcome> Walk(formats::NcduScanFile& file,
                                          platform::ScanResult& walked);
    void Read(const FileReadRequest& request);
    bool BeginWork();
    void PublishProgress(const platform::ProgressText& progress);
    void Post(Stage stage, std::shared_ptr<const void> pPayload = {});
    void Deliver(Stage stage, const std::shared_ptr<const void>& pPayload);
    void Acknowledge();

    platform::ScanEngine m_engine;
    std::thread m_worker;
    bool m_bRunning = false;
    bool m_bFinishing = false;  // the worker still makes the last walk's scan file
    bool m_bKeep = false;
    std::string m_strScanFile;                // the running walk's scan file; empty for none
    std::string m_strScanRoot;                // the native folder it is of
    std::shared_ptr<ScanOutcome> m_pOutcome;  // written by the worker until Stage::Done
    // 1: the window side has taken the last progress text; the worker may publish the next.
    std::atomic<int> m_bProgressAck{1};
    std::string m_strProgress;
    std::atomic<bool> m_bStop{false};
    // Set only when the job goes away mid-walk, so the worker never waits for an
    // acknowledgement that cannot come.
    std::atomic<bool> m_bAbandon{false};
    std::chrono::steady_clock::time_point m_start{};
    std::chrono::milliseconds m_elapsed{0};
    // The running read's counts; the engine's are the walk's.
    bool m_bReading = false;
    std::atomic<std::uint64_t> m_readFolders{0}, m_readFiles{0}, m_readBytes{0};
    std::function<void(Stage)> m_fnBeforeHandOver;
    bool m_bHold = false;
    std::vector<Stage> m_listHeld;
};

// Runs an event loop until job has delivered finished, and scanFileFinished when its file
// was pending; returns at once when no walk runs and no file is pending. False when timeout
// (if not zero) passed first. The commands without a window, the tests and the benchmark
// wait for a scan with this.
bool WaitForScan(CScanJob& job, std::chrono::milliseconds timeout = {});
