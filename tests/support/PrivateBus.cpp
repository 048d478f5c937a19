/*
 * Starts a separate dbus-daemon through the shell and reads its address and pid from its output,
 * and the destructor sends that pid SIGTERM. BusService opens a private libdbus connection,
 * registers it and requests a name. Only as primary owner does it expose the connection and allow
 * a serving thread.
 */
#include "tests/support/PrivateBus.h"

#include <dbus/dbus.h>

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

BusService::BusService(const std::string& address, const char* name)
{
    // Enables libdbus locking, because the connection is then used from the serving thread.
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    m_connection = dbus_connection_open_private(address.c_str(), &error);
    // DO_NOT_QUEUE makes the request fail at once when another connection holds the name, instead
    // of queueing.
    m_owned = m_connection && dbus_bus_register(m_connection, &error) &&
              dbus_bus_request_name(m_connection, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
                  DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
    dbus_error_free(&error);
}

BusService::~BusService()
{
    // Set before the join so that a serve function polling Stopping() can leave. The connection
    // closes only after the join, because the thread may still use it.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_connection)
    {
        dbus_connection_close(m_connection);
        dbus_connection_unref(m_connection);
    }
}

void BusService::Serve(std::function<void()> serve)
{
    // A call without the name, or while a thread already runs, does nothing.
    if (m_owned && !m_thread.joinable())
        m_thread = std::thread(std::move(serve));
}

} // namespace testsupport
