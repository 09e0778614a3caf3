#pragma once

#include <QEvent>
#include <QObject>

#include <memory>

// How a job's worker tells the job's thread what happened: one event of a registered type,
// posted to the job and delivered there in order, never sent. stage says what happened;
// payload carries what the worker hands over with it, if anything.
class CJobEvent final : public QEvent {
public:
    CJobEvent(int nStage, std::shared_ptr<const void> pPayload);
    static QEvent::Type Type();
    static bool Is(const QEvent* e) { return e->type() == Type(); }

    const int stage;
    const std::shared_ptr<const void> payload;
};

// Posts stage (and payload) to job from any thread; what the worker wrote before is the
// job thread's to read when the event arrives.
void PostJobEvent(QObject* job, int nStage, std::shared_ptr<const void> pPayload = {});
// Called first by the job's event(): the other half of the hand-over, for ThreadSanitizer.
void TakeJobEvent(QObject* job);
