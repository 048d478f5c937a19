#include "platform/ColorManagerBus.h"

#include "platform/ColorManagerFault.h"
#include "platform/DBusWire.h"
#include "platform/DisplayDevices.h"
#include "platform/File.h"
#include "platform/Md5.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

namespace dbuswire {

Connection OpenPrivateBus(const std::string& address)
{
    static std::once_flag threads;
    std::call_once(threads, [] { dbus_threads_init_default(); });
    Error error;
    Connection connection(dbus_connection_open_private(address.c_str(), error.get()));
    if (!connection || !dbus_bus_register(connection.get(), error.get()))
        return nullptr;
    // A private connection would otherwise end the process when the bus
    // goes away.
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    return connection;
}

} // namespace dbuswire

namespace {

constexpr const char* kService = "org.freedesktop.ColorManager";
constexpr const char* kManagerPath = "/org/freedesktop/ColorManager";
constexpr const char* kManagerInterface = "org.freedesktop.ColorManager";
constexpr const char* kDeviceInterface = "org.freedesktop.ColorManager.Device";
using dbuswire::Connection;
using dbuswire::Error;
using dbuswire::Message;

constexpr const char* kProfileInterface = "org.freedesktop.ColorManager.Profile";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// colord 1.4 keeps no profiles across its restarts ("disk" is refused as
// not supported); it keeps which profiles each device had, and gives a
// device its profiles back, in their order, once they are made again
// (OfferColorManagerProfile).
constexpr const char* kProfileScope = "normal";

std::string Describe(const Error& error)
{
    return error.Name() + ": " + error.Text();
}

// colord checks each caller with polkit; where polkit says no, or where
// there is no polkit to ask, the caller lacks the authority to change
// colord's devices and profiles.
bool IsAuthorityRefusal(const Error& error)
{
    const std::string name = error.Name();
    const std::string text = error.Text();
    for (const char* word : {"NotAuthorized", "FailedToAuthenticate", "AccessDenied",
                             "PolicyKit1", "polkit", "not authorized", "Not authorized"})
        if (name.find(word) != std::string::npos || text.find(word) != std::string::npos)
            return true;
    return false;
}

// "Already there" as colord says it: AddProfile of a profile the device
// holds (1.4 answers ProfileAlreadyAdded, older ones AlreadyExists).
bool IsAlreadyThere(const Error& error)
{
    return error.Is("org.freedesktop.ColorManager.Device.ProfileAlreadyAdded") ||
           error.Is("org.freedesktop.ColorManager.Device.AlreadyExists") ||
           error.Is("org.freedesktop.ColorManager.AlreadyExists");
}

// The tests' fault (ColorManagerFault.h): whether the answer to the call
// goes missing.
std::atomic<bool> g_withholdSet{false};
std::mutex g_withholdMutex;
std::function<bool(std::string_view)> g_withhold;

bool AnswerWithheld(DBusMessage* call)
{
    if (!g_withholdSet.load(std::memory_order_relaxed))
        return false;
    const char* member = dbus_message_get_member(call);
    const std::lock_guard lock(g_withholdMutex);
    return g_withhold && g_withhold(member ? member : "");
}

// A method call being built: arguments appended in order, then sent.
class MethodCall
{
public:
    MethodCall(const std::string& objectPath, const char* interface, const char* method)
        : m_message(dbus_message_new_method_call(kService, objectPath.c_str(), interface, method))
    {
        m_ok = m_message != nullptr;
        if (m_ok)
            dbus_message_iter_init_append(m_message.get(), &m_iter);
    }

    MethodCall& String(const std::string& value)
    {
        const char* text = value.c_str();
        m_ok = m_ok && dbus_message_iter_append_basic(&m_iter, DBUS_TYPE_STRING, &text);
        return *this;
    }
    MethodCall& Object(const std::string& value)
    {
        const char* text = value.c_str();
        m_ok = m_ok && dbus_message_iter_append_basic(&m_iter, DBUS_TYPE_OBJECT_PATH, &text);
        return *this;
    }
    // The descriptor is duplicated into the message; the caller keeps its own.
    MethodCall& FileDescriptor(int fd)
    {
        m_ok = m_ok && dbus_message_iter_append_basic(&m_iter, DBUS_TYPE_UNIX_FD, &fd);
        return *this;
    }
    // An a{ss} of the pairs, in order.
    MethodCall& StringMap(const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        DBusMessageIter dict;
        if (!m_ok || !dbus_message_iter_open_container(&m_iter, DBUS_TYPE_ARRAY, "{ss}", &dict))
        {
            m_ok = false;
            return *this;
        }
        bool filled = true;
        for (const auto& [key, value] : pairs)
        {
            const char* k = key.c_str();
            const char* v = value.c_str();
            DBusMessageIter entry;
            filled = filled &&
                     dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr,
                                                      &entry) &&
                     dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &k) &&
                     dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &v) &&
                     dbus_message_iter_close_container(&dict, &entry);
        }
        m_ok = dbus_message_iter_close_container(&m_iter, &dict) && filled;
        return *this;
    }

    // Not to start colord through bus activation: for calls that only
    // look (the watch), a colord that is not running has nothing to say.
    MethodCall& NoAutoStart()
    {
        if (m_message)
            dbus_message_set_auto_start(m_message.get(), FALSE);
        return *this;
    }

    // Sends without waiting for the reply; its serial, 0 when it could not
    // be sent.
    dbus_uint32_t Post(DBusConnection* connection)
    {
        dbus_uint32_t serial = 0;
        if (!m_ok || !dbus_connection_send(connection, m_message.get(), &serial))
            return 0;
        return serial;
    }

    // The reply, or null with the error set.
    Message Send(DBusConnection* connection, Error& error)
    {
        if (!m_ok)
        {
            dbus_set_error_const(error.get(), DBUS_ERROR_NO_MEMORY, "the call could not be built");
            return nullptr;
        }
        if (AnswerWithheld(m_message.get()))
        {
            dbus_connection_send(connection, m_message.get(), nullptr);
            dbus_connection_flush(connection);
            dbus_set_error_const(error.get(), DBUS_ERROR_NO_REPLY, "colord's answer was withheld");
            return nullptr;
        }
        return Message(dbus_connection_send_with_reply_and_block(connection, m_message.get(),
                                                                 kColorManagerCallTimeoutMs, error.get()));
    }

    // Sends and takes the reply's object path into *path, when asked for.
    bool SendFor(DBusConnection* connection, Error& error, std::string* path = nullptr)
    {
        Message reply = Send(connection, error);
        if (!reply)
            return false;
        if (!path)
            return true;
        const char* value = nullptr;
        if (!dbus_message_get_args(reply.get(), error.get(), DBUS_TYPE_OBJECT_PATH, &value,
                                   DBUS_TYPE_INVALID))
            return false;
        *path = value;
        return true;
    }

