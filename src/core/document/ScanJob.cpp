#include "ScanJob.h"

#include "JobEvent.h"
#include "RemoteRead.h"
#include "fs/Drives.h"
#include "settings/ProfileKeys.h"
#include "results/ScanResults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace {

// How long the worker re-reads the flag before it sleeps on it: a round trip through the
// event loop usually ends within this.
constexpr int kSpinsBeforeSleep = 2000;

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Records held for their turn, as made: packing them would cost the walk about a third more
// time (1,000,000 files: 0.20 s against 0.16 s, without the file 0.14 s). A tree of that
// size holds at most its whole file at once, 38 MiB. Its walkers far ahead of the writer may
// take all of the budget (HoldPlain), not a fifth: at 5,000,000 files (some 190 MiB held at
// most) the walk takes 1.19 x the walk without the file, against 1.7 to 2.0 x held at a fifth,
// and the window 65 to 150 MiB more at its peak. A bound, not an allocation.
constexpr std::size_t kScanFileBudget = std::size_t(256) << 20;

// A scan file compressed as the walk goes must not hold the walk back: zstd's fastest
// ordinary level (a file about 3% larger than its default's) on threads of its own.
formats::Packing ScanFilePacking()
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return formats::Packing{1, int(std::clamp(cores / 4, 1u, 4u))};
}

// As the scan file's reader says it.
constexpr const char* kNotEnoughMemory = "not enough memory";

}  // namespace

// Hands summed folders to the handshake; ends the walk when it is stopped or abandoned.
class CScanJob::ProgressVisitor final : public platform::FolderVisitor {
public:
    explicit ProgressVisitor(CScanJob& job) : m_job(job) {}
    bool FolderSummed(const platform::ProgressText& progress) override
    {
        m_job.PublishProgress(progress);
        return !m_job.m_bAbandon.load(std::memory_order_relaxed) && !m_job.m_bStop.load();
    }
    bool CanTakeProgress() override { return m_job.m_bProgressAck.load() != 0; }

private:
    CScanJob& m_job;
};

CScanJob::CScanJob(QObject* parent) : QObject(parent) {}

CScanJob::~CScanJob()
{
    // A worker finishing a scan file is not stopped: the file is made whole, or removed.
    if (m_worker.joinable()) {
        m_bAbandon = true;
        m_engine.RequestStop();
        m_bProgressAck = 1;
        m_bProgressAck.notify_all();
        m_worker.join();
    }
    // Messages the worker posted and nobody took go with the object.
}

bool CScanJob::BeginWork()
{
    if (m_bRunning)
        return false;
    FinishScanFile();
    // The last walk's worker posted its end before it left; its message has been handled.
    if (m_worker.joinable())
        m_worker.join();
    m_bRunning = true;
    m_bStop = false;
    m_bAbandon = false;
    // A fresh walk starts with the flag set, whatever an earlier one left.
    m_bProgressAck = 1;
    m_strProgress.clear();
    m_pOutcome = std::make_shared<ScanOutcome>();
    m_start = std::chrono::steady_clock::now();
    emit runningChanged(true);
    return true;
}

bool CScanJob::Start(platform::ScanRequest request, bool keep, std::string scanFilePath)
{
    if (!BeginWork())
        return false;
    m_bReading = false;
    m_bKeep = keep;
    m_strScanFile = std::move(scanFilePath);
    m_strScanRoot.clear();
    if (!m_strScanFile.empty())
        m_strScanRoot = platform::NativePath(request.branchPath).value_or(std::string());
    m_pOutcome->request = std::move(request);
    m_engine.Prepare();
    try {
        m_worker = std::thread(&CScanJob::Run, this);
    } catch (const std::system_error&) {
        // No thread to walk on is no memory for one: the walk ends at once, and says so.
        m_pOutcome->outOfMemory = true;
        m_pOutcome->result.stopped = true;
        m_pOutcome->scanFilePath = m_strScanFile;
        if (!m_strScanFile.empty())
            m_pOutcome->scanFileError = kNotEnoughMemory;
        Post(Stage::Done);
    }
    return true;
}

