#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

// Runs work() on a pool thread and hands what it returns to done(answer) on the window
// thread, only while receiver still lives. The answer is delivered through the application
// object, which outlives every receiver, so a receiver gone meanwhile is never touched.
template <class Work, class Done>
void RunOffThread(QObject* receiver, Work work, Done done)
{
    using Answer = std::invoke_result_t<Work&>;
    QThreadPool::globalInstance()->start([guard = QPointer<QObject>(receiver),
                                          work = std::move(work),
                                          done = std::move(done)]() mutable {
        auto answer = std::make_shared<Answer>(work());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, answer, done = std::move(done)]() mutable {
                if (guard)
                    done(std::move(*answer));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace platform
