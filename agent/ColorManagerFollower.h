#pragma once
// Keeps the desktop's colour manager (colord) in step with the agent's
// display profiles while the agent runs. colord forgets the user's profiles
// when it stops (a reboot, an update), and the session may have made
// another profile a display's default meanwhile. So, at the agent's start,
// whenever colord starts again and whenever a display device appears, the
// profiles of the association store are offered to colord anew (colord
// gives each device the profiles it had, in their order) and each
// display's associated profile is made its device's default where it is
// not (platform::RestoreDisplayProfilesToColorManager). This does not touch
// the monitor, so the DDC/CI busy value has no bearing on it. The calls to
// colord run on the colord worker (platform/ColorManagerClient.h): the
// agent's thread never waits for colord.
//
// When the system bus goes away, the follower connects again every few
// seconds, and restores once it has. A restore that colord did not answer
// (stopped, hung) is tried again every few seconds until it does, so that
// colord and the association store agree within seconds of colord's
// return. Whenever colord says a display device changed otherwise, what
// each display's device shows is noted in the display's record
// (platform::NoteColorManagerStates), so that a default the desktop chose
// meanwhile stays the newest decision when the device comes back.
// Without a system bus this does nothing. The trace names each display
// whose profile a restore made its device's default (the device appeared
// after the agent started, or colord started again without it), and the
// device that took it.

#include "agent/TraceLog.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

namespace platform {
class ColorManagerWatch;
}
class QSocketNotifier;

class CColorManagerFollower : public QObject
{
    Q_OBJECT

public:
    static constexpr int kReopenIntervalMs = 5000;

    explicit CColorManagerFollower(QObject* parent = nullptr,
                                   int reopenIntervalMs = kReopenIntervalMs,
                                   CTraceLog trace = CTraceLog());
    ~CColorManagerFollower() override;

    // The number of restores handed to the colord worker (the start's
    // included).
    int Offers() const { return m_offers; }

private:
    void Follow();
    void Unfollow();
    void OnReadable();
    void TryReopen();
    // Offers the store's profiles on the colord worker; why, when given,
    // is what colord did, for the trace.
    void Restore(const char* why);
    void RetryRestore();

    // What the worker's last restore came to, read by the agent's thread.
    struct RestoreState
    {
        std::atomic<bool> running{false};
        std::atomic<bool> unanswered{false};
    };

    std::unique_ptr<platform::ColorManagerWatch> m_watch;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_reopen;
    QTimer m_retry;
    std::shared_ptr<RestoreState> m_restore = std::make_shared<RestoreState>();
    CTraceLog m_trace;
    int m_offers = 0;
};
