#pragma once
// A message bus of the test's own, started as a session bus (dbus-daemon
// --session) and stopped with the object.

#include <string>

namespace testsupport {

class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool Running() const { return m_pid > 0 && !m_address.empty(); }
    const std::string& Address() const { return m_address; }

private:
    std::string m_address;
    int m_pid = 0;
};

} // namespace testsupport
