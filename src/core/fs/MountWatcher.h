#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "Drives.h"
#include "sys/UniqueFd.h"

#include <vector>

namespace platform {

// Says when the mount table has changed. The kernel marks /proc/self/mountinfo with POLLPRI
// at each mount and unmount; one mount often changes the table several times, so changed()
// comes a moment after the first change, once for all that came meanwhile.
class MountWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 200;

    explicit MountWatcher(QObject* parent = nullptr);

    // False when the table cannot be watched (no /proc): then changed() never comes.
    bool IsWatching() const { return m_fd.valid(); }
    // The table as it is now.
    std::vector<MountEntry> Mounts() const;
    // The change cannot be taken now: changed() comes again after another moment.
    void Postpone() { m_timerSettle.start(); }

signals:
    void changed();

private:
    // Declared first, closed last: the notifier must not outlive the descriptor.
    UniqueFd m_fd;
    QSocketNotifier m_notifier{QSocketNotifier::Exception};
    QTimer m_timerSettle;
};

}  // namespace platform
