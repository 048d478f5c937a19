#include "agent/ColorManagerFollower.h"

#include "platform/ColorDirectory.h"
#include "platform/ColorManagerBus.h"
#include "platform/ColorManagerClient.h"

#include <QSocketNotifier>

#include <utility>
#include <vector>

CColorManagerFollower::CColorManagerFollower(QObject* parent, int reopenIntervalMs, CTraceLog trace)
    : QObject(parent), m_watch(std::make_unique<platform::ColorManagerWatch>()),
      m_trace(std::move(trace))
{
    m_reopen.setInterval(reopenIntervalMs);
    connect(&m_reopen, &QTimer::timeout, this, &CColorManagerFollower::TryReopen);
    m_retry.setInterval(reopenIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, &CColorManagerFollower::RetryRestore);
    Follow();
    // colord may know none of the profiles yet (it started before the
    // session, as after a reboot), whether or not the bus answers now.
    Restore(nullptr);
}

CColorManagerFollower::~CColorManagerFollower()
{
    // The notifier goes before the connection whose socket it watches.
    Unfollow();
}

void CColorManagerFollower::Follow()
{
    const int socket = m_watch->SocketDescriptor();
    if (socket < 0)
        return;
    m_notifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CColorManagerFollower::OnReadable);
}

void CColorManagerFollower::Unfollow()
{
    delete m_notifier;
    m_notifier = nullptr;
}

void CColorManagerFollower::OnReadable()
{
    platform::ColorManagerWatch::Events events;
    if (!m_watch->TakeEvents(events))
        return;
    if (events.busLost)
    {
        // The old socket is closed: it is watched no longer.
        Unfollow();
        m_reopen.start();
        return;
    }
    if (events.started || events.displayAdded)
        Restore(events.started ? "colord started" : "colord has a new display device");
    else if (events.displayChanged)
        // A default chosen in colord now is written to the display's
        // record while its device is there to tell it.
        platform::PostColorManagerWork([] { platform::NoteColorManagerStates(); });
}

void CColorManagerFollower::TryReopen()
{
    if (!m_watch->Reopen())
        return;
    m_reopen.stop();
    Follow();
    // colord on the new bus, when it runs, is told as a start.
}

void CColorManagerFollower::Restore(const char* why)
{
    m_restore->running = true;
    platform::PostColorManagerWork([state = m_restore, trace = m_trace,
                                    why = std::string(why ? why : "")] {
        bool unanswered = false;
        std::vector<platform::ColorManagerRestored> made;
        platform::RestoreDisplayProfilesToColorManager(&unanswered, &made);
        for (const platform::ColorManagerRestored& restored : made)
            trace.Write((restored.kwinOutput.empty()
                             ? platform::DescribeColorManagerDevice(restored.device)
                             : "KWin's output " + restored.kwinOutput) +
                        " has the profile " + restored.profile + " as its default (restored for " +
                        restored.deviceId + ")\n");
        // What colord did that the agent followed; the start's own restore
        // and its retries are not news.
        if (!why.empty())
            trace.Write(why + ": the association file's profiles given to it again" +
                        (unanswered ? std::string(" (colord did not answer: tried again)") : "") +
                        "\n");
        state->unanswered = unanswered;
        state->running = false;
    });
    ++m_offers;
    m_retry.start();
}

void CColorManagerFollower::RetryRestore()
{
    // One restore at a time: a colord that does not answer keeps the
    // worker for its time limit.
    if (m_restore->running)
        return;
    if (m_restore->unanswered)
        Restore(nullptr);
    else
        m_retry.stop();
}
