/*
 * Runs one piece of work at a time on a std::thread: Start resets the shared control and launches
 * it, Counts polls that control meanwhile, and event joins the thread before announcing the end.
 */
#include "RemovalJob.h"

#include "JobEvent.h"

#include <QEvent>
#include <QEventLoop>

#include <memory>
#include <new>

CRemovalJob::CRemovalJob(QObject* parent) : QObject(parent) {}

CRemovalJob::~CRemovalJob()
{
    m_control.stop = true;
    if (m_worker.joinable())
        m_worker.join();
}

bool CRemovalJob::Start(std::function<void(platform::RemoveControl&)> work)
{
    if (m_bRunning)
        return false;
    // Assigning over a std::thread that is still joinable would end the program.
    if (m_worker.joinable())
        m_worker.join();
    // Reset before the thread exists, so a Stop left from the last run cannot end this one.
    m_control.stop = false;
    m_control.files = 0;
    m_control.folders = 0;
    m_control.bytes = 0;
    m_bRunning = true;
    m_bOutOfMemory = false;
    m_start = std::chrono::steady_clock::now();
    m_worker = std::thread([this, work = std::move(work)] {
        // An exception leaving the thread would end the program.
        try {
            work(m_control);
        } catch (const std::bad_alloc&) {
            m_bOutOfMemory = true;
        }
        // Posted after bad_alloc too, or m_bRunning would stay true.
        PostJobEvent(this, 0);
    });
    return true;
}

ScanCounts CRemovalJob::Counts() const
{
    ScanCounts counts;
    counts.folders = m_control.folders.load(std::memory_order_relaxed);
    counts.files = m_control.files.load(std::memory_order_relaxed);
    counts.bytes = double(m_control.bytes.load(std::memory_order_relaxed));
    counts.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_start);
    return counts;
}

bool CRemovalJob::event(QEvent* e)
{
    if (!CJobEvent::Is(e))
        return QObject::event(e);
    TakeJobEvent(this);
    // Joined before anyone reads what the work wrote.
    if (m_worker.joinable())
        m_worker.join();
    // Cleared before the signal, so a slot called directly may Start again.
    m_bRunning = false;
    emit finished();
    return true;
}

void WaitForRemoval(CRemovalJob& job)
{
    if (!job.IsRunning())
        return;
    // m_bRunning falls on this same thread, so finished cannot slip in between the check and the
    // connect.
    QEventLoop loop;
    QObject::connect(&job, &CRemovalJob::finished, &loop, &QEventLoop::quit);
    loop.exec();
}
