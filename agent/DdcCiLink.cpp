/*
 * Carries the agent's DDC/CI exchanges with the primary monitor through a transport that the link
 * either creates and owns or borrows. Each unguarded call looks up the primary monitor anew, makes
 * one transport exchange and traces any failure along with the transport's last error. The Checked
 * forms call CheckChannelFree before every attempt; it reads the shared registry's busy value and
 * release count, remembers both between calls and sets the held flag that TakeChannelWasHeld reads
 * and clears. SetVcpStepped and ProbeMonitors are built on the Checked forms and pause through the
 * clock.
 */
#include "agent/DdcCiLink.h"

#include "agent/AgentSettings.h"

#include <utility>

namespace {

// Page-2 codes: the agent follows SimpleGamma (E8h) and GammaSelect (68h),
// which no monitor reports over DDC/CI; their answers are fixed here so
// that the rest of the agent can treat them like any other code.
constexpr std::uint8_t kGammaSelect = 0x68;
constexpr std::uint8_t kSimpleGamma = 0xE8;

} // namespace

// m_transport takes m_ownedTransport.get(), which works only because m_ownedTransport is declared
// before m_transport and so is built first.
CDdcCiLink::CDdcCiLink()
    : m_ownedTransport(platform::CreateDdcTransport(platform::SystemClock())),
      m_transport(m_ownedTransport.get()), m_clock(&platform::SystemClock())
{}

// m_ownedTransport stays empty here, so the link never frees the borrowed transport.
CDdcCiLink::CDdcCiLink(platform::DdcTransport& transport, platform::Clock& clock,
                       platform::RegistryStore registry, CTraceLog trace)
    : m_transport(&transport), m_clock(&clock), m_registry(std::move(registry)),
      m_trace(std::move(trace))
{}

bool CDdcCiLink::OpenPrimaryPhysicalMonitor(platform::PhysicalMonitor& monitor)
{
    // The first candidate flagged primary is taken; if no candidate is flagged, the call fails
    // even when monitors are connected.
    for (platform::PhysicalMonitor& candidate : m_transport->EnumerateMonitors())
    {
        if (candidate.primary)
        {
            // The enumerated vector is a temporary kept alive for the loop, so moving out of it
            // leaves the transport untouched.
            monitor = std::move(candidate);
            return true;
        }
    }
    return false;
}

void CDdcCiLink::TraceFailure(const char* what)
{
    // With tracing off, LastError is never asked for.
    if (!m_trace.IsEnabled())
        return;
    std::string line = "DDC/CI ";
    line += what;
    line += " failed";
    // For example, "open" with the reason "x" gives "DDC/CI open failed: x" and a newline; an
    // empty reason drops the colon part.
    const std::string reason = m_transport->LastError();
    if (!reason.empty())
    {
        line += ": ";
        line += reason;
    }
    line += '\n';
    m_trace.Write(line);
}

int CDdcCiLink::GetVcp(int page, std::uint8_t code, VcpReply& reply)
{
    // Page 2 never reaches the bus; every code on it other than the two fixed ones fails without a
    // trace.
    if (page == kPageLocal)
    {
        if (code == kGammaSelect)
        {
            reply = VcpReply{10, 10, 0};
            return 0;
        }
        if (code == kSimpleGamma)
        {
            reply = VcpReply{0xFFFF, 10, 0};
            return 0;
        }
        return -1;
    }
    // Pages other than 0 and 2 fail without a trace.
    if (page != kPageMonitor)
        return -1;

    platform::PhysicalMonitor monitor;
    if (!OpenPrimaryPhysicalMonitor(monitor))
    {
        TraceFailure("open");
        return -1;
    }
    platform::VcpValue value;
    if (!m_transport->GetVcp(monitor, code, &value))
    {
        TraceFailure("get VCP");
        return -1;
    }
    reply.current = value.current;
    reply.maximum = value.maximum;
    reply.codeType = static_cast<std::uint16_t>(value.type);
    return 0;
}

int CDdcCiLink::SetVcp(int page, std::uint8_t code, std::uint16_t value)
{
    // Writes go only to page 0, so a write to page 2 fails.
    if (page != kPageMonitor)
        return -1;
    platform::PhysicalMonitor monitor;
    if (!OpenPrimaryPhysicalMonitor(monitor))
    {
        TraceFailure("open");
        return -1;
    }
    if (!m_transport->SetVcp(monitor, code, value))
    {
        TraceFailure("set VCP");
        return -1;
    }
    return 0;
}

int CDdcCiLink::GetCapabilities(std::string& text)
{
    platform::PhysicalMonitor monitor;
    if (!OpenPrimaryPhysicalMonitor(monitor))
    {
        TraceFailure("open");
        return -1;
    }
    std::string caps;
    if (!m_transport->GetCapabilities(monitor, &caps))
    {
        TraceFailure("capabilities");
        return -1;
    }
    text = std::move(caps);
    return 0;
}

