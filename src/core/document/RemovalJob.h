#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <thread>

#include "ScanCounts.h"
#include "fs/Remove.h"

class QEvent;

// A removal, or the measuring before its question, on a thread of its own, so that the
// window keeps painting and Stop is heard. One at a time; it lives on the thread that starts
// it, which must run an event loop: the worker posts its end there as a CJobEvent, as a scan
// job does, delivered as finished once the worker has been joined, so what the work wrote is
// the starter's to read.
class CRemovalJob : public QObject {
    Q_OBJECT
public:
    explicit CRemovalJob(QObject* parent = nullptr);
    ~CRemovalJob() override;  // asks the work to stop and waits for it
    CRemovalJob(const CRemovalJob&) = delete;
    CRemovalJob& operator=(const CRemovalJob&) = delete;

    // Runs work on the worker with the job's control; false while work runs.
    bool Start(std::function<void(platform::RemoveControl&)> work);
    bool IsRunning() const { return m_bRunning; }
    // The work sees it at its next entry; finished still comes.
    void Stop() { m_control.stop = true; }
    // What the work got through so far, for the progress box.
    ScanCounts Counts() const;
    // The last work ran out of memory and ended early: what it wrote is not to be trusted.
    bool OutOfMemory() const { return m_bOutOfMemory; }

signals:
    void finished();

protected:
    bool event(QEvent* e) override;

private:
    platform::RemoveControl m_control;
    std::thread m_worker;
    bool m_bRunning = false;
    bool m_bOutOfMemory = false;  // written by the worker, read after it is joined
    std::chrono::steady_clock::time_point m_start{};
};

// Runs an event loop until job has delivered finished; at once when it runs nothing.
void WaitForRemoval(CRemovalJob& job);
