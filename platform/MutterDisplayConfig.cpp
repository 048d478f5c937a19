/*
 * Asks mutter, over a private session-bus connection, for its current display state and collects
 * each monitor's color-mode property keyed by connector. ReadMutterColorModes makes the blocking
 * call and walks the reply's monitor array, and ColorModeOf scans one monitor's property
 * dictionary. Any failure before the monitor array is reached returns false with the map empty. A
 * monitor whose fields do not have the expected layout is skipped rather than failing the whole
 * read.
 */
#include "platform/MutterDisplayConfig.h"

#include "platform/DBusWire.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

using dbuswire::Connection;
using dbuswire::Error;
using dbuswire::Message;

// Reads "color-mode" from a monitor's properties (a{sv}); 0 where absent.
std::uint32_t ColorModeOf(DBusMessageIter& properties)
{
    // Stays 0 when no entry is named color-mode or its variant holds anything but a uint32, so an
    // unusable value reads as the default mode.
    std::uint32_t mode = 0;
    DBusMessageIter entry;
    dbus_message_iter_recurse(&properties, &entry);
    // Every entry is visited, so a later color-mode entry would overwrite an earlier one.
    while (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY)
    {
        DBusMessageIter pair;
        dbus_message_iter_recurse(&entry, &pair);
        const char* key = nullptr;
        if (dbus_message_iter_get_arg_type(&pair) == DBUS_TYPE_STRING)
        {
            dbus_message_iter_get_basic(&pair, &key);
            DBusMessageIter variant;
            if (std::strcmp(key, "color-mode") == 0 && dbus_message_iter_next(&pair) &&
                dbus_message_iter_get_arg_type(&pair) == DBUS_TYPE_VARIANT)
            {
                dbus_message_iter_recurse(&pair, &variant);
                if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_UINT32)
                {
                    dbus_uint32_t value = 0;
                    dbus_message_iter_get_basic(&variant, &value);
                    mode = value;
                }
            }
        }
        dbus_message_iter_next(&entry);
    }
    return mode;
}

} // namespace

bool ReadMutterColorModes(std::map<std::string, std::uint32_t>& modes)
{
    // Cleared first so that every false return leaves the map empty.
    modes.clear();
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0')
        return false;
    Connection connection = dbuswire::OpenPrivateBus(address);
    if (!connection)
        return false;
    Message call(dbus_message_new_method_call("org.gnome.Mutter.DisplayConfig",
                                              "/org/gnome/Mutter/DisplayConfig",
                                              "org.gnome.Mutter.DisplayConfig", "GetCurrentState"));
    if (!call)
        return false;
    // Another desktop has no mutter to start.
    dbus_message_set_auto_start(call.get(), FALSE);
    // The call blocks for at most kMutterCallTimeoutMs; a timeout, a missing name or an error
    // reply all give a null reply.
    Error error;
    Message reply(dbus_connection_send_with_reply_and_block(connection.get(), call.get(),
                                                            kMutterCallTimeoutMs, error.get()));
    if (!reply)
        return false;
    // (u a((ssss) a(siiddada{sv}) a{sv}) a(iiduba(ssss)a{sv}) a{sv})
    DBusMessageIter args;
    // The reply must begin with the uint32 serial followed by the monitors array; anything else
    // counts as no answer.
    if (!dbus_message_iter_init(reply.get(), &args) ||
        dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32 ||
        !dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY)
        return false;
    DBusMessageIter monitor;
    dbus_message_iter_recurse(&args, &monitor);
    // Each monitor is a struct whose first field is its identity (ssss), the connector being the
    // first of those strings.
    while (dbus_message_iter_get_arg_type(&monitor) == DBUS_TYPE_STRUCT)
    {
        DBusMessageIter field;
        dbus_message_iter_recurse(&monitor, &field);
        std::string connector;
        if (dbus_message_iter_get_arg_type(&field) == DBUS_TYPE_STRUCT)
        {
            DBusMessageIter identity;
            dbus_message_iter_recurse(&field, &identity);
            if (dbus_message_iter_get_arg_type(&identity) == DBUS_TYPE_STRING)
            {
                const char* text = nullptr;
                dbus_message_iter_get_basic(&identity, &text);
                // A monitor with no readable connector keeps an empty string and is left out
                // below.
                connector = text;
            }
        }
        // The modes, then the monitor's properties.
        if (!connector.empty() && dbus_message_iter_next(&field) && dbus_message_iter_next(&field) &&
            dbus_message_iter_get_arg_type(&field) == DBUS_TYPE_ARRAY)
            modes[connector] = ColorModeOf(field);
        dbus_message_iter_next(&monitor);
    }
    // Returns true even when no monitor matched, so true with an empty map means mutter answered
    // with no usable monitors.
    return true;
}

} // namespace platform