private:
    Message m_message;
    DBusMessageIter m_iter{};
    bool m_ok = false;
};

// A property of an object of colord, read with org.freedesktop.DBus.Properties.Get:
// the variant's content is left in *value for the caller to read. False
// when the object does not answer (colord lists some objects it never
// finished making: they have no interfaces at all).
bool GetProperty(DBusConnection* connection, const std::string& objectPath,
                 const char* interface, const char* property, Message& reply,
                 DBusMessageIter& value, Error& error)
{
    reply = MethodCall(objectPath, kPropertiesInterface, "Get")
                .String(interface)
                .String(property)
                .Send(connection, error);
    DBusMessageIter iter;
    if (!reply || !dbus_message_iter_init(reply.get(), &iter) ||
        dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
        return false;
    dbus_message_iter_recurse(&iter, &value);
    return true;
}

// A string property of an object of colord; nothing when the object does
// not answer (its error in error) or the property is not a string.
std::optional<std::string> StringProperty(DBusConnection* connection,
                                          const std::string& objectPath, const char* interface,
                                          const char* property, Error& error)
{
    Message reply;
    DBusMessageIter value;
    if (!GetProperty(connection, objectPath, interface, property, reply, value, error) ||
        dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_STRING)
        return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(&value, &text);
    return std::string(text ? text : "");
}

// The profile object's file; nothing when the object does not answer (its
// error in *error, when given).
std::optional<std::string> ProfileFilename(DBusConnection* connection,
                                           const std::string& profile, Error* error = nullptr)
{
    Error own;
    return StringProperty(connection, profile, kProfileInterface, "Filename",
                          error ? *error : own);
}

// The profile ID the desktop gives a file (colord's own profile store,
// GNOME's colour plugin and its compositor alike): "icc-" and the MD5 of the
// file's bytes, which the profile also carries as its FILE_checksum. One
// file's bytes are one object, whoever makes it first.
std::string ProfileIdOfChecksum(const std::string& md5)
{
    return "icc-" + md5;
}

// The ID earlier versions of the program gave a file: "chromivel-" and the
// file name with every byte outside [A-Za-z0-9._-] turned into '_' (so
// that two names could share one). Objects of it are replaced once by the
// object of the file's bytes.
std::string LegacyProfileIdOf(const std::string& profilePath)
{
    const std::size_t slash = profilePath.rfind('/');
    const std::string name =
        slash == std::string::npos ? profilePath : profilePath.substr(slash + 1);
    std::string id = "chromivel-";
    for (const char c : name)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        id += plain ? c : '_';
    }
    return id;
}

// The profile file, open, and the MD5 of its bytes.
bool OpenProfileFile(const std::string& profilePath, File& file, std::string& md5,
                     std::string* detail)
{
    std::uint64_t size = 0;
    if (file.OpenRead(profilePath) && file.Size(&size))
    {
        Md5 digest;
        std::vector<std::uint8_t> buffer(64 * 1024);
        std::uint64_t at = 0;
        bool read = true;
        while (read && at < size)
        {
            const std::size_t part =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
            read = file.ReadAt(at, buffer.data(), part);
            digest.Update(std::span<const std::uint8_t>(buffer.data(), part));
            at += part;
        }
        if (read)
        {
            md5 = digest.FinishHex();
            return true;
        }
    }
    if (detail)
        *detail = "cannot read " + profilePath + ": " + std::strerror(errno);
    return false;
}

std::mutex g_drmFolderMutex;
std::string g_drmFolder = kDrmClassFolder;

std::string DrmFolder()
{
    const std::lock_guard lock(g_drmFolderMutex);
    return g_drmFolder;
}

} // namespace

void SetColorManagerDrmFolder(const std::string& root)
{
    const std::lock_guard lock(g_drmFolderMutex);
    g_drmFolder = root.empty() ? std::string(kDrmClassFolder) : root;
}

void SetColorManagerAnswerWithheld(std::function<bool(std::string_view method)> withhold)
{
    const std::lock_guard lock(g_withholdMutex);
    g_withholdSet.store(static_cast<bool>(withhold), std::memory_order_relaxed);
    g_withhold = std::move(withhold);
}

std::string OutputNameOfDevice(const std::string& deviceId)
{
    const std::size_t backslash = deviceId.rfind('\\');
    if (backslash == std::string::npos)
        return std::string();
    std::string connector = deviceId.substr(backslash + 1);
    // DRM connectors are "card<N>-<output>".
    if (connector.rfind("card", 0) == 0)
    {
        const std::size_t dash = connector.find('-');
        std::size_t digits = 4;
        while (digits < connector.size() && connector[digits] >= '0' && connector[digits] <= '9')
            ++digits;
        if (dash != std::string::npos && dash == digits && digits > 4)
            connector.erase(0, dash + 1);
    }
    return connector;
}

namespace {

// A private connection to the system bus, registered; null without one.
Connection OpenSystemBus()
{
    // The address is looked up on every call (libdbus's own lookup of the
    // system bus reads the environment once per process).
    const char* configured = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string address =
        configured && *configured ? configured : "unix:path=/var/run/dbus/system_bus_socket";
    return dbuswire::OpenPrivateBus(address);
}

} // namespace

