#include "MountWatcher.h"

namespace platform {

MountWatcher::MountWatcher(QObject* parent) : QObject(parent), m_fd(OpenMountInfo())
{
    m_timerSettle.setSingleShot(true);
    m_timerSettle.setInterval(kSettleMs);
    connect(&m_timerSettle, &QTimer::timeout, this, &MountWatcher::changed);
    if (!m_fd)
        return;
    // The kernel takes the mark back when it reports it: nothing has to be read to re-arm.
    // The moment counts from the first change of a burst, not the last: mounts that never
    // stop (a container runtime's) must not hold the news back for good.
    m_notifier.setSocket(m_fd.get());
    connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
        if (!m_timerSettle.isActive())
            m_timerSettle.start();
    });
    m_notifier.setEnabled(true);
}

std::vector<MountEntry> MountWatcher::Mounts() const { return ReadMountInfo(m_fd.get()); }

}  // namespace platform
