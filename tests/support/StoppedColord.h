#pragma once
// colord stopped (SIGSTOP) for an object's lifetime: it takes calls and never
// answers, as a hung colord or one still being started does. For a colord
// on the bus that DBUS_SYSTEM_BUS_ADDRESS names (tests/support/RealColord.h);
// its process is the one the bus says owns colord's name.

#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <string>

namespace testsupport {

// colord's process as the bus knows it; 0 when the bus does not say.
inline int ColordPid()
{
    std::FILE* out = ::popen("dbus-send --system --print-reply --dest=org.freedesktop.DBus "
                             "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "
                             "string:org.freedesktop.ColorManager 2>/dev/null",
                             "r");
    if (out == nullptr)
        return 0;
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr)
        text += buffer;
    ::pclose(out);
    const std::size_t at = text.find("uint32 ");
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 7);
}

class StoppedColord
{
public:
    StoppedColord() : m_pid(ColordPid()) { m_stopped = m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0; }
    ~StoppedColord() { Continue(); }
    StoppedColord(const StoppedColord&) = delete;
    StoppedColord& operator=(const StoppedColord&) = delete;

    bool Stopped() const { return m_stopped; }
    // colord answers again (before the object ends).
    void Continue()
    {
        if (m_stopped)
            ::kill(m_pid, SIGCONT);
        m_stopped = false;
    }

private:
    int m_pid;
    bool m_stopped = false;
};

} // namespace testsupport