namespace {

ColorManagerOutcome Refused(const Error& error, std::string* detail)
{
    if (detail)
        *detail = Describe(error);
    return IsAuthorityRefusal(error) ? ColorManagerOutcome::NotAuthorized
                                     : ColorManagerOutcome::Failed;
}

bool IsNotFound(const Error& error)
{
    return error.Is("org.freedesktop.ColorManager.NotFound");
}

// colord did not answer the call within its time limit, or the bus went
// (ColorManagerDidNotAnswer of the error's description).
bool DidNotAnswer(const Error& error)
{
    return ColorManagerDidNotAnswer(Describe(error));
}

// Nobody owns colord's name, and the bus cannot start it.
bool IsNoColorManager(const Error& error)
{
    return error.Is(DBUS_ERROR_SERVICE_UNKNOWN) || error.Is(DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           error.Name().rfind("org.freedesktop.DBus.Error.Spawn.", 0) == 0;
}

// colord's display devices; nothing when colord does not answer.
std::optional<std::vector<std::string>> DisplayDevices(DBusConnection* connection, Error* error);
// A device that went between colord's listing and the question about it.
bool IsGoneObject(const Error& error);

// Every key of the device's Metadata (a{ss}); nothing when the device
// does not answer.
std::optional<std::map<std::string, std::string>>
DeviceMetadataMap(DBusConnection* connection, const std::string& device, Error& error);

// What the lookup for the connector's output `port` goes by of one display
// device (its ID, Vendor, Model and Serial only where it has no metadata of
// an output); nothing when the device does not answer.
std::optional<ColorManagerDisplayDevice> DisplayDeviceFacts(DBusConnection* connection,
                                                            const std::string& device,
                                                            const std::string& port, Error& error);

// The value of one key of a device's Metadata; empty where it has none.
std::string MetadataValue(const std::map<std::string, std::string>& metadata,
                          const std::string& key)
{
    const auto at = metadata.find(key);
    return at == metadata.end() ? std::string() : at->second;
}

// colord's device for the display (FindColorManagerDisplayDevice, the
// choice ChooseColorManagerDisplayDevice's). Only colord's "not found" is
// no device; an error of any other kind (no answer in time among them) is
// no answer about the device at all.
ColorManagerOutcome FindDisplayDevice(DBusConnection* connection, const std::string& deviceId,
                                      ColorManagerDeviceMatch& match, std::string* detail)
{
    const std::string output = OutputNameOfDevice(deviceId);
    const std::size_t backslash = deviceId.rfind('\\');
    const std::string connector =
        backslash == std::string::npos ? std::string() : deviceId.substr(backslash + 1);
    // The card of a DRM connector ("card1" of "card1-HDMI-A-1"): the X
    // drivers name a second GPU's outputs after it.
    const std::string card = connector.size() > output.size() + 1
                                 ? connector.substr(0, connector.size() - output.size() - 1)
                                 : std::string();
    match.names = DesktopOutputNames(output, card);
    std::vector<std::uint8_t> edid;
    if (connector != output)
    {
        // A DRM connector: its EDID as the compositor reads it. Where it
        // is another monitor's now (swapped on the port since the display
        // was recorded), colord's device on that output is that monitor's,
        // and this display has none while it is away.
        edid = ReadConnectorEdid(connector, DrmFolder());
        if (!edid.empty())
        {
            if (const std::string now = MonitorDeviceId(edid, connector); now != deviceId)
            {
                match.shownNow = now;
                return ColorManagerOutcome::NoDevice;
            }
            match.edidMd5 = Md5Hex(edid);
        }
    }
    // Every display device's word on what it is: colord's own lookup by a
    // property (FindDeviceByProperty) answers with the first device only,
    // which would hide a second of the same name (two graphics cards'
    // "DP-1") or the right one behind a device of another EDID.
    Error listError;
    const std::optional<std::vector<std::string>> devices = DisplayDevices(connection, &listError);
    if (!devices)
    {
        if (IsNoColorManager(listError))
            return ColorManagerOutcome::NoColorManager;
        return Refused(listError, detail);
    }
    std::vector<ColorManagerDisplayDevice> known;
    for (const std::string& device : *devices)
    {
        Error error;
        std::optional<ColorManagerDisplayDevice> facts =
            DisplayDeviceFacts(connection, device, output, error);
        if (!facts)
        {
            if (IsGoneObject(error))
                continue;
            return Refused(error, detail);
        }
        known.push_back(std::move(*facts));
    }
    return ChooseColorManagerDisplayDevice(known, output, edid, match)
               ? ColorManagerOutcome::Done
               : ColorManagerOutcome::NoDevice;
}

// A connection to the system bus and colord's device for the display
// (FindDisplayDevice), told in *match when given.
ColorManagerOutcome OpenDisplayDevice(const std::string& deviceId, Connection& connection,
                                      std::string& device, std::string* detail,
                                      ColorManagerDeviceMatch* match = nullptr)
{
    ColorManagerDeviceMatch own;
    ColorManagerDeviceMatch& found = match ? *match : own;
    found = ColorManagerDeviceMatch{};
    if (OutputNameOfDevice(deviceId).empty())
        return ColorManagerOutcome::NoDevice;
    connection = OpenSystemBus();
    if (!connection)
        return ColorManagerOutcome::NoBus;
    const ColorManagerOutcome outcome =
        FindDisplayDevice(connection.get(), deviceId, found, detail);
    device = found.object;
    return outcome;
}

// An object path returned by a lookup of the manager's (FindProfileById,
// FindProfileByFilename) with one string argument. Nothing when colord
// answered with an error, which is left in error.
std::optional<std::string> Lookup(DBusConnection* connection, const char* method,
                                  const std::string& argument, Error& error)
{
    std::string object;
    if (!MethodCall(kManagerPath, kManagerInterface, method)
             .String(argument)
             .SendFor(connection, error, &object))
        return std::nullopt;
    return object;
}

// An array of object paths: a property's (Device.Profiles) or a reply's
// (GetDevicesByKind).
std::vector<std::string> ObjectPaths(DBusMessageIter& array)
{
    std::vector<std::string> paths;
    if (dbus_message_iter_get_arg_type(&array) != DBUS_TYPE_ARRAY)
        return paths;
    DBusMessageIter item;
    dbus_message_iter_recurse(&array, &item);
    while (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_OBJECT_PATH)
    {
        const char* path = nullptr;
        dbus_message_iter_get_basic(&item, &path);
        paths.emplace_back(path ? path : "");
        dbus_message_iter_next(&item);
    }
    return paths;
}

// The device's profiles, the default first; nothing when it does not
// answer (its error in *error, when given).
std::optional<std::vector<std::string>> DeviceProfiles(DBusConnection* connection,
                                                       const std::string& device,
                                                       Error* error = nullptr)
{
    Error own;
    Error& e = error ? *error : own;
    Message reply;
    DBusMessageIter value;
    if (!GetProperty(connection, device, kDeviceInterface, "Profiles", reply, value, e) ||
        dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    return ObjectPaths(value);
}

// colord's display devices; nothing when colord does not answer (its error
// in *error, when given).
std::optional<std::vector<std::string>> DisplayDevices(DBusConnection* connection, Error* error)
{
    Error own;
    Message reply = MethodCall(kManagerPath, kManagerInterface, "GetDevicesByKind")
                        .String("display")
                        .Send(connection, error ? *error : own);
    if (!reply)
        return std::nullopt;
    DBusMessageIter iter;
    if (!dbus_message_iter_init(reply.get(), &iter))
        return std::vector<std::string>();
    return ObjectPaths(iter);
}

// Puts `replacement` where `stale` is on every display device that holds
// it (as the default where it was the default), then deletes `stale`; an
// empty `replacement` only deletes it. For an
// object of a file's old bytes, or of the old ID: the devices keep the
// file, now as the object of its bytes, and each device keeps the default
// it had (colord puts a profile added "hard" first, as the newest: the
// default is made the default again after it). This is nobody's choice of
// a default. colord may refuse a step; the next association or offer tries
// again.
void ReplaceProfileObject(DBusConnection* connection, const std::string& stale,
                          const std::string& replacement)
{
    for (const std::string& device :
         DisplayDevices(connection, nullptr).value_or(std::vector<std::string>()))
    {
        const std::vector<std::string> held =
            DeviceProfiles(connection, device).value_or(std::vector<std::string>());
        const auto at = std::find(held.begin(), held.end(), stale);
        if (at == held.end())
            continue;
        Error ignored;
        if (!replacement.empty())
        {
            Error addError;
            const bool added = MethodCall(device, kDeviceInterface, "AddProfile")
                                   .String("hard")
                                   .Object(replacement)
                                   .SendFor(connection, addError);
            if (at == held.begin() || added)
                MethodCall(device, kDeviceInterface, "MakeProfileDefault")
                    .Object(at == held.begin() ? replacement : held.front())
                    .SendFor(connection, ignored);
        }
        MethodCall(device, kDeviceInterface, "RemoveProfile")
            .Object(stale)
            .SendFor(connection, ignored);
    }
    Error ignored;
    MethodCall(kManagerPath, kManagerInterface, "DeleteProfile").Object(stale).SendFor(connection,
                                                                                       ignored);
}

// Creates the object of the file's bytes from the open file, under the
// desktop's ID and with its FILE_checksum. Another program making the same
// object at the same moment is no failure: its object is used.
ColorManagerOutcome CreateProfile(DBusConnection* connection, const std::string& profilePath,
                                  const File& file, const std::string& md5, std::string& profile,
                                  std::string* detail)
{
    const std::string id = ProfileIdOfChecksum(md5);
    Error error;
    if (MethodCall(kManagerPath, kManagerInterface, "CreateProfileWithFd")
            .String(id)
            .String(kProfileScope)
            .FileDescriptor(file.Descriptor())
            .StringMap({{"Filename", profilePath}, {"FILE_checksum", md5}})
            .SendFor(connection, error, &profile))
        return ColorManagerOutcome::Done;
    if (error.Is("org.freedesktop.ColorManager.AlreadyExists"))
    {
        Error findError;
        if (std::optional<std::string> existing = Lookup(connection, "FindProfileById", id, findError);
            existing && ProfileFilename(connection, *existing))
        {
            profile = *existing;
            return ColorManagerOutcome::Done;
        }
    }
    return Refused(error, detail);
}

// colord's object of the file's bytes: the one that exists (the desktop's,
// or one made before), else one made now from the open file. Objects that
// stand for the same file otherwise (of its old bytes, of the old ID, or
// ones colord lists for the file but that do not answer, having failed to
// make them) are replaced by it.
ColorManagerOutcome ProfileOfFile(DBusConnection* connection, const std::string& profilePath,
                                  std::string& profile, std::string* detail)
{
    File file;
    std::string md5;
    if (!OpenProfileFile(profilePath, file, md5, detail))
        return ColorManagerOutcome::Failed;

    Error findError;
    if (const std::optional<std::string> existing =
            Lookup(connection, "FindProfileById", ProfileIdOfChecksum(md5), findError))
    {
        if (ProfileFilename(connection, *existing))
            profile = *existing;
        else // listed but never made: it goes, and the profile is made anew
            ReplaceProfileObject(connection, *existing, std::string());
    }
    else if (IsNoColorManager(findError))
    {
        return ColorManagerOutcome::NoColorManager;
    }
    else if (!IsNotFound(findError))
    {
        // colord could not say (no answer in time, among others): nothing
        // is made on a guess.
        return Refused(findError, detail);
    }
    if (profile.empty())
    {
        if (const ColorManagerOutcome made =
                CreateProfile(connection, profilePath, file, md5, profile, detail);
            made != ColorManagerOutcome::Done)
            return made;
    }

    // Other objects of the file: colord finds one by file name at a time
    // (the oldest first), and the old ID's object may be one it finds
    // after ours.
    const auto replaceIfStale = [&](const std::optional<std::string>& other) {
        if (!other || *other == profile)
            return false;
        const std::optional<std::string> file = ProfileFilename(connection, *other);
        if (file && *file != profilePath)
            return false;
        ReplaceProfileObject(connection, *other, profile);
        return true;
    };
    for (int i = 0; i < 8; ++i)
    {
        Error error;
        if (!replaceIfStale(Lookup(connection, "FindProfileByFilename", profilePath, error)))
            break;
    }
    Error legacyError;
    replaceIfStale(Lookup(connection, "FindProfileById", LegacyProfileIdOf(profilePath),
                          legacyError));
    return ColorManagerOutcome::Done;
}

} // namespace

bool IsKWinDeviceOf(const ColorManagerDisplayDevice& device, const std::string& port,
                    std::span<const std::uint8_t> edid)
{
    if (port.empty() || device.id != port || !device.output.empty() || !device.edidMd5.empty())
        return false;
    if (!IsValidEdidBlock(edid))
    {
        const std::string unknown = port + '-';
        return device.vendor.empty() && device.serial.empty() &&
               (device.model.empty() || device.model.compare(0, unknown.size(), unknown) == 0);
    }
    return (device.vendor.empty() || KWinVendorNames(device.vendor, edid)) &&
           (device.model.empty() || KWinModelNames(device.model, edid, port)) &&
           (device.serial.empty() || device.serial == KWinEdidSerial(edid));
}

bool ChooseColorManagerDisplayDevice(const std::vector<ColorManagerDisplayDevice>& devices,
                                     const std::string& port, std::span<const std::uint8_t> edid,
                                     ColorManagerDeviceMatch& match)
{
    const auto ofEdid = [&match](const ColorManagerDisplayDevice& d) {
        return d.edidMd5 == match.edidMd5;
    };
    if (!match.edidMd5.empty() && std::count_if(devices.begin(), devices.end(), ofEdid) == 1)
    {
        // Two of one EDID (two monitors of a model without serial numbers)
        // are told apart by their names below.
        match.object = std::find_if(devices.begin(), devices.end(), ofEdid)->object;
        match.byEdid = true;
        return true;
    }
    std::vector<const ColorManagerDisplayDevice*> answered;
    for (const ColorManagerDisplayDevice& d : devices)
    {
        const bool named =
            !d.output.empty() &&
            std::find(match.names.begin(), match.names.end(), d.output) != match.names.end() &&
            // A device of another EDID is another monitor's.
            (match.edidMd5.empty() || d.edidMd5.empty() || d.edidMd5 == match.edidMd5);
        if (named || IsKWinDeviceOf(d, port, edid))
            answered.push_back(&d);
    }
    match.answered = static_cast<int>(answered.size());
    if (answered.size() != 1)
        return false;
    const ColorManagerDisplayDevice& found = *answered.front();
    match.object = found.object;
    match.byKWin = found.output.empty();
    match.output = match.byKWin ? found.id : found.output;
    return true;
}

ColorManagerOutcome FindColorManagerDisplayDevice(const std::string& deviceId,
                                                  ColorManagerDeviceMatch& match,
                                                  std::string* detail)
{
    Connection connection;
    std::string device;
    return OpenDisplayDevice(deviceId, connection, device, detail, &match);
}

std::string DescribeColorManagerDevice(const ColorManagerDeviceMatch& match)
{
    if (match.object.empty())
        return std::string();
    if (match.byEdid)
        return "colord device " + match.object + " (found by OutputEdidMd5 " + match.edidMd5 + ")";
    return "colord device " + match.object + " (found by " +
           (match.byKWin ? "KWin's device ID " : "XRANDR_name ") + match.output + ")";
}

ColorManagerOutcome MakeColorManagerDefault(const std::string& deviceId,
                                            const std::string& profilePath, std::string* detail,
                                            ColorManagerDeviceMatch* match)
{
    Connection connection;
    std::string device;
    if (const ColorManagerOutcome found =
            OpenDisplayDevice(deviceId, connection, device, detail, match);
        found != ColorManagerOutcome::Done)
        return found;

    std::string profile;
    if (const ColorManagerOutcome known =
            ProfileOfFile(connection.get(), profilePath, profile, detail);
        known != ColorManagerOutcome::Done)
        return known;

    // A device whose default it is already is left alone (no change for the
    // desktop to hear of).
    Error heldError;
    const std::optional<std::vector<std::string>> held =
        DeviceProfiles(connection.get(), device, &heldError);
    if (!held && DidNotAnswer(heldError))
        return Refused(heldError, detail);
    if (held && !held->empty() && held->front() == profile)
        return ColorManagerOutcome::Done;
    {
        // A profile the device already has is on the device, which is what
        // this step is for; it still has to become the default.
        Error addError;
        if (!MethodCall(device, kDeviceInterface, "AddProfile")
                 .String("hard")
                 .Object(profile)
                 .SendFor(connection.get(), addError) &&
            !IsAlreadyThere(addError))
            return Refused(addError, detail);
    }
    Error defaultError;
    if (!MethodCall(device, kDeviceInterface, "MakeProfileDefault")
             .Object(profile)
             .SendFor(connection.get(), defaultError))
        return Refused(defaultError, detail);
    return ColorManagerOutcome::Done;
}

ColorManagerOutcome OfferColorManagerProfile(const std::string& profilePath, std::string* detail)
{
    Connection connection = OpenSystemBus();
    if (!connection)
        return ColorManagerOutcome::NoBus;
    std::string profile;
    return ProfileOfFile(connection.get(), profilePath, profile, detail);
}

ColorManagerOutcome RemoveColorManagerProfile(const std::string& deviceId,
                                              const std::string& profilePath, std::string* detail,
                                              const std::vector<std::string>& keep,
                                              ColorManagerDeviceMatch* match)
{
    Connection connection;
    std::string device;
    if (const ColorManagerOutcome found =
            OpenDisplayDevice(deviceId, connection, device, detail, match);
        found != ColorManagerOutcome::Done)
        return found;

    const auto unconfirmed = [&](const Error& error) {
        if (detail)
            *detail = "colord could not say whether it knows " + profilePath + ": " +
                      Describe(error);
        return ColorManagerOutcome::Failed;
    };
    // The object of a file's bytes; nothing when colord has none, or the
    // file cannot be read. False when colord could not say.
    const auto objectOfBytes = [&](const std::string& path, std::optional<std::string>& object,
                                   Error& error) {
        File file;
        std::string md5;
        if (!OpenProfileFile(path, file, md5, nullptr))
            return true;
        object = Lookup(connection.get(), "FindProfileById", ProfileIdOfChecksum(md5), error);
        return object || IsNotFound(error);
    };

    // The file's objects: the one colord finds by the file's name, and the
    // one of its bytes (which may name a copy of the file elsewhere). A
    // lookup that fails for any reason but "not found" leaves it open
    // whether the device holds the profile: that is no removal.
    std::vector<std::string> objects;
    Error findError;
    if (std::optional<std::string> byName =
            Lookup(connection.get(), "FindProfileByFilename", profilePath, findError))
        objects.push_back(*byName);
    else if (IsNoColorManager(findError))
        return ColorManagerOutcome::NoColorManager;
    else if (!IsNotFound(findError))
        return unconfirmed(findError);
    {
        Error idError;
        std::optional<std::string> byBytes;
        if (!objectOfBytes(profilePath, byBytes, idError))
            return unconfirmed(idError);
        if (byBytes && std::find(objects.begin(), objects.end(), *byBytes) == objects.end())
            objects.push_back(*byBytes);
    }
    // The display's other profiles keep their objects: one of the same
    // bytes under another name is the same object.
    for (const std::string& other : keep)
    {
        if (objects.empty())
            break;
        Error keepError;
        std::optional<std::string> kept;
        if (!objectOfBytes(other, kept, keepError))
            return unconfirmed(keepError);
        if (kept)
            std::erase(objects, *kept);
    }

    for (const std::string& profile : objects)
    {
        Error removeError;
        if (!MethodCall(device, kDeviceInterface, "RemoveProfile")
                 .Object(profile)
                 .SendFor(connection.get(), removeError) &&
            !removeError.Is("org.freedesktop.ColorManager.Device.ProfileDoesNotExist") &&
            !IsNotFound(removeError))
            return Refused(removeError, detail);
    }
    return ColorManagerOutcome::Done;
}

std::string ColorManagerDefaultProfile(const std::string& deviceId)
{
    return ColorManagerDisplay(deviceId).defaultProfile;
}

bool ColorManagerDidNotAnswer(const std::string& detail)
{
    for (const char* name : {DBUS_ERROR_NO_REPLY, DBUS_ERROR_TIMEOUT, DBUS_ERROR_TIMED_OUT,
                             DBUS_ERROR_DISCONNECTED})
        if (detail.find(name) != std::string::npos)
            return true;
    return false;
}

namespace {

// A device's time property ("Created", "Modified"); 0 when it does not say.
// False when colord did not answer (its error in *detail).
bool DeviceTime(DBusConnection* connection, const std::string& device, const char* property,
                std::uint64_t& time, std::string* detail)
{
    time = 0;
    Error error;
    Message reply;
    DBusMessageIter value;
    if (!GetProperty(connection, device, kDeviceInterface, property, reply, value, error))
    {
        if (!DidNotAnswer(error))
            return true;
        Refused(error, detail);
        return false;
    }
    if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_UINT64)
    {
        dbus_uint64_t read = 0;
        dbus_message_iter_get_basic(&value, &read);
        time = read;
    }
    return true;
}

} // namespace

ColorManagerOutcome ReadColorManagerDisplay(const std::string& deviceId,
                                            ColorManagerDisplayState& state, std::string* detail)
{
    state = ColorManagerDisplayState{};
    Connection connection;
    std::string device;
    if (const ColorManagerOutcome found = OpenDisplayDevice(deviceId, connection, device, detail);
        found != ColorManagerOutcome::Done)
        return found;
    ColorManagerDisplayState read;
    read.device = true;
    if (!DeviceTime(connection.get(), device, "Created", read.created, detail) ||
        !DeviceTime(connection.get(), device, "Modified", read.modified, detail))
        return ColorManagerOutcome::Failed;
    Error error;
    std::optional<std::vector<std::string>> held = DeviceProfiles(connection.get(), device, &error);
    if (!held)
    {
        // The device went between the two calls: colord has none now.
        if (error.Is(DBUS_ERROR_UNKNOWN_OBJECT) || error.Is(DBUS_ERROR_UNKNOWN_METHOD))
            return ColorManagerOutcome::NoDevice;
        return Refused(error, detail);
    }
    for (const std::string& object : *held)
    {
        ColorManagerDisplayState::Profile profile;
        profile.object = object;
        // A listed object without a file (one colord never finished
        // making) has none.
        Error fileError;
        if (std::optional<std::string> file = ProfileFilename(connection.get(), object, &fileError))
            profile.file = std::move(*file);
        else if (DidNotAnswer(fileError))
            return Refused(fileError, detail);
        Error relationError;
        Message relation =
            MethodCall(device, kDeviceInterface, "GetProfileRelation").Object(object).Send(
                connection.get(), relationError);
        const char* kind = nullptr;
        if (relation && dbus_message_get_args(relation.get(), nullptr, DBUS_TYPE_STRING, &kind,
                                              DBUS_TYPE_INVALID))
            profile.soft = kind && std::string(kind) == "soft";
        else if (DidNotAnswer(relationError))
            return Refused(relationError, detail);
        read.profiles.push_back(std::move(profile));
    }
    if (!read.profiles.empty())
        read.defaultProfile = read.profiles.front().file;
    state = std::move(read);
    return ColorManagerOutcome::Done;
}

ColorManagerDisplayState ColorManagerDisplay(const std::string& deviceId)
{
    ColorManagerDisplayState state;
    if (ReadColorManagerDisplay(deviceId, state) != ColorManagerOutcome::Done)
        return ColorManagerDisplayState{};
    return state;
}

namespace {

std::optional<std::map<std::string, std::string>>
DeviceMetadataMap(DBusConnection* connection, const std::string& device, Error& error)
{
    Message reply;
    DBusMessageIter value;
    if (!GetProperty(connection, device, kDeviceInterface, "Metadata", reply, value, error))
        return std::nullopt;
    std::map<std::string, std::string> metadata;
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY)
        return metadata;
    DBusMessageIter entry;
    dbus_message_iter_recurse(&value, &entry);
    while (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY)
    {
        DBusMessageIter pair;
        dbus_message_iter_recurse(&entry, &pair);
        const char* name = nullptr;
        const char* text = nullptr;
        if (dbus_message_iter_get_arg_type(&pair) == DBUS_TYPE_STRING)
        {
            dbus_message_iter_get_basic(&pair, &name);
            if (dbus_message_iter_next(&pair) &&
                dbus_message_iter_get_arg_type(&pair) == DBUS_TYPE_STRING)
                dbus_message_iter_get_basic(&pair, &text);
        }
        if (name && text)
            metadata.emplace(name, text);
        dbus_message_iter_next(&entry);
    }
    return metadata;
}

std::optional<ColorManagerDisplayDevice> DisplayDeviceFacts(DBusConnection* connection,
                                                            const std::string& device,
                                                            const std::string& port, Error& error)
{
    const std::optional<std::map<std::string, std::string>> metadata =
        DeviceMetadataMap(connection, device, error);
    if (!metadata)
        return std::nullopt;
    ColorManagerDisplayDevice facts;
    facts.object = device;
    facts.output = MetadataValue(*metadata, "XRANDR_name");
    facts.edidMd5 = MetadataValue(*metadata, "OutputEdidMd5");
    // A device without an output's metadata may be KWin's, named after the
    // output: what it says of its monitor is asked only then.
    if (!facts.output.empty() || !facts.edidMd5.empty())
        return facts;
    const std::optional<std::string> id =
        StringProperty(connection, device, kDeviceInterface, "DeviceId", error);
    if (!id)
        return std::nullopt;
    facts.id = *id;
    if (facts.id != port)
        return facts;
    for (const auto& [property, value] : {std::pair("Vendor", &facts.vendor),
                                          std::pair("Model", &facts.model),
                                          std::pair("Serial", &facts.serial)})
    {
        const std::optional<std::string> text =
            StringProperty(connection, device, kDeviceInterface, property, error);
        if (!text)
            return std::nullopt;
        *value = *text;
    }
    return facts;
}

// A device that went between colord's listing and the question about it.
bool IsGoneObject(const Error& error)
{
    return error.Is(DBUS_ERROR_UNKNOWN_OBJECT) || error.Is(DBUS_ERROR_UNKNOWN_METHOD) ||
           IsNotFound(error);
}

} // namespace