bool CScanJob::StartRead(FileReadRequest request)
{
    if (!BeginWork())
        return false;
    m_bReading = true;
    m_readFolders = m_readFiles = m_readBytes = 0;
    m_pOutcome->fileRead = true;
    m_pOutcome->filePath = request.path;
    m_pOutcome->remote = request.remote;
    try {
        m_worker = std::thread([this, request = std::move(request)] { Read(request); });
    } catch (const std::system_error&) {
        m_pOutcome->readError = kNotEnoughMemory;
        Post(Stage::Done);
    }
    return true;
}

void CScanJob::Read(const FileReadRequest& request)
{
    ScanOutcome& outcome = *m_pOutcome;
    formats::NcduReadLimits limits;
    limits.folders = request.folderLimit;
    limits.progress = [this, &request](const formats::NcduReadProgress& p) {
        m_readFolders = p.folders;
        m_readFiles = p.files;
        m_readBytes = p.bytes;
        if (m_bAbandon.load(std::memory_order_relaxed) || m_bStop.load())
            return false;
        // Offered only when the last text was taken: the read never waits for the window.
        if (m_bProgressAck.load() != 0) {
            m_bProgressAck = 0;
            // A remote scan is told by what has come of it.
            if (!request.remote.empty()) {
                m_strProgress = request.remote.Text() + " (" +
                                FormatSize(double(p.bytesRead), kUnitsAutomatic) + " received, " +
                                std::to_string(p.folders) + " folders)";
                Post(Stage::Progress);
                return true;
            }
            // A stream's size is not known: it is told in bytes read.
            m_strProgress =
                (request.path == formats::kStandardInput ? std::string("standard input")
                 : request.parts.size() > 1 ? std::to_string(request.parts.size()) + " scan files"
                                            : request.path) +
                " (" +
                (p.fileBytes > 0
                     ? std::to_string(p.bytesRead * 100 /
                                      std::max<std::uint64_t>(p.fileBytes, p.bytesRead)) +
                           "%)"
                     : FormatSize(double(p.bytesRead), kUnitsAutomatic) + " read)");
            Post(Stage::Progress);
        }
        return true;
    };
    bool read = false;
    // The reader says when the totals do not fit; anything else short of memory (ssh's
    // start, the progress text) ends the read the same way rather than the program.
    try {
        read = !request.remote.empty()
                   ? ReadRemoteScan(request.remote, request.options, outcome.kept, outcome.info,
                                    outcome.readError, limits)
               : request.parts.size() > 1
                   ? formats::ReadNcduExports(request.parts, request.options, outcome.kept,
                                              outcome.info, outcome.readError, limits)
                   : formats::ReadNcduExport(request.path, request.options, outcome.kept,
                                             outcome.info, outcome.readError, limits);
    } catch (const std::bad_alloc&) {
        outcome.readError = kNotEnoughMemory;
    }
    if (!read) {
        outcome.kept.clear();
        outcome.result.stopped = m_bStop.load();
    }
    if (!m_bAbandon)
        Post(Stage::Done);
}