int CDdcCiLink::CheckChannelFree()
{
    std::uint32_t state = 0;
    const bool stateRead =
        ReadRegistryDword(m_registry, kDdcCiRegistryKey, kStateValueName, state) == 0;
    // A hold that began and ended since the last look shows only in the
    // count of releases. The first look sets where counting starts; a
    // missing count is 0 (the main program has not freed the channel yet,
    // or is one that does not count).
    std::uint32_t releases = 0;
    if (ReadRegistryDword(m_registry, kDdcCiRegistryKey, kReleasesValueName, releases) != 0)
        releases = 0;
    const bool lookedBefore = m_releasesSeen.has_value();
    // For example, a first look reading 3 releases only sets the baseline; a later look reading 4
    // marks the channel as held.
    if (lookedBefore && *m_releasesSeen != releases)
        m_channelWasHeld = true;
    m_releasesSeen = releases;
    const std::optional<std::uint32_t> busy =
        stateRead ? std::optional<std::uint32_t>(state) : std::nullopt;
    // The channel changed hands: the monitors are looked at anew, without
    // waiting for the pause the transport keeps while none answers.
    if (lookedBefore && busy != m_busyValueSeen)
        m_transport->RequestDetection();
    m_busyValueSeen = busy;
    // An unreadable busy value reports busy but does not set the held flag, although both
    // remembered values are still updated above.
    if (!stateRead)
        return -1;
    if (state != 0)
    {
        m_channelWasHeld = true;
        return -1;
    }
    return 0;
}

bool CDdcCiLink::TakeChannelWasHeld()
{
    return std::exchange(m_channelWasHeld, false);
}

int CDdcCiLink::GetVcpChecked(int page, std::uint8_t code, VcpReply& reply)
{
    int result = -1;
    // A busy channel ends the loop at once; only a failed exchange is retried, with no pause, so
    // there are at most kTries exchanges.
    for (int attempt = 0; attempt < kTries; ++attempt)
    {
        if (CheckChannelFree() != 0)
            return -1;
        result = GetVcp(page, code, reply);
        if (result == 0)
            return 0;
    }
    return result;
}

int CDdcCiLink::SetVcpChecked(int page, std::uint8_t code, std::uint16_t value)
{
    int result = -1;
    for (int attempt = 0; attempt < kTries; ++attempt)
    {
        if (CheckChannelFree() != 0)
            return -1;
        result = SetVcp(page, code, value);
        if (result == 0)
            return 0;
    }
    return result;
}

int CDdcCiLink::GetCapabilitiesChecked(std::string& text)
{
    int result = -1;
    for (int attempt = 0; attempt < kTries; ++attempt)
    {
        if (CheckChannelFree() != 0)
            return -1;
        result = GetCapabilities(text);
        if (result == 0)
            return 0;
    }
    return result;
}

int CDdcCiLink::SetVcpStepped(int page, std::uint8_t code, std::uint16_t target, bool stepped)
{
    if (stepped)
    {
        VcpReply reply;
        const int result = GetVcpChecked(page, code, reply);
        if (result != 0)
            return result;
        const int current = reply.current;
        // For example, with maximum 100, current 20 and target 90: the rise of 70 exceeds the half
        // range of 50, so the link writes 55, waits kStepPauseMs and then writes 90. A target of
        // 60, or any fall, is written directly.
        const int halfRange = reply.maximum / 2;
        if (current < target && halfRange < target - current)
        {
            const int midpoint = current + (target - current) / 2;
            const int first = SetVcpChecked(page, code, static_cast<std::uint16_t>(midpoint));
            // When the midpoint write fails, the target is never written.
            if (first != 0)
                return first;
            m_clock->SleepMs(kStepPauseMs);
        }
    }
    return SetVcpChecked(page, code, target);
}

int CDdcCiLink::ReadNewControlValue(VcpReply& reply)
{
    return GetVcpChecked(kPageMonitor, platform::vcp::kNewControlValue, reply);
}

int CDdcCiLink::WriteNewControlValue(std::uint16_t value)
{
    // Unstepped: VCP 02h is written in a single move.
    return SetVcpStepped(kPageMonitor, platform::vcp::kNewControlValue, value, false);
}

int CDdcCiLink::ProbeMonitors(ProbeTable& table)
{
    // Only the index of the first attempt that answers is set to 1; when no attempt answers, every
    // entry stays 0 and the result is 2.
    table.fill(0);
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        // The pause is skipped before the first attempt. A busy channel also counts as a failed
        // attempt here.
        if (i > 0)
            m_clock->SleepMs(kProbePauseMs);
        VcpReply reply;
        if (GetVcpChecked(kPageMonitor, platform::vcp::kLuminance, reply) == 0)
        {
            table[i] = 1;
            return 0;
        }
    }
    return 2;
}

int CDdcCiLink::GetEdid(std::vector<std::uint8_t>& edid)
{
    // No busy check and no retry; an open failure and an EDID failure are traced separately.
    platform::PhysicalMonitor monitor;
    if (!OpenPrimaryPhysicalMonitor(monitor))
    {
        TraceFailure("open");
        return -1;
    }
    std::vector<std::uint8_t> bytes;
    if (!m_transport->GetEdid(monitor, &bytes))
    {
        TraceFailure("EDID");
        return -1;
    }
    edid = std::move(bytes);
    return 0;
}

int CDdcCiLink::GetPrimaryMonitor(platform::PhysicalMonitor& monitor)
{
    return OpenPrimaryPhysicalMonitor(monitor) ? 0 : -1;
}

std::vector<platform::PhysicalMonitor> CDdcCiLink::ConnectedMonitors()
{
    return m_transport->EnumerateMonitors();
}

std::vector<platform::PhysicalMonitor> CDdcCiLink::PluggedMonitors()
{
    return m_transport->PluggedMonitors();
}