ColorManagerOutcome ListColorManagerDisplayOutputs(std::vector<ColorManagerDisplayOutput>& outputs,
                                                   std::string* detail)
{
    outputs.clear();
    Connection connection = OpenSystemBus();
    if (!connection)
        return ColorManagerOutcome::NoBus;
    Error error;
    const std::optional<std::vector<std::string>> devices =
        DisplayDevices(connection.get(), &error);
    if (!devices)
    {
        if (IsNoColorManager(error))
            return ColorManagerOutcome::NoColorManager;
        return Refused(error, detail);
    }
    std::vector<ColorManagerDisplayOutput> found;
    for (const std::string& device : *devices)
    {
        // Each device's own word on what it is and which output it shows.
        Error kindError;
        const std::optional<std::string> kind =
            StringProperty(connection.get(), device, kDeviceInterface, "Kind", kindError);
        if (!kind)
        {
            if (IsGoneObject(kindError))
                continue;
            return Refused(kindError, detail);
        }
        if (*kind != "display")
            continue;
        Error metadataError;
        const std::optional<std::map<std::string, std::string>> metadata =
            DeviceMetadataMap(connection.get(), device, metadataError);
        if (!metadata)
        {
            if (IsGoneObject(metadataError))
                continue;
            return Refused(metadataError, detail);
        }
        ColorManagerDisplayOutput output{MetadataValue(*metadata, "XRANDR_name"),
                                         MetadataValue(*metadata, "OutputEdidMd5")};
        if (!output.output.empty())
            found.push_back(std::move(output));
    }
    outputs = std::move(found);
    return ColorManagerOutcome::Done;
}

