/*
 * Checks that work given to RunOffThread runs on another thread, that its answer arrives on the
 * window thread, and that the answer is dropped once the receiver is destroyed. Answers are
 * delivered only while events are processed, so both tests pump them by hand and need a running
 * QCoreApplication.
 */
#include "sys/OffThread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <semaphore>

namespace {

// Runs the window thread's events until done() or a second has gone.
template <class Done>
bool Wait(Done done)
{
    for (int i = 0; i < 1000 && !done(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    // Asked once more, so an answer delivered in the last round still counts.
    return done();
}

TEST(OffThreadTest, TheAnswerComesOnTheWindowThreadWhileTheReceiverLives)
{
    QObject receiver;
    QThread* worker = nullptr;
    QThread* delivered = nullptr;
    int answer = 0;
    platform::RunOffThread(
        &receiver,
        [&worker] {
            worker = QThread::currentThread();
            return std::make_unique<int>(42);  // answers that only move are fine
        },
        [&](std::unique_ptr<int> got) {
            answer = *got;
            delivered = QThread::currentThread();
        });
    ASSERT_TRUE(Wait([&] { return answer != 0; }));
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(delivered, QCoreApplication::instance()->thread());
    EXPECT_NE(worker, delivered);
}

TEST(OffThreadTest, AReceiverGoneBeforeTheAnswerIsNeverCalled)
{
    auto receiver = std::make_unique<QObject>();
    // Holds the worker back until the receiver is destroyed, which fixes the order: reset,
    // release, then the answer.
    std::binary_semaphore go(0);
    std::atomic<bool> worked = false;
    bool called = false;
    platform::RunOffThread(
        receiver.get(),
        [&] {
            go.acquire();
            worked = true;
            return 1;
        },
        [&](int) { called = true; });
    receiver.reset();
    go.release();
    // Ensures the work has ended before its flag is read.
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(worked);
    // The queued answer has its turn, and finds the receiver gone.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

}  // namespace
