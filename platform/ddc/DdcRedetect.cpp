#include "platform/ddc/DdcRedetect.h"

namespace platform {

bool RedetectGate::Refresh(DisplayDirectory& directory, std::string* error)
{
    if (!directory.Load(error))
        return false;
    if (directory.AnyAnswering())
        return true;
    if (m_lastMs.has_value() && m_clock.NowMs() - *m_lastMs < kIntervalMs)
        return true;
    directory.Redetect();
    // Counted from the end of the detection, which itself takes a while.
    m_lastMs = m_clock.NowMs();
    return directory.Load(error);
}

} // namespace platform