// ------------------------------------------------------------ watch

// What the watch knows of colord, learnt from replies to calls it sends
// without waiting (the owner's thread never waits for colord): which
// devices are displays, and which profiles each display device holds.
struct ColorManagerWatch::Bus
{
    enum class Asked
    {
        Displays,  // GetDevicesByKind("display")
        KindOf,    // a new device's Kind
        ProfilesOf, // a display device's Profiles
        Owner,     // whether colord owns its name (after Reopen)
    };
    struct Question
    {
        Asked asked;
        std::string device;
    };

    Connection connection;
    std::map<dbus_uint32_t, Question> questions;
    std::map<std::string, std::vector<std::string>> displays; // device -> its profiles
    // Until colord has said which devices are displays, a change of any
    // device may be one of a display's.
    bool displaysKnown = false;

    bool Open()
    {
        connection = OpenSystemBus();
        if (!connection)
            return false;
        // Every signal colord sends (sorted in Take), and colord taking its
        // name or leaving it. The bus resolves the name to whoever owns it
        // when a signal is sent, so a colord that starts later is heard too.
        Error error;
        dbus_bus_add_match(connection.get(), "type='signal',sender='org.freedesktop.ColorManager'",
                           error.get());
        if (!error.IsSet())
            dbus_bus_add_match(connection.get(),
                               "type='signal',sender='org.freedesktop.DBus',"
                               "member='NameOwnerChanged',arg0='org.freedesktop.ColorManager'",
                               error.get());
        if (error.IsSet())
        {
            connection.reset();
            return false;
        }
        AskForDisplays();
        return true;
    }