void CScanJob::Run()
{
    ScanOutcome& outcome = *m_pOutcome;
    // The scan file, whose end may be made after the results are handed over (later).
    std::unique_ptr<formats::NcduScanFile> file;
    std::shared_ptr<ScanFileOutcome> later;
    platform::ScanResult walked;  // what Finish asks of a whole walk; the outcome is handed on
    // Any allocation of the walk may fail: the thread ends it with a message, not the
    // program. By the catch what the walk held is given back.
    try {
        file = std::make_unique<formats::NcduScanFile>();
        later = Walk(*file, walked);
    } catch (const std::bad_alloc&) {
        file.reset();  // a file begun is removed
        later.reset();
        outcome.request.order = nullptr;
        outcome.kept.clear();
        outcome.result = platform::ScanResult{};
        outcome.result.stopped = true;
        outcome.outOfMemory = true;
        outcome.scanFilePending = false;
        outcome.scanFileWritten = false;
        outcome.scanFilePath = m_strScanFile;
        if (!m_strScanFile.empty())
            outcome.scanFileError = kNotEnoughMemory;
    }
    // The outcome is the window's from here on.
    if (!m_bAbandon)
        Post(Stage::Done);
    if (!later)
        return;
    try {
        later->written = file->Finish(walked, later->error);
    } catch (const std::bad_alloc&) {
        file.reset();
        later->written = false;
        later->error = kNotEnoughMemory;
    }
    if (!m_bAbandon)
        Post(Stage::FileDone, std::move(later));
}

std::shared_ptr<ScanFileOutcome> CScanJob::Walk(formats::NcduScanFile& file,
                                                platform::ScanResult& walked)
{
    ProgressVisitor visitor(*this);
    ScanOutcome& outcome = *m_pOutcome;
    // The scan file is made by the walk itself: its folders go out as the walkers read them.
    bool bFile = false;
    if (!m_strScanFile.empty()) {
        outcome.scanFilePath = m_strScanFile;
        if (m_strScanRoot.empty())
            outcome.scanFileError = "the branch has no folder on this system";
        else if ((bFile = file.Open(m_strScanFile, m_strScanRoot, outcome.scanFileError, {},
                                    kScanFileBudget, ScanFilePacking()))) {
            file.Order().HoldPlain();
            outcome.request.order = &file.Order();
        }
    }
    // A walk made only for its file does not run without one.
    if (bFile || m_bKeep || m_strScanFile.empty())
        outcome.result = m_engine.Run(outcome.request, visitor, m_bKeep ? &outcome.kept : nullptr);
    outcome.request.order = nullptr;  // it goes with the file
    // Results to show do not wait for the end of a file that is whole so far: the flush to
    // disk alone may take longer than the walk.
    const bool bLater = bFile && m_bKeep && file.Order().Finished() && !file.Order().Failed();
    std::shared_ptr<ScanFileOutcome> later;
    if (bLater) {
        later = std::make_shared<ScanFileOutcome>();
        later->path = outcome.scanFilePath;
        later->branch = outcome.request.branchPath;
        later->branchText = outcome.request.branch;
        walked.outOfDescriptors = outcome.result.outOfDescriptors;
        outcome.scanFilePending = true;
    } else if (bFile) {
        outcome.scanFileWritten = file.Finish(outcome.result, outcome.scanFileError);
    }
    if (!outcome.result.kept)
        outcome.kept.clear();
    return later;
}

void CScanJob::Post(Stage stage, std::shared_ptr<const void> pPayload)
{
    if (m_fnBeforeHandOver)
        m_fnBeforeHandOver(stage);
    PostJobEvent(this, int(stage), std::move(pPayload));
}

void CScanJob::PublishProgress(const platform::ProgressText& progress)
{
    for (int spins = 0; m_bProgressAck.load() == 0; ++spins) {
        if (spins < kSpinsBeforeSleep)
            CpuRelax();
        else
            m_bProgressAck.wait(0);
    }
    if (m_bAbandon || m_bStop)
        return;  // nothing more to show: the walk ends now
    m_bProgressAck = 0;
    // Only what differs from the last text is copied, so a folder costs the same however
    // deep it lies.
    progress.ApplyTo(m_strProgress);
    Post(Stage::Progress);
}

void CScanJob::Acknowledge()
{
    m_bProgressAck = 1;
    m_bProgressAck.notify_one();
}

