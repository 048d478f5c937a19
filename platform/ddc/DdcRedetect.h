#pragma once
// When the real-monitor backend asks libddcutil to detect the displays
// again. The library detects once per process and then answers from what
// it found: a monitor whose first reply came back spoiled, or that was
// switched on later, stays "invalid"; a monitor plugged in later is never
// listed; one swapped for another model on the same port keeps the old
// model's EDID; an unplugged one stays listed as it was. Every look for a
// monitor (listing the monitors, opening one for an exchange) reloads the
// library's list and looks at the DRM connectors as the kernel shows them
// now (each one's status and EDID), and detects the displays again
// - at once when the connectors changed since the last detection (a
//   monitor plugged in, unplugged or swapped): told by the library where
//   it watches the displays itself (libddcutil 2.1 and later, which also
//   tells of a display woken from DPMS sleep), else seen by comparing the
//   connectors (1.4, whose watch ignores the hotplug notice): a change is
//   never kept waiting;
// - at once when a display of the list holds an EDID its connector no
//   longer has (the library's own detection was older than the swap), once
//   for that state of the connectors;
// - when no display of the list answers DDC/CI, so that one spoiled reply
//   at start costs a retry and not the program's run, and a monitor
//   switched on later, or whose DDC/CI is switched on in its menu, is
//   found. While the connectors stay as they were and nothing answers,
//   each detection waits longer than the one before it: 1 s after the
//   first, then 2, 4, 8 ... up to a minute, so that a display that never
//   answers (a laptop's panel, a monitor with DDC/CI switched off) costs
//   one detection a minute at rest. A caller's request (the user opened
//   the monitor wizard, the other program let go of the DDC/CI channel)
//   makes the next look detect at once, and the pauses start again from
//   the first, as a connector's change does.
// A detection that is due but paced is made at the first look after its
// pause is up: it is never forgotten.

#include "platform/Clock.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The library's list of displays as the backend sees it.
class DisplayDirectory
{
public:
    virtual ~DisplayDirectory() = default;
    // Loads the list as the library has it now, and the connectors as the
    // kernel shows them now; false (with *error set) when the list cannot
    // be had.
    virtual bool Load(std::string* error) = 0;
    // True when the loaded list holds a display that answers DDC/CI.
    virtual bool AnyAnswering() const = 0;
    // The connectors' state at the load, to compare with that of another
    // load: a change is a hotplug. Their names, status and EDIDs; or, where
    // the library watches the displays, how many changes it has told of.
    virtual std::string ConnectorState() const = 0;
    // True when a display of the loaded list holds an EDID its connector no
    // longer has (or its connector is disconnected).
    virtual bool AnyStale() const = 0;
    // Detects the displays again (the list must be loaded again after).
    virtual void Redetect() = 0;
};

class RedetectGate
{
public:
    // The pause after a detection that found nothing answering, the first
    // time, and the longest it grows to (each one twice the one before).
    static constexpr std::int64_t kFirstPauseMs = 1000;
    static constexpr std::int64_t kLongestPauseMs = 60000;

    explicit RedetectGate(Clock& clock) : m_clock(clock) {}

    // Loads the directory; when a detection is due (see above), re-detects
    // and loads again. The first look may re-detect at once: the library's
    // own first detection is not counted.
    bool Refresh(DisplayDirectory& directory, std::string* error);

    // The next look that finds no display answering detects at once, and
    // the pauses after it start again from the first.
    void Request() { m_requested = true; }

    // The pause a detection that found nothing answering waits now.
    std::int64_t PauseMs() const { return m_pauseMs; }

private:
    Clock& m_clock;
    // When the last detection ended.
    std::optional<std::int64_t> m_lastMs;
    std::int64_t m_pauseMs = kFirstPauseMs;
    bool m_requested = false;
    // The connectors' state the last detection saw (the library's own, for
    // the first look), and whether that detection was ours.
    std::optional<std::string> m_detectedState;
    bool m_detectedByUs = false;
};

} // namespace platform