    void Ask(MethodCall& call, Asked asked, const std::string& device = std::string())
    {
        if (const dbus_uint32_t serial = call.NoAutoStart().Post(connection.get()))
            questions[serial] = Question{asked, device};
    }

    void AskForDisplays()
    {
        displays.clear();
        displaysKnown = false;
        Ask(MethodCall(kManagerPath, kManagerInterface, "GetDevicesByKind").String("display"),
            Asked::Displays);
    }

    void AskForProfiles(const std::string& device)
    {
        Ask(MethodCall(device, kPropertiesInterface, "Get")
                          .String(kDeviceInterface)
                          .String("Profiles"),
            Asked::ProfilesOf, device);
    }

    void AskForOwner()
    {
        Message call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                  DBUS_INTERFACE_DBUS, "NameHasOwner"));
        const char* name = kService;
        dbus_uint32_t serial = 0;
        if (call &&
            dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
            dbus_connection_send(connection.get(), call.get(), &serial))
            questions[serial] = Question{Asked::Owner, std::string()};
    }

    bool IsDisplay(const std::string& device) const
    {
        return !displaysKnown || displays.count(device) > 0;
    }

    bool IsDisplaysProfile(const std::string& profile) const
    {
        if (!displaysKnown)
            return true;
        for (const auto& [device, profiles] : displays)
            if (std::find(profiles.begin(), profiles.end(), profile) != profiles.end())
                return true;
        return false;
    }

    void Answered(DBusMessage* reply, Events& events)
    {
        const auto found = questions.find(dbus_message_get_reply_serial(reply));
        if (found == questions.end())
            return;
        const Question question = found->second;
        questions.erase(found);
        const bool ok = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        DBusMessageIter iter;
        const bool hasArgs = ok && dbus_message_iter_init(reply, &iter);
        DBusMessageIter value;
        const bool variant = hasArgs && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT;
        if (variant)
            dbus_message_iter_recurse(&iter, &value);
        switch (question.asked)
        {
        case Asked::Displays:
            // Without colord there are no displays to follow until it starts.
            displaysKnown = true;
            if (hasArgs)
                for (const std::string& device : ObjectPaths(iter))
                {
                    displays[device];
                    AskForProfiles(device);
                }
            break;
        case Asked::KindOf:
            if (variant && dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_STRING)
            {
                const char* kind = nullptr;
                dbus_message_iter_get_basic(&value, &kind);
                if (kind && std::string(kind) == "display")
                {
                    displays[question.device];
                    AskForProfiles(question.device);
                    events.displayChanged = true;
                    events.displayAdded = true;
                }
            }
            break;
        case Asked::ProfilesOf:
            if (variant && displays.count(question.device))
                displays[question.device] = ObjectPaths(value);
            break;
        case Asked::Owner:
            if (hasArgs && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_BOOLEAN)
            {
                dbus_bool_t owned = FALSE;
                dbus_message_iter_get_basic(&iter, &owned);
                if (owned)
                {
                    events.started = true;
                    events.displayChanged = true;
                }
            }
            break;
        }
    }

    void Signalled(DBusMessage* signal, Events& events)
    {
        const char* name = nullptr;
        const char* oldOwner = nullptr;
        const char* newOwner = nullptr;
        if (dbus_message_is_signal(signal, DBUS_INTERFACE_DBUS, "NameOwnerChanged"))
        {
            if (dbus_message_get_args(signal, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                                      &oldOwner, DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
                std::string(name) == kService)
            {
                // colord gone or come: either way a display's profile may
                // now be another.
                events.displayChanged = true;
                if (*newOwner != '\0')
                {
                    events.started = true;
                    AskForDisplays();
                }
                else
                {
                    events.stopped = true;
                    displays.clear();
                    displaysKnown = true;
                }
            }
            return;
        }
        const char* objectPath = dbus_message_get_path(signal);
        const std::string path = objectPath ? objectPath : "";
        const auto deviceArgument = [signal] {
            const char* device = nullptr;
            return dbus_message_get_args(signal, nullptr, DBUS_TYPE_OBJECT_PATH, &device,
                                         DBUS_TYPE_INVALID) && device
                       ? std::string(device)
                       : std::string();
        };
        if (dbus_message_is_signal(signal, kManagerInterface, "DeviceAdded"))
        {
            // Whether it is a display is known once colord tells its kind.
            if (const std::string device = deviceArgument(); !device.empty())
                Ask(MethodCall(device, kPropertiesInterface, "Get")
                                  .String(kDeviceInterface)
                                  .String("Kind"),
                    Asked::KindOf, device);
        }
        else if (dbus_message_is_signal(signal, kManagerInterface, "DeviceRemoved"))
        {
            const std::string device = deviceArgument();
            if (IsDisplay(device))
                events.displayChanged = true;
            displays.erase(device);
        }
        else if (dbus_message_is_signal(signal, kDeviceInterface, "Changed"))
        {
            if (IsDisplay(path))
            {
                events.displayChanged = true;
                if (displays.count(path))
                    AskForProfiles(path);
            }
        }
        else if (dbus_message_is_signal(signal, kProfileInterface, "Changed"))
        {
            if (IsDisplaysProfile(path))
                events.displayChanged = true;
        }
        // Sensors, other kinds of device and the manager's own summaries
        // (Changed, DeviceChanged, ProfileAdded...) say nothing the above
        // does not.
    }
};

