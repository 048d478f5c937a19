#pragma once
// A message bus of the test's own, started as a session bus (dbus-daemon
// --session) and stopped with the object.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

struct DBusConnection;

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

// A service of a test's own on a bus (a stand-in for colord, mutter): a
// private connection to the address that owns the name, served by the
// function given to Serve on a thread of its own until the object ends
// (Stopping() then turns true; the thread is joined before the
// connection closes). Declared as its owner's last member, it ends before
// whatever its function uses.
class BusService
{
public:
    BusService(const std::string& address, const char* name);
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    // Null where the bus could not be reached or the name not owned.
    DBusConnection* Connection() const { return m_owned ? m_connection : nullptr; }
    void Serve(std::function<void()> serve);
    bool Serving() const { return m_thread.joinable(); }
    bool Stopping() const { return m_stop; }

private:
    DBusConnection* m_connection = nullptr;
    bool m_owned = false;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace testsupport
