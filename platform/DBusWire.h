#pragma once
// The owners of libdbus's objects, shared by the program's D-Bus clients
// (colord on the system bus, the desktop's display configuration on the
// session bus): a private connection closed with its owner, a message
// unreferenced with its owner, an error freed with its owner.

#include <dbus/dbus.h>

#include <memory>
#include <string>

namespace platform::dbuswire {

struct ConnectionCloser
{
    void operator()(DBusConnection* c) const
    {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref
{
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

class Error
{
public:
    Error() { dbus_error_init(&m_error); }
    ~Error() { dbus_error_free(&m_error); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    DBusError* get() { return &m_error; }
    bool IsSet() const { return dbus_error_is_set(&m_error); }
    bool Is(const char* name) const { return dbus_error_has_name(&m_error, name); }
    std::string Name() const { return m_error.name ? m_error.name : ""; }
    std::string Text() const { return m_error.message ? m_error.message : ""; }

private:
    DBusError m_error;
};

// A private connection to the bus at the address, registered and not
// ending the process when the bus goes away; null without one.
Connection OpenPrivateBus(const std::string& address);

} // namespace platform::dbuswire