void CScanJob::Stop()
{
    if (!m_bRunning || !m_worker.joinable())
        return;
    m_bStop = true;
    m_engine.RequestStop();
    // A worker waiting for the acknowledgement wakes, sees the stop and publishes nothing:
    // the text a posted progress message will read stays as it was.
    m_bProgressAck = 1;
    m_bProgressAck.notify_all();
}

ScanCounts CScanJob::Counts() const
{
    ScanCounts counts;
    if (m_bReading) {
        counts.folders = m_readFolders.load();
        counts.files = m_readFiles.load();
        counts.bytes = double(m_readBytes.load());
    } else {
        const platform::ScanEngine::Counts live = m_engine.LiveCounts();
        counts.folders = live.folders;
        counts.files = live.files;
        counts.bytes = double(live.bytes);
    }
    counts.elapsed = m_bRunning ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - m_start)
                                : m_elapsed;
    return counts;
}

bool CScanJob::event(QEvent* e)
{
    if (!CJobEvent::Is(e))
        return QObject::event(e);
    TakeJobEvent(this);
    const auto& handed = static_cast<const CJobEvent&>(*e);
    const auto stage = Stage(handed.stage);
    if (m_bHold && stage != Stage::FileDone)
        m_listHeld.push_back(stage);
    else
        Deliver(stage, handed.payload);
    return true;
}

void CScanJob::Deliver(Stage stage, const std::shared_ptr<const void>& pPayload)
{
    switch (stage) {
    case Stage::Progress:
        // The text is read before the acknowledgement: the worker overwrites it as soon as
        // it may.
        if (m_bRunning)
            emit progress(m_strProgress);
        Acknowledge();
        return;
    case Stage::FileDone:
        // Taken at once by FinishScanFile, which joined the worker already.
        if (std::exchange(m_bFinishing, false) && m_worker.joinable())
            m_worker.join();
        emit scanFileFinished(std::static_pointer_cast<const ScanFileOutcome>(pPayload));
        return;
    case Stage::Done: {
        // A worker still finishing the scan file is joined when it has.
        m_bFinishing = m_pOutcome->scanFilePending;
        if (!m_bFinishing && m_worker.joinable())
            m_worker.join();
        m_elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - m_start);
        std::shared_ptr<ScanOutcome> outcome = std::move(m_pOutcome);
        outcome->elapsed = m_elapsed;
        m_bRunning = false;
        emit runningChanged(false);
        emit finished(std::move(outcome));
        return;
    }
    }
}

void CScanJob::HoldForTest(bool bHold)
{
    m_bHold = bHold;
    if (bHold)
        return;
    // Posted again rather than delivered here: the caller may be inside a slot of this job.
    for (const Stage stage : std::exchange(m_listHeld, {}))
        PostJobEvent(this, int(stage));
}

void CScanJob::FinishScanFile()
{
    if (!m_bFinishing)
        return;
    if (m_worker.joinable())
        m_worker.join();
    m_bFinishing = false;
    // The worker posted the file's end before it left; nothing else of it is left to come.
    QCoreApplication::sendPostedEvents(this, CJobEvent::Type());
}

FileReadRequest ReadRequestFor(const std::string& path, const platform::ScanOptions& options)
{
    FileReadRequest request;
    request.path = path;
    request.options = options;
    // The bound of the kept totals of a disk scan holds for a file's too.
    request.folderLimit = std::uint64_t(platform::keys::Read(platform::keys::kKeepFolders));
    return request;
}

bool WaitForScan(CScanJob& job, std::chrono::milliseconds timeout)
{
    const auto idle = [&job] { return !job.IsRunning() && !job.IsFinishingFile(); };
    if (idle())
        return true;
    QEventLoop loop;
    QObject::connect(&job, &CScanJob::finished, &loop, [&] {
        if (!job.IsFinishingFile())
            loop.quit();
    });
    QObject::connect(&job, &CScanJob::scanFileFinished, &loop, &QEventLoop::quit);
    if (timeout.count() > 0)
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return idle();
}
