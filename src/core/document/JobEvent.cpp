#include "JobEvent.h"

#include <QCoreApplication>

#include <utility>

namespace {

// The event queue hands a posted event, and what the worker wrote before posting it, to the
// job's thread under Qt's own lock, which ThreadSanitizer cannot see in an uninstrumented Qt:
// the hand-over is told to it here.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
void HandOver(void* job) { __tsan_release(job); }
void TakeOver(void* job) { __tsan_acquire(job); }
#else
void HandOver(void*) {}
void TakeOver(void*) {}
#endif

}  // namespace

CJobEvent::CJobEvent(int nStage, std::shared_ptr<const void> pPayload)
    : QEvent(Type()), stage(nStage), payload(std::move(pPayload))
{
}

QEvent::Type CJobEvent::Type()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void PostJobEvent(QObject* job, int nStage, std::shared_ptr<const void> pPayload)
{
    // postEvent takes the event. It is made before the hand-over, so that its making is part
    // of what is handed over.
    auto event = std::make_unique<CJobEvent>(nStage, std::move(pPayload));
    HandOver(job);
    QCoreApplication::postEvent(job, event.release());
}

void TakeJobEvent(QObject* job) { TakeOver(job); }
