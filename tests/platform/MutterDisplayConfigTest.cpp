// GNOME's display configuration as the program reads it: a stand-in for
// mutter's org.gnome.Mutter.DisplayConfig on a private session bus answers
// GetCurrentState in mutter 48's shape, each monitor's colour mode among
// its properties.

#include "platform/MutterDisplayConfig.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

using testsupport::PrivateBus;
using testsupport::ScopedEnv;

namespace {

// One monitor the fake reports; colorMode -1 leaves the "color-mode" property out of its reply
// entirely, and any value from 0 up is sent as a uint32.
struct Monitor
{
    std::string connector;
    int colorMode; // -1: the property is not there (mutter before 47)
};

// mutter's DisplayConfig as far as GetCurrentState: the monitors with one
// mode each, one logical monitor, the global properties.
class FakeMutter
{
public:
    // The service is set up on the private bus under mutter's well-known name before the body
    // runs; m_connection has to be taken from it before Serve starts, since the serving loop reads
    // and writes on it from the first turn.
    FakeMutter(const std::string& address, std::vector<Monitor> monitors)
        : m_monitors(std::move(monitors)), m_service(address, "org.gnome.Mutter.DisplayConfig")
    {
        m_connection = m_service.Connection();
        m_service.Serve([this] { Serve(); });
    }
    // The serving lambda holds `this`, so a copy would leave the service's loop working on the
    // original object.
    FakeMutter(const FakeMutter&) = delete;
    FakeMutter& operator=(const FakeMutter&) = delete;

    bool Serving() const { return m_service.Serving(); }

private:
    // Appends one {sv} entry to an a{sv} dictionary; the variant's signature is the single type
    // code plus its terminator, so only basic types fit (a uint32 gives "u").
    static void Variant(DBusMessageIter& dict, const char* key, int type, const void* value)
    {
        DBusMessageIter entry, variant;
        const char signature[2] = {static_cast<char>(type), '\0'};
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
        dbus_message_iter_append_basic(&variant, type, value);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&dict, &entry);
    }

    // Writes mutter's monitor identity (ssss): connector, vendor, product and serial, only the
    // connector varying between monitors.
    static void Identity(DBusMessageIter& into, const std::string& connector)
    {
        DBusMessageIter identity;
        dbus_message_iter_open_container(&into, DBUS_TYPE_STRUCT, nullptr, &identity);
        const char* texts[4] = {connector.c_str(), "QBX", "Test Monitor", "0001"};
        for (const char* t : texts)
            dbus_message_iter_append_basic(&identity, DBUS_TYPE_STRING, &t);
        dbus_message_iter_close_container(&into, &identity);
    }

