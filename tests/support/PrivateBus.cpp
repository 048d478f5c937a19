#include "tests/support/PrivateBus.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace testsupport {

namespace {

std::string Chomp(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace

PrivateBus::PrivateBus()
{
    std::FILE* out =
        ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!out)
        return;
    char line[512];
    if (std::fgets(line, sizeof line, out))
        m_address = Chomp(line);
    if (std::fgets(line, sizeof line, out))
        m_pid = std::atoi(line);
    ::pclose(out);
}

PrivateBus::~PrivateBus()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGTERM);
}

} // namespace testsupport