ColorManagerWatch::ColorManagerWatch() : m_bus(std::make_unique<Bus>())
{
    m_bus->Open();
}

ColorManagerWatch::~ColorManagerWatch() = default;

int ColorManagerWatch::SocketDescriptor() const
{
    int fd = -1;
    if (!m_bus->connection || !dbus_connection_get_unix_fd(m_bus->connection.get(), &fd))
        return -1;
    return fd;
}

bool ColorManagerWatch::TakeEvents(Events& events)
{
    events = Events{};
    DBusConnection* c = m_bus->connection.get();
    if (!c)
        return false;
    // Reads what the socket holds without waiting.
    const bool connected = dbus_connection_read_write(c, 0);
    while (DBusMessage* raw = dbus_connection_pop_message(c))
    {
        const Message message(raw);
        switch (dbus_message_get_type(raw))
        {
        case DBUS_MESSAGE_TYPE_METHOD_RETURN:
        case DBUS_MESSAGE_TYPE_ERROR:
            m_bus->Answered(raw, events);
            break;
        case DBUS_MESSAGE_TYPE_SIGNAL:
            m_bus->Signalled(raw, events);
            break;
        default:
            break;
        }
    }
    if (!connected || !dbus_connection_get_is_connected(c))
    {
        // The bus went away: the watch has ended until Reopen.
        m_bus->connection.reset();
        m_bus->questions.clear();
        m_bus->displays.clear();
        events.busLost = true;
    }
    return events.displayChanged || events.started || events.stopped || events.busLost;
}

bool ColorManagerWatch::Reopen()
{
    if (m_bus->connection)
        return true;
    if (!m_bus->Open())
        return false;
    // colord may have started on the new bus meanwhile: the next TakeEvents
    // says so.
    m_bus->AskForOwner();
    return true;
}

} // namespace platform