    // Builds GetCurrentState's reply in the order mutter gives it: a serial, the monitors, the
    // logical monitors, then the global properties; a field out of order or of another type would
    // make the reader's parse fail.
    void AnswerState(DBusMessage* call)
    {
        DBusMessage* reply = dbus_message_new_method_return(call);
        DBusMessageIter args, monitors;
        dbus_message_iter_init_append(reply, &args);
        // A fixed serial; the reply is rebuilt the same way on every call.
        dbus_uint32_t serial = 7;
        dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &serial);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "((ssss)a(siiddada{sv})a{sv})",
                                         &monitors);
        for (const Monitor& m : m_monitors)
        {
            DBusMessageIter monitor, modes, mode, scales, modeProps, props;
            dbus_message_iter_open_container(&monitors, DBUS_TYPE_STRUCT, nullptr, &monitor);
            Identity(monitor, m.connector);
            dbus_message_iter_open_container(&monitor, DBUS_TYPE_ARRAY, "(siiddada{sv})", &modes);
            // Every monitor gets the same single mode, marked current, with fields id, width,
            // height, refresh rate, preferred scale, supported scales and properties.
            dbus_message_iter_open_container(&modes, DBUS_TYPE_STRUCT, nullptr, &mode);
            const char* id = "1920x1080@60";
            dbus_int32_t w = 1920, h = 1080;
            double rate = 60.0, preferred = 1.0, scale = 1.0;
            dbus_message_iter_append_basic(&mode, DBUS_TYPE_STRING, &id);
            dbus_message_iter_append_basic(&mode, DBUS_TYPE_INT32, &w);
            dbus_message_iter_append_basic(&mode, DBUS_TYPE_INT32, &h);
            dbus_message_iter_append_basic(&mode, DBUS_TYPE_DOUBLE, &rate);
            dbus_message_iter_append_basic(&mode, DBUS_TYPE_DOUBLE, &preferred);
            dbus_message_iter_open_container(&mode, DBUS_TYPE_ARRAY, "d", &scales);
            dbus_message_iter_append_basic(&scales, DBUS_TYPE_DOUBLE, &scale);
            dbus_message_iter_close_container(&mode, &scales);
            dbus_message_iter_open_container(&mode, DBUS_TYPE_ARRAY, "{sv}", &modeProps);
            const dbus_bool_t yes = TRUE;
            Variant(modeProps, "is-current", DBUS_TYPE_BOOLEAN, &yes);
            dbus_message_iter_close_container(&mode, &modeProps);
            dbus_message_iter_close_container(&modes, &mode);
            dbus_message_iter_close_container(&monitor, &modes);
            dbus_message_iter_open_container(&monitor, DBUS_TYPE_ARRAY, "{sv}", &props);
            const char* name = "Test Monitor";
            Variant(props, "display-name", DBUS_TYPE_STRING, &name);
            // A negative colorMode models a mutter with no such property, so the reader's default
            // has to apply: {"eDP-1", -1} is expected back as 0.
            if (m.colorMode >= 0)
            {
                const dbus_uint32_t colorMode = static_cast<dbus_uint32_t>(m.colorMode);
                Variant(props, "color-mode", DBUS_TYPE_UINT32, &colorMode);
            }
            dbus_message_iter_close_container(&monitor, &props);
            dbus_message_iter_close_container(&monitors, &monitor);
        }
        dbus_message_iter_close_container(&args, &monitors);

        DBusMessageIter logical, one, identities, none, global;
        // One logical monitor at 0,0, primary, holding only the first monitor; with no monitors
        // its identity list is left empty but the struct is still sent.
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "(iiduba(ssss)a{sv})", &logical);
        dbus_message_iter_open_container(&logical, DBUS_TYPE_STRUCT, nullptr, &one);
        dbus_int32_t x = 0, y = 0;
        double scale = 1.0;
        dbus_uint32_t transform = 0;
        dbus_bool_t primary = TRUE;
        dbus_message_iter_append_basic(&one, DBUS_TYPE_INT32, &x);
        dbus_message_iter_append_basic(&one, DBUS_TYPE_INT32, &y);
        dbus_message_iter_append_basic(&one, DBUS_TYPE_DOUBLE, &scale);
        dbus_message_iter_append_basic(&one, DBUS_TYPE_UINT32, &transform);
        dbus_message_iter_append_basic(&one, DBUS_TYPE_BOOLEAN, &primary);
        dbus_message_iter_open_container(&one, DBUS_TYPE_ARRAY, "(ssss)", &identities);
        if (!m_monitors.empty())
            Identity(identities, m_monitors.front().connector);
        dbus_message_iter_close_container(&one, &identities);
        dbus_message_iter_open_container(&one, DBUS_TYPE_ARRAY, "{sv}", &none);
        dbus_message_iter_close_container(&one, &none);
        dbus_message_iter_close_container(&logical, &one);
        dbus_message_iter_close_container(&args, &logical);
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &global);
        const dbus_uint32_t layout = 1;
        Variant(global, "layout-mode", DBUS_TYPE_UINT32, &layout);
        dbus_message_iter_close_container(&args, &global);
        // Sending only queues the reply; Serve's flush after each batch puts it on the bus.
        dbus_connection_send(m_connection, reply, nullptr);
        dbus_message_unref(reply);
    }

    void Serve()
    {
        // The 5 ms wait keeps the loop checking Stopping while idle; read_write returns false once
        // the connection drops, which also ends it.
        while (!m_service.Stopping() && dbus_connection_read_write(m_connection, 5))
        {
            // Drains every queued message each turn; anything other than GetCurrentState is
            // dropped unanswered, so a caller of another method gets no reply.
            while (DBusMessage* message = dbus_connection_pop_message(m_connection))
            {
                if (dbus_message_is_method_call(message, "org.gnome.Mutter.DisplayConfig",
                                                "GetCurrentState"))
                    AnswerState(message);
                dbus_message_unref(message);
            }
            dbus_connection_flush(m_connection);
        }
    }

    std::vector<Monitor> m_monitors;
    DBusConnection* m_connection = nullptr; // m_service's
    // Members are destroyed in reverse order, so the service's thread stops before m_monitors,
    // which AnswerState reads, is freed.
    testsupport::BusService m_service;      // last: it ends first
};

// Each monitor's colour mode by its connector: BT.2100 where mutter says
// so, the default where it says 0 or nothing.
TEST(MutterDisplayConfigTest, ReadsEachMonitorsColorMode)
{
    PrivateBus bus;
    // Without a dbus-daemon there is nothing to serve on, so the test is skipped rather than
    // failed.
    if (!bus.Running())
        GTEST_SKIP() << "dbus-daemon cannot start a private bus here";
    // Three cases by connector: 1 (BT.2100), 0 (the default) and -1 (no property).
    FakeMutter mutter(bus.Address(), {{"DP-1", 1}, {"HDMI-1", 0}, {"eDP-1", -1}});
    ASSERT_TRUE(mutter.Serving());
    // The session bus address is pointed at the private bus only after the fake is serving, so
    // ReadMutterColorModes connects to it rather than to a real session.
    const ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    std::map<std::string, std::uint32_t> modes;
    ASSERT_TRUE(platform::ReadMutterColorModes(modes));
    // eDP-1 reads as 0: a missing property counts the same as the default.
    const std::map<std::string, std::uint32_t> expected{{"DP-1", 1}, {"HDMI-1", 0}, {"eDP-1", 0}};
    EXPECT_EQ(modes, expected);
}

// Another desktop (nobody owns mutter's name) or no session bus: nothing.
TEST(MutterDisplayConfigTest, NothingWithoutMutter)
{
    // A stale entry before each call shows that a failed read still empties the map.
    std::map<std::string, std::uint32_t> modes{{"stale", 1}};
    {
        // With the address unset there is no session bus to reach.
        const ScopedEnv env("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_FALSE(platform::ReadMutterColorModes(modes));
        EXPECT_TRUE(modes.empty());
    }
    PrivateBus bus;
    if (!bus.Running())
        GTEST_SKIP() << "dbus-daemon cannot start a private bus here";
    const ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    // Refilled so the second case proves its own clearing: here the bus runs but nobody owns
    // mutter's name.
    modes = {{"stale", 1}};
    EXPECT_FALSE(platform::ReadMutterColorModes(modes));
    EXPECT_TRUE(modes.empty());
}

} // namespace
