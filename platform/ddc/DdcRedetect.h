#pragma once
// When the real-monitor backend asks libddcutil to detect the displays
// again: the library detects once per process, and a monitor whose first
// reply came back spoiled, or that was switched on later, stays "invalid"
// until the next detection. Every look for a monitor (listing the
// monitors, opening one for an exchange) reloads the library's list; when
// no display in it answers DDC/CI, the displays are detected again, at
// most once a second, so that one spoiled reply at start costs a retry and
// not the program's run, and a monitor that never answers costs one
// detection a second while someone keeps looking for it.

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
    // Loads the list as the library has it now; false (with *error set)
    // when it cannot be had.
    virtual bool Load(std::string* error) = 0;
    // True when the loaded list holds a display that answers DDC/CI.
    virtual bool AnyAnswering() const = 0;
    // Detects the displays again (the list must be loaded again after).
    virtual void Redetect() = 0;
};

class RedetectGate
{
public:
    static constexpr std::int64_t kIntervalMs = 1000;

    explicit RedetectGate(Clock& clock) : m_clock(clock) {}

    // Loads the directory; when no display in it answers and no
    // re-detection has ended in the last kIntervalMs, re-detects and loads
    // again. The first look may re-detect at once: the library's own first
    // detection is not counted.
    bool Refresh(DisplayDirectory& directory, std::string* error);

private:
    Clock& m_clock;
    std::optional<std::int64_t> m_lastMs;
};

} // namespace platform
