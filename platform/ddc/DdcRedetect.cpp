#include "platform/ddc/DdcRedetect.h"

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
    // kernel's): detecting again would find the same, every second.
    const bool stale = !m_detectedByUs && directory.AnyStale();
    if (!hotplug && !stale && directory.AnyAnswering())
        return true;
    if (m_lastMs.has_value() && m_clock.NowMs() - *m_lastMs < kIntervalMs)
        return true;
    directory.Redetect();
    // Counted from the end of the detection, which itself takes a while.
    m_lastMs = m_clock.NowMs();
    if (!directory.Load(error))
        return false;
    // The state before the detection: a change during it is seen at the
    // next look.
    m_detectedState = state;
    m_detectedByUs = true;
    return true;
}

} // namespace platform
