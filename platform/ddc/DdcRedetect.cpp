#include "platform/ddc/DdcRedetect.h"

#include <algorithm>

namespace platform {

bool RedetectGate::Refresh(DisplayDirectory& directory, std::string* error)
{
    if (!directory.Load(error))
        return false;
    const std::string state = directory.ConnectorState();
    // The library detected at its first listing, which is this first look
    // or came just before it: that detection saw these connectors.
    if (!m_detectedState.has_value())
        m_detectedState = state;
    const bool hotplug = state != *m_detectedState;
    // A stale display after our own detection of the same connectors is one
    // the library cannot see otherwise (its EDID read differs from the
    // kernel's): detecting again would find the same at every look.
    const bool stale = !m_detectedByUs && directory.AnyStale();
    const bool answering = directory.AnyAnswering();
    if (answering)
    {
        // Nothing to look for: a display that stops answering later is
        // looked for again after the shortest pause.
        m_pauseMs = kFirstPauseMs;
        m_requested = false;
    }
    // A change, or someone asking, is looked at now, and starts the pauses
    // afresh; otherwise nothing changed since the last detection, which
    // found nothing answering, and the next one waits its pause.
    const bool now = hotplug || stale || m_requested;
    if (now)
        m_pauseMs = kFirstPauseMs;
    else if (answering)
        return true;
    else if (m_lastMs.has_value() && m_clock.NowMs() - *m_lastMs < m_pauseMs)
        return true;
    const bool paced = !now && m_lastMs.has_value();
    m_requested = false;
    directory.Redetect();
    // Counted from the end of the detection, which itself takes a while.
    m_lastMs = m_clock.NowMs();
    if (!directory.Load(error))
        return false;
    // The state before the detection: a change during it is seen at the
    // next look.
    m_detectedState = state;
    m_detectedByUs = true;
    if (paced && !directory.AnyAnswering())
        m_pauseMs = std::min(m_pauseMs * 2, kLongestPauseMs);
    return true;
}

} // namespace platform
