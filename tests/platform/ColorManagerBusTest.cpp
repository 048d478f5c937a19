// The desktop's colour manager side of a display association: a private
// message bus stands in for the system bus (DBUS_SYSTEM_BUS_ADDRESS), and a
// fake colord registered on it records what the program asks of it. With no
// bus, or no colord on it, the association store alone holds.

#include "platform/ColorManagerBus.h"

#include "platform/ColorDirectory.h"
#include "platform/ColorManagerClient.h"
#include "platform/ColorManagerFault.h"
#include "platform/FileReplace.h"
#include "platform/Md5.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestProfiles.h"

#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using testsupport::PrivateBus;
using testsupport::PrivateUserFolders;
using testsupport::ScopedEnv;

namespace {

constexpr const char* kDevice = "MONITOR\\QBX1234\\card0-DP-1";
constexpr const char* kDevicePath = "/org/freedesktop/ColorManager/devices/xrandr_DP_1";

// org.freedesktop.ColorManager as far as the program uses it: one display
// device with XRANDR_name "DP-1", profiles created on request and found by
// file name, AddProfile (refused for a profile the device has) and
// MakeProfileDefault. Every call is recorded as one line of text.
class FakeColord
{
public:
    explicit FakeColord(const std::string& address)
        : m_service(address, "org.freedesktop.ColorManager")
    {
        m_connection = m_service.Connection();
        m_service.Serve([this] { Serve(); });
    }
    FakeColord(const FakeColord&) = delete;
    FakeColord& operator=(const FakeColord&) = delete;

    bool Serving() const { return m_service.Serving(); }

    // A signal from colord's name, as colord sends when a device or a
    // profile changes.
    void Emit(const char* path, const char* interface, const char* member,
              const char* objectArgument = nullptr)
    {
        DBusMessage* signal = dbus_message_new_signal(path, interface, member);
        if (objectArgument)
            dbus_message_append_args(signal, DBUS_TYPE_OBJECT_PATH, &objectArgument,
                                     DBUS_TYPE_INVALID);
        dbus_connection_send(m_connection, signal, nullptr);
        dbus_connection_flush(m_connection);
        dbus_message_unref(signal);
    }

    std::vector<std::string> TakeCalls()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_calls, {});
    }
    std::vector<std::string> DeviceProfiles()
    {
        std::lock_guard lock(m_mutex);
        return m_deviceProfiles;
    }
    // A profile object listed for the file that does not answer, as colord
    // keeps after failing to make one.
    void AddHalfMade(const std::string& file, const std::string& object)
    {
        std::lock_guard lock(m_mutex);
        m_profilesByFile.emplace(file, object);
        m_files[object] = file;
        m_halfMade.push_back(object);
    }
    // colord's answer to every later CreateProfileWithFd.
    void RefuseCreate(std::string name, std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_refusal = {std::move(name), std::move(text)};
    }

    std::string DefaultProfile()
    {
        std::lock_guard lock(m_mutex);
        return m_deviceProfiles.empty() ? std::string() : m_deviceProfiles.front();
    }

    // MakeProfileDefault of the object takes effect at once, but its reply
    // comes `ms` later (other calls are answered meanwhile): a slow colord
    // as one caller sees it.
    void DelayDefaultReply(const std::string& object, int ms)
    {
        std::lock_guard lock(m_mutex);
        m_slowDefault = {object, ms};
    }

    // colord's answer to every later FindProfileByFilename: an error of
    // this name, or (empty name) none at all.
    void BreakFindByFilename(std::optional<std::string> errorName)
    {
        std::lock_guard lock(m_mutex);
        m_findByFilenameBroken = true;
        m_findByFilenameError = std::move(errorName);
    }

    // A profile object made by someone else (the desktop, an earlier
    // version): its ID, file and the metadata given.
    std::string AddProfileObject(const std::string& id, const std::string& file)
    {
        std::lock_guard lock(m_mutex);
        const std::string object = "/org/freedesktop/ColorManager/profiles/p" +
                                   std::to_string(m_created++);
        m_ids[id] = object;
        m_profilesByFile.emplace(file, object);
        m_files[object] = file;
        return object;
    }
    // Puts a profile object on the device, as its default.
    void PutOnDevice(const std::string& object)
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_deviceProfiles, object);
        m_deviceProfiles.insert(m_deviceProfiles.begin(), object);
    }
    std::string ObjectOfId(const std::string& id)
    {
        std::lock_guard lock(m_mutex);
        return m_ids.count(id) ? m_ids[id] : std::string();
    }
    // The IDs of the profile objects, with the FILE_checksum each was made with.
    std::map<std::string, std::string> ProfileIds()
    {
        std::lock_guard lock(m_mutex);
        std::map<std::string, std::string> ids;
        for (const auto& [id, object] : m_ids)
            ids[id] = m_checksums.count(object) ? m_checksums[object] : std::string();
        return ids;
    }

private:
    void Serve()
    {
        while (!m_service.Stopping() && dbus_connection_read_write(m_connection, 5))
        {
            while (DBusMessage* message = dbus_connection_pop_message(m_connection))
            {
                if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL)
                    Answer(message);
                dbus_message_unref(message);
            }
            std::lock_guard lock(m_mutex);
            const auto now = std::chrono::steady_clock::now();
            std::erase_if(m_delayed, [&](const auto& delayed) {
                if (delayed.first > now)
                    return false;
                dbus_connection_send(m_connection, delayed.second, nullptr);
                dbus_message_unref(delayed.second);
                return true;
            });
        }
        for (const auto& delayed : m_delayed)
            dbus_message_unref(delayed.second);
    }

    // The string and object-path arguments, and the a{ss} entries as
    // "key=value", in order.
    static std::vector<std::string> Arguments(DBusMessage* message)
    {
        std::vector<std::string> args;
        DBusMessageIter iter;
        if (!dbus_message_iter_init(message, &iter))
            return args;
        do
        {
            const int type = dbus_message_iter_get_arg_type(&iter);
            if (type == DBUS_TYPE_UNIX_FD)
            {
                // The profile's bytes arrive through the descriptor.
                int fd = -1;
                dbus_message_iter_get_basic(&iter, &fd);
                char header[40] = {};
                const bool read = fd >= 0 && ::pread(fd, header, sizeof header, 0) == 40;
                args.push_back(read && std::string(header + 36, 4) == "acsp" ? "fd:icc" : "fd:?");
                if (fd >= 0)
                    ::close(fd);
            }
            else if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH)
            {
                const char* value = nullptr;
                dbus_message_iter_get_basic(&iter, &value);
                args.emplace_back(value);
            }
            else if (type == DBUS_TYPE_ARRAY)
            {
                DBusMessageIter dict;
                dbus_message_iter_recurse(&iter, &dict);
                while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY)
                {
                    DBusMessageIter entry;
                    dbus_message_iter_recurse(&dict, &entry);
                    const char* key = nullptr;
                    const char* value = nullptr;
                    dbus_message_iter_get_basic(&entry, &key);
                    dbus_message_iter_next(&entry);
                    dbus_message_iter_get_basic(&entry, &value);
                    args.push_back(std::string(key) + "=" + value);
                    dbus_message_iter_next(&dict);
                }
            }
        } while (dbus_message_iter_next(&iter));
        return args;
    }

    void Reply(DBusMessage* call, const std::string* objectPath)
    {
        DBusMessage* reply = dbus_message_new_method_return(call);
        if (objectPath)
        {
            const char* value = objectPath->c_str();
            dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &value, DBUS_TYPE_INVALID);
        }
        dbus_connection_send(m_connection, reply, nullptr);
        dbus_message_unref(reply);
    }

    // A Properties.Get reply: a string, or an array of object paths.
    void ReplyVariant(DBusMessage* call, const std::string* text,
                      const std::vector<std::string>* objects)
    {
        DBusMessage* reply = dbus_message_new_method_return(call);
        DBusMessageIter iter;
        DBusMessageIter variant;
        dbus_message_iter_init_append(reply, &iter);
        dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, text ? "s" : "ao", &variant);
        if (text)
        {
            const char* value = text->c_str();
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &value);
        }
        else
        {
            DBusMessageIter array;
            dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "o", &array);
            for (const std::string& o : *objects)
            {
                const char* value = o.c_str();
                dbus_message_iter_append_basic(&array, DBUS_TYPE_OBJECT_PATH, &value);
            }
            dbus_message_iter_close_container(&variant, &array);
        }
        dbus_message_iter_close_container(&iter, &variant);
        dbus_connection_send(m_connection, reply, nullptr);
        dbus_message_unref(reply);
    }

    void Fail(DBusMessage* call, const char* name, const char* text = "refused by the fake")
    {
        DBusMessage* reply = dbus_message_new_error(call, name, text);
        dbus_connection_send(m_connection, reply, nullptr);
        dbus_message_unref(reply);
    }

    void Answer(DBusMessage* call)
    {
        const std::string member = dbus_message_get_member(call);
        const std::string path = dbus_message_get_path(call);
        const std::vector<std::string> args = Arguments(call);
        std::lock_guard lock(m_mutex);
        std::string line = member + " " + path;
        for (const std::string& a : args)
            line += " " + a;
        m_calls.push_back(line);

        if (member == "Get" && path == kDevicePath && args.size() == 2 && args[1] == "Metadata")
        {
            // The device of the output DP-1, as a desktop without the EDID's
            // MD5 makes it.
            DBusMessage* reply = dbus_message_new_method_return(call);
            DBusMessageIter iter;
            DBusMessageIter variant;
            DBusMessageIter array;
            DBusMessageIter entry;
            dbus_message_iter_init_append(reply, &iter);
            dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "a{ss}", &variant);
            dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "{ss}", &array);
            dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            const char* key = "XRANDR_name";
            const char* value = "DP-1";
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &value);
            dbus_message_iter_close_container(&array, &entry);
            dbus_message_iter_close_container(&variant, &array);
            dbus_message_iter_close_container(&iter, &variant);
            dbus_connection_send(m_connection, reply, nullptr);
            dbus_message_unref(reply);
        }
        else if (member == "FindProfileByFilename" && m_findByFilenameBroken)
        {
            if (m_findByFilenameError)
                Fail(call, m_findByFilenameError->c_str(), "the fake cannot look");
            // else no answer at all
        }
        else if (member == "FindProfileByFilename" && args.size() == 1 &&
                 m_profilesByFile.count(args[0]))
            Reply(call, &m_profilesByFile.find(args[0])->second);
        else if (member == "FindProfileById" && args.size() == 1 && m_ids.count(args[0]))
            Reply(call, &m_ids[args[0]]);
        else if (member == "FindProfileById")
            Fail(call, "org.freedesktop.ColorManager.NotFound");
        else if (member == "GetDevicesByKind" && args.size() == 1)
        {
            DBusMessage* reply = dbus_message_new_method_return(call);
            DBusMessageIter iter;
            DBusMessageIter array;
            dbus_message_iter_init_append(reply, &iter);
            dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "o", &array);
            if (args[0] == "display")
            {
                const char* value = kDevicePath;
                dbus_message_iter_append_basic(&array, DBUS_TYPE_OBJECT_PATH, &value);
            }
            dbus_message_iter_close_container(&iter, &array);
            dbus_connection_send(m_connection, reply, nullptr);
            dbus_message_unref(reply);
        }
        else if (member == "Get" && args.size() == 2 && args[1] == "Kind")
        {
            const std::string kind = path.find("/devices/camera") != std::string::npos
                                         ? "camera"
                                         : "display";
            ReplyVariant(call, &kind, nullptr);
        }
        else if (member == "FindProfileByFilename")
            Fail(call, "org.freedesktop.ColorManager.NotFound");
        else if (member == "CreateProfileWithFd" && !m_refusal.first.empty())
            Fail(call, m_refusal.first.c_str(), m_refusal.second.c_str());
        else if (member == "CreateProfileWithFd" && args.size() >= 4 &&
                 args[3].rfind("Filename=", 0) == 0)
        {
            if (m_ids.count(args[0]))
                return Fail(call, "org.freedesktop.ColorManager.AlreadyExists");
            const std::string object =
                "/org/freedesktop/ColorManager/profiles/p" + std::to_string(m_created++);
            m_ids[args[0]] = object;
            m_profilesByFile.emplace(args[3].substr(9), object);
            m_files[object] = args[3].substr(9);
            for (const std::string& a : args)
                if (a.rfind("FILE_checksum=", 0) == 0)
                    m_checksums[object] = a.substr(14);
            Reply(call, &object);
        }
        else if (member == "DeleteProfile" && args.size() == 1)
        {
            std::erase_if(m_profilesByFile, [&](const auto& p) { return p.second == args[0]; });
            std::erase_if(m_ids, [&](const auto& p) { return p.second == args[0]; });
            std::erase(m_halfMade, args[0]);
            std::erase(m_deviceProfiles, args[0]);
            m_files.erase(args[0]);
            Reply(call, nullptr);
        }
        else if (member == "Get" && args.size() == 2 && args[1] == "Filename")
        {
            // A half-made profile has no interfaces at all.
            if (m_files.count(path) &&
                std::find(m_halfMade.begin(), m_halfMade.end(), path) == m_halfMade.end())
                return ReplyVariant(call, &m_files[path], nullptr);
            Fail(call, DBUS_ERROR_UNKNOWN_METHOD, "Object does not exist at path");
        }
        else if (member == "Get" && path == kDevicePath && args.size() == 2 &&
                 args[1] == "Profiles")
            ReplyVariant(call, nullptr, &m_deviceProfiles);
        else if (member == "AddProfile" && path == kDevicePath && args.size() == 2)
        {
            if (std::find(m_deviceProfiles.begin(), m_deviceProfiles.end(), args[1]) !=
                m_deviceProfiles.end())
                return Fail(call, "org.freedesktop.ColorManager.Device.ProfileAlreadyAdded");
            m_deviceProfiles.push_back(args[1]);
            Reply(call, nullptr);
        }
        else if (member == "RemoveProfile" && path == kDevicePath && args.size() == 1)
        {
            if (std::find(m_deviceProfiles.begin(), m_deviceProfiles.end(), args[0]) ==
                m_deviceProfiles.end())
                return Fail(call, "org.freedesktop.ColorManager.Device.ProfileDoesNotExist");
            std::erase(m_deviceProfiles, args[0]);
            Reply(call, nullptr);
        }
        else if (member == "MakeProfileDefault" && path == kDevicePath && args.size() == 1)
        {
            std::erase(m_deviceProfiles, args[0]);
            m_deviceProfiles.insert(m_deviceProfiles.begin(), args[0]);
            if (args[0] == m_slowDefault.first)
                m_delayed.emplace_back(std::chrono::steady_clock::now() +
                                           std::chrono::milliseconds(m_slowDefault.second),
                                       dbus_message_new_method_return(call));
            else
                Reply(call, nullptr);
        }
        else
            Fail(call, DBUS_ERROR_UNKNOWN_METHOD);
    }

    DBusConnection* m_connection = nullptr; // m_service's
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::multimap<std::string, std::string> m_profilesByFile; // oldest first
    std::map<std::string, std::string> m_ids;                 // ID -> object
    std::map<std::string, std::string> m_files;               // object -> file
    std::map<std::string, std::string> m_checksums;           // object -> FILE_checksum
    std::pair<std::string, int> m_slowDefault;
    std::vector<std::pair<std::chrono::steady_clock::time_point, DBusMessage*>> m_delayed;
    bool m_findByFilenameBroken = false;
    std::optional<std::string> m_findByFilenameError;
    std::vector<std::string> m_deviceProfiles;
    std::vector<std::string> m_halfMade;
    std::pair<std::string, std::string> m_refusal;
    int m_created = 0;
    testsupport::BusService m_service; // last: it ends first
};

TEST(ColorManagerBus, OutputNameOfTheDisplay)
{
    const struct
    {
        const char* deviceId;
        const char* output;
    } cases[] = {
        {"MONITOR\\QBX1234\\card0-DP-1", "DP-1"},
        {"MONITOR\\QBX1234\\card12-HDMI-A-2", "HDMI-A-2"},
        {"MONITOR\\QBX1234\\SIM-1", "SIM-1"},
        {"MONITOR\\QBX1234\\cardinal-1", "cardinal-1"}, // not a DRM card prefix
        {"MONITOR\\QBX1234\\card-1", "card-1"},
        {"", ""},
        {"no connector", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::OutputNameOfDevice(c.deviceId), c.output) << c.deviceId;
}

TEST(ColorManagerBus, WithoutABusTheStoreAloneHolds)
{
    PrivateUserFolders folders;
    ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folders.File("no-bus-here"));
    EXPECT_EQ(platform::MakeColorManagerDefault(kDevice, folders.File("data/icc/New.icm")),
              platform::ColorManagerOutcome::NoBus);
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, "New.icm"));
    EXPECT_EQ(platform::DefaultDisplayProfile(kDevice), "New.icm");
}

class ColorManagerBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!bus.Running())
            GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
        systemBus.emplace("DBUS_SYSTEM_BUS_ADDRESS", bus.Address());
        // The connectors of the machine have no say: no EDID to look up by.
        platform::SetColorManagerDrmFolder(folders.File("no-drm"));
    }
    void TearDown() override { platform::SetColorManagerDrmFolder(std::string()); }

    // A profile in the colour directory, of bytes of its own (the name
    // follows the profile's bytes); its full path.
    std::string WriteProfile(const std::string& name, const std::string& tail = std::string())
    {
        std::string folder;
        EXPECT_TRUE(platform::ColorDirectory(folder));
        std::vector<std::uint8_t> bytes = testsupport::P3LikeProfileBytes();
        const std::string own = tail.empty() ? name : tail;
        bytes.insert(bytes.end(), own.begin(), own.end());
        testsupport::WriteBinaryFile(folder + name, bytes);
        return folder + name;
    }

    // "icc-<MD5 of the file's bytes>", as the desktop names the file's profile.
    static std::string DesktopId(const std::string& path)
    {
        return "icc-" + Checksum(path);
    }
    static std::string Checksum(const std::string& path)
    {
        std::string bytes;
        EXPECT_TRUE(platform::ReadFileContents(path, &bytes)) << path;
        return platform::Md5Hex(bytes);
    }

    PrivateUserFolders folders;
    PrivateBus bus;
    std::optional<ScopedEnv> systemBus;
};

TEST_F(ColorManagerBusTest, WithoutColordTheStoreAloneHolds)
{
    EXPECT_EQ(platform::MakeColorManagerDefault(kDevice, folders.File("data/icc/New.icm")),
              platform::ColorManagerOutcome::NoColorManager);
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, "New.icm"));
    EXPECT_EQ(platform::DefaultDisplayProfile(kDevice), "New.icm");
}

TEST_F(ColorManagerBusTest, AssociatedProfileBecomesTheDevicesDefault)
{
    FakeColord colord(bus.Address());
    ASSERT_TRUE(colord.Serving());
    const std::string icc = folders.File("data/icc/");
    const std::string manager = "/org/freedesktop/ColorManager";
    const std::string device = kDevicePath;
    WriteProfile("First.icm");
    WriteProfile("Second.icm");

    // A profile colord does not know yet is handed over as an open file,
    // under the desktop's ID for its bytes and with its checksum, added to
    // the output's device and made its default; what the device shows
    // then is read for the store's record.
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, "First.icm"));
    EXPECT_EQ(platform::DefaultDisplayProfile(kDevice), "First.icm");
    const std::string first = "/org/freedesktop/ColorManager/profiles/p0";
    const std::string firstId = DesktopId(icc + "First.icm");
    EXPECT_EQ(colord.TakeCalls(),
              (std::vector<std::string>{
                  "GetDevicesByKind " + manager + " display",
                  "Get " + device + " org.freedesktop.ColorManager.Device Metadata",
                  "FindProfileById " + manager + " " + firstId,
                  "CreateProfileWithFd " + manager + " " + firstId + " normal fd:icc Filename=" +
                      icc + "First.icm FILE_checksum=" + Checksum(icc + "First.icm"),
                  "FindProfileByFilename " + manager + " " + icc + "First.icm",
                  "FindProfileById " + manager + " chromivel-First.icm",
                  "Get " + device + " org.freedesktop.ColorManager.Device Profiles",
                  "AddProfile " + device + " hard " + first,
                  "MakeProfileDefault " + device + " " + first,
                  "GetDevicesByKind " + manager + " display",
                  "Get " + device + " org.freedesktop.ColorManager.Device Metadata",
                  "Get " + device + " org.freedesktop.ColorManager.Device Created",
                  "Get " + device + " org.freedesktop.ColorManager.Device Modified",
                  "Get " + device + " org.freedesktop.ColorManager.Device Profiles",
                  "Get " + first + " org.freedesktop.ColorManager.Profile Filename",
                  "GetProfileRelation " + device + " " + first,
              }));

    // A second profile, then the first again: colord has the object of its
    // bytes (and it answers), the device has it already ("already added"),
    // and it becomes the default once more.
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, "Second.icm"));
    const std::string second = "/org/freedesktop/ColorManager/profiles/p1";
    EXPECT_EQ(colord.DefaultProfile(), second);
    EXPECT_EQ(platform::ColorManagerDefaultProfile(kDevice), icc + "Second.icm");
    colord.TakeCalls();
    EXPECT_EQ(platform::MakeColorManagerDefault(kDevice, icc + "First.icm"),
              platform::ColorManagerOutcome::Done);
    EXPECT_EQ(colord.TakeCalls(),
              (std::vector<std::string>{
                  "GetDevicesByKind " + manager + " display",
                  "Get " + device + " org.freedesktop.ColorManager.Device Metadata",
                  "FindProfileById " + manager + " " + firstId,
                  "Get " + first + " org.freedesktop.ColorManager.Profile Filename",
                  "FindProfileByFilename " + manager + " " + icc + "First.icm",
                  "FindProfileById " + manager + " chromivel-First.icm",
                  "Get " + device + " org.freedesktop.ColorManager.Device Profiles",
                  "AddProfile " + device + " hard " + first,
                  "MakeProfileDefault " + device + " " + first,
              }));
    EXPECT_EQ(colord.DeviceProfiles(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(platform::ColorManagerDefaultProfile(kDevice), icc + "First.icm");
    // Already the default: nothing is changed in colord.
    colord.TakeCalls();
    EXPECT_EQ(platform::MakeColorManagerDefault(kDevice, icc + "First.icm"),
              platform::ColorManagerOutcome::Done);
    for (const std::string& call : colord.TakeCalls())
        EXPECT_TRUE(call.rfind("AddProfile", 0) != 0 && call.rfind("MakeProfileDefault", 0) != 0)
            << call;

    // Taking a profile off the display takes it off the device.
    ASSERT_TRUE(platform::DisassociateDisplayProfile(kDevice, "Second.icm"));
    EXPECT_EQ(colord.DeviceProfiles(), std::vector<std::string>{first});
    EXPECT_EQ(platform::DisplayProfiles(kDevice), std::vector<std::string>{"First.icm"});
    // One the device does not hold is off already.
    ASSERT_TRUE(platform::DisassociateDisplayProfile(kDevice, "Second.icm"));
}

// A profile object colord lists for the file but that does not answer (one
// it failed to make) is deleted and the profile made anew: the device's
// default is never an object that does not exist.
TEST_F(ColorManagerBusTest, AHalfMadeProfileObjectIsMadeAnew)
{
    FakeColord colord(bus.Address());
    ASSERT_TRUE(colord.Serving());
    const std::string path = WriteProfile("New.icm");
    const std::string stale = "/org/freedesktop/ColorManager/profiles/stale";
    colord.AddHalfMade(path, stale);
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, "New.icm"));
    EXPECT_EQ(colord.DeviceProfiles(),
              std::vector<std::string>{"/org/freedesktop/ColorManager/profiles/p0"});
    const std::vector<std::string> calls = colord.TakeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "DeleteProfile /org/freedesktop/ColorManager " + stale),
              calls.end());
    EXPECT_EQ(platform::ColorManagerDefaultProfile(kDevice), path);
}

// colord refusing the profile fails the association and leaves the store
// as it was; colord refusing the caller for want of authority (no polkit,
// or polkit saying no) leaves the association to the store.
TEST_F(ColorManagerBusTest, RefusalsReachTheCaller)
{
    const struct
    {
        const char* error;
        const char* text;
        platform::ColorManagerOutcome outcome;
        bool associated;
    } cases[] = {
        {"org.freedesktop.ColorManager.Profile.FailedToRead",
         "failed to load file: Error opening file: Permission denied",
         platform::ColorManagerOutcome::Failed, false},
        {"org.freedesktop.ColorManager.Profile.FailedToParse", "not an ICC profile",
         platform::ColorManagerOutcome::Failed, false},
        {"org.freedesktop.ColorManager.FailedToAuthenticate",
         "failed to obtain auth: The name org.freedesktop.PolicyKit1 was not provided by any "
         ".service files",
         platform::ColorManagerOutcome::NotAuthorized, true},
        {"org.freedesktop.ColorManager.FailedToAuthenticate", "Not authorized",
         platform::ColorManagerOutcome::NotAuthorized, true},
    };
    FakeColord colord(bus.Address());
    ASSERT_TRUE(colord.Serving());
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string old = "Old" + std::to_string(n) + ".icm";
        const std::string next = "New" + std::to_string(n++) + ".icm";
        WriteProfile(old);
        WriteProfile(next);
        colord.RefuseCreate("", "");
        ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, old));
        const std::string before = colord.DefaultProfile();
        colord.RefuseCreate(c.error, c.text);
        platform::ColorManagerReport report;
        EXPECT_EQ(platform::AssociateDisplayProfile(kDevice, next, &report), c.associated)
            << c.error;
        EXPECT_EQ(report.outcome, c.outcome) << c.error;
        EXPECT_NE(report.detail.find(c.text), std::string::npos) << report.detail;
        EXPECT_EQ(platform::DefaultDisplayProfile(kDevice), c.associated ? next : old) << c.error;
        EXPECT_EQ(colord.DefaultProfile(), before) << c.error;
    }

    // The last association colord refused for want of authority is the
    // display's newest decision: colord's default (the old profile, as the
    // worker has it) comes after it, until colord's default changes.
    struct LookupGuard
    {
        LookupGuard() { platform::SetColorManagerLookup(true); }
        ~LookupGuard() { platform::SetColorManagerLookup(false); }
    } lookup;
    const auto asked = [] {
        platform::RequestColorManagerDefault(kDevice);
        ASSERT_TRUE(platform::WaitForColorManagerWork(10000));
    };
    const std::string icc = folders.File("data/icc/");
    const std::string newest = "New" + std::to_string(n - 1) + ".icm";
    const std::string old = "Old" + std::to_string(n - 1) + ".icm";
    asked();
    ASSERT_EQ(platform::CachedColorManagerDefault(kDevice), icc + old);
    EXPECT_EQ(platform::MonitorProfileName(kDevice), newest);
    EXPECT_EQ(platform::DisplayProfileSources(kDevice).at(1), icc + old);
    //  colord's default changed later (the desktop's colour settings).
    colord.RefuseCreate("", "");
    const std::string later = WriteProfile("Later.icm");
    ASSERT_EQ(platform::OfferColorManagerProfile(later), platform::ColorManagerOutcome::Done);
    const std::string laterObject = colord.ObjectOfId(DesktopId(later));
    ASSERT_FALSE(laterObject.empty());
    colord.PutOnDevice(laterObject);
    asked();
    EXPECT_EQ(platform::MonitorProfileName(kDevice), later);
    //  ...and colord's taking an association counts from then on.
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, old));
    asked();
    EXPECT_EQ(platform::MonitorProfileName(kDevice), icc + old);
    platform::SetColorManagerLookup(false);

    // A file that cannot be read is no profile for colord either.
    colord.RefuseCreate("", "");
    const std::vector<std::string> before = platform::DisplayProfiles(kDevice);
    platform::ColorManagerReport report;
    EXPECT_FALSE(platform::AssociateDisplayProfile(kDevice, "Missing.icm", &report));
    EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::Failed);
    EXPECT_NE(report.detail.find("Missing.icm"), std::string::npos) << report.detail;
    EXPECT_EQ(platform::DisplayProfiles(kDevice), before);
}

// A removal colord cannot confirm (its lookup of the file fails for another
// reason than "not found", or does not answer in time) is a failure: the
// store keeps the profile, as colord's device may.
TEST_F(ColorManagerBusTest, ARemovalColordCannotConfirmIsAFailure)
{
    FakeColord colord(bus.Address());
    ASSERT_TRUE(colord.Serving());
    WriteProfile("Kept.icm");
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, "Kept.icm"));
    const std::string held = colord.DefaultProfile();
    const struct
    {
        const char* what;
        std::optional<std::string> error; // nothing: no answer at all
    } cases[] = {
        {"colord failing", std::string("org.freedesktop.ColorManager.Failed")},
        {"a reply that did not come", std::string(DBUS_ERROR_NO_REPLY)},
        {"no answer in time", std::nullopt},
    };
    for (const auto& c : cases)
    {
        colord.BreakFindByFilename(c.error);
        platform::ColorManagerReport report;
        EXPECT_FALSE(platform::DisassociateDisplayProfile(kDevice, "Kept.icm", &report)) << c.what;
        EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::Failed) << c.what;
        EXPECT_NE(report.detail.find("Kept.icm"), std::string::npos) << report.detail;
        EXPECT_EQ(platform::DisplayProfiles(kDevice), std::vector<std::string>{"Kept.icm"})
            << c.what;
        EXPECT_EQ(colord.DeviceProfiles(), std::vector<std::string>{held}) << c.what;
    }
}

// Two programs associating at once, where colord is slow to confirm one
// of them: the second waits for the first (the association lock covers
// colord's call and the store's change), so colord's default and the
// store's first entry agree.
TEST_F(ColorManagerBusTest, TwoAssociationsAtOnceLeaveColordAndTheStoreAlike)
{
    FakeColord colord(bus.Address());
    ASSERT_TRUE(colord.Serving());
    WriteProfile("Slow.icm");
    WriteProfile("Quick.icm");
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, "Quick.icm"));
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, "Slow.icm"));
    const std::string slow = colord.DefaultProfile();
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, "Quick.icm"));
    const std::string quick = colord.DefaultProfile();
    colord.DelayDefaultReply(slow, 300);

    std::thread first([] { EXPECT_TRUE(platform::AssociateDisplayProfile(kDevice, "Slow.icm")); });
    // The second starts while colord has made Slow the default but not yet
    // said so.
    for (int i = 0; i < 200 && colord.DefaultProfile() != slow; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(colord.DefaultProfile(), slow);
    std::thread second([] { EXPECT_TRUE(platform::AssociateDisplayProfile(kDevice, "Quick.icm")); });
    first.join();
    second.join();
    const std::string stored = platform::DefaultDisplayProfile(kDevice);
    EXPECT_EQ(colord.DefaultProfile(), stored == "Slow.icm" ? slow : quick)
        << "the store's first is " << stored;
}

TEST_F(ColorManagerBusTest, AnOutputColordDoesNotKnowLeavesTheStoreAlone)
{
    FakeColord colord(bus.Address());
    ASSERT_TRUE(colord.Serving());
    const std::string other = "MONITOR\\QBX1234\\card0-HDMI-A-2";
    EXPECT_EQ(platform::MakeColorManagerDefault(other, folders.File("data/icc/New.icm")),
              platform::ColorManagerOutcome::NoDevice);
    ASSERT_TRUE(platform::AssociateDisplayProfile(other, "New.icm"));
    EXPECT_EQ(platform::DefaultDisplayProfile(other), "New.icm");
    // Only the device was looked for; nothing was created or added.
    for (const std::string& call : colord.TakeCalls())
        EXPECT_TRUE(call.rfind("GetDevicesByKind", 0) == 0 || call.rfind("Get ", 0) == 0) << call;
    EXPECT_TRUE(colord.DeviceProfiles().empty());

    // The default display (empty ID) names no output: colord is not asked.
    ASSERT_TRUE(platform::AssociateDisplayProfile("", "New.icm"));
    EXPECT_TRUE(colord.TakeCalls().empty());
}

// For a program that asks colord first, colord's default profile of the
// display's output comes before the association store, as long as its file
// is a readable RGB display profile; the store's names follow, none twice.
TEST_F(ColorManagerBusTest, ColordsDefaultComesFirstWhenItsFileCanBeUsed)
{
    FakeColord colord(bus.Address());
    ASSERT_TRUE(colord.Serving());
    struct LookupGuard
    {
        LookupGuard() { platform::SetColorManagerLookup(true); }
        ~LookupGuard() { platform::SetColorManagerLookup(false); }
    } lookup;
    WriteProfile("Ours.icm");
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, "Ours.icm"));
    // colord's answer is what the worker last had.
    const auto asked = [] {
        platform::RequestColorManagerDefault(kDevice);
        ASSERT_TRUE(platform::WaitForColorManagerWork(10000));
    };
    asked();
    EXPECT_EQ(platform::DisplayProfileSources(kDevice),
              std::vector<std::string>{platform::ResolveProfilePath("Ours.icm")});

    // The desktop's choice, made in colord only.
    const std::string desktops = folders.File("desktop.icc");
    const std::vector<std::uint8_t> good = testsupport::P3LikeProfileBytes();
    std::vector<std::uint8_t> lab = good;
    std::copy_n("Lab ", 4, lab.begin() + 16); // not an RGB profile
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + 200); // shorter than it says
    ASSERT_EQ(platform::MakeColorManagerDefault(kDevice, desktops),
              platform::ColorManagerOutcome::Failed); // no file yet
    testsupport::WriteBinaryFile(desktops, good);
    ASSERT_EQ(platform::MakeColorManagerDefault(kDevice, desktops),
              platform::ColorManagerOutcome::Done);
    EXPECT_EQ(platform::MonitorProfileName(kDevice), platform::ResolveProfilePath("Ours.icm"))
        << "colord asked again without the worker";
    asked();
    const struct
    {
        const char* what;
        std::optional<std::vector<std::uint8_t>> bytes; // nothing: no file
        bool used;
    } cases[] = {
        {"an RGB display profile", good, true},
        {"a Lab profile", lab, false},
        {"a cut profile", cut, false},
        {"no file", std::nullopt, false},
    };
    for (const auto& c : cases)
    {
        std::remove(desktops.c_str());
        if (c.bytes)
            testsupport::WriteBinaryFile(desktops, *c.bytes);
        EXPECT_EQ(platform::MonitorProfileName(kDevice), c.used ? desktops : "Ours.icm") << c.what;
    }

    // colord's default being one of the store's is listed once.
    ASSERT_EQ(platform::MakeColorManagerDefault(kDevice, platform::ResolveProfilePath("Ours.icm")),
              platform::ColorManagerOutcome::Done);
    asked();
    EXPECT_EQ(platform::DisplayProfileSources(kDevice),
              std::vector<std::string>{platform::ResolveProfilePath("Ours.icm")});

    // Programs that do not ask colord keep to the store.
    platform::SetColorManagerLookup(false);
    EXPECT_EQ(platform::MonitorProfileName(kDevice), "Ours.icm");
}

// The watch reports what concerns displays: colord's start, a display
// device's or its profile's "Changed", display devices coming and going;
// not sensors, not devices of other kinds, not colord's other signals.
TEST_F(ColorManagerBusTest, TheWatchFollowsDisplaysAndColordsStartAndStop)
{
    using Events = platform::ColorManagerWatch::Events;
    platform::ColorManagerWatch watch;
    ASSERT_GE(watch.SocketDescriptor(), 0);
    Events events;
    // Everything the watch reports within a while, merged.
    const auto heard = [&watch](int ms = 1000) {
        Events all;
        for (int waited = 0; waited < ms; waited += 10)
        {
            Events some;
            watch.TakeEvents(some);
            all.displayChanged |= some.displayChanged;
            all.displayAdded |= some.displayAdded;
            all.started |= some.started;
            all.stopped |= some.stopped;
            all.busLost |= some.busLost;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return all;
    };
    EXPECT_FALSE(watch.TakeEvents(events));

    std::optional<FakeColord> colord(std::in_place, bus.Address());
    ASSERT_TRUE(colord->Serving());
    events = heard();
    EXPECT_TRUE(events.started);
    EXPECT_TRUE(events.displayChanged);
    EXPECT_FALSE(events.stopped);

    const char* manager = "/org/freedesktop/ColorManager";
    const char* managerInterface = "org.freedesktop.ColorManager";
    const char* sensor = "/org/freedesktop/ColorManager/sensors/dummy";
    const char* camera = "/org/freedesktop/ColorManager/devices/camera_1";
    const char* otherDisplay = "/org/freedesktop/ColorManager/devices/xrandr_HDMI_1";
    const struct
    {
        const char* what;
        const char* path;
        const char* interface;
        const char* member;
        const char* argument;
        bool displayChanged;
        bool displayAdded;
    } cases[] = {
        {"a display device's Changed", kDevicePath, "org.freedesktop.ColorManager.Device",
         "Changed", nullptr, true, false},
        {"a sensor's Changed", sensor, "org.freedesktop.ColorManager.Sensor", "Changed", nullptr,
         false, false},
        {"a camera's Changed", camera, "org.freedesktop.ColorManager.Device", "Changed", nullptr,
         false, false},
        {"a profile no display holds", "/org/freedesktop/ColorManager/profiles/other",
         "org.freedesktop.ColorManager.Profile", "Changed", nullptr, false, false},
        {"ProfileAdded", manager, managerInterface, "ProfileAdded",
         "/org/freedesktop/ColorManager/profiles/other", false, false},
        {"SensorAdded", manager, managerInterface, "SensorAdded", sensor, false, false},
        {"a camera added", manager, managerInterface, "DeviceAdded", camera, false, false},
        {"a camera removed", manager, managerInterface, "DeviceRemoved", camera, false, false},
        {"a display added", manager, managerInterface, "DeviceAdded", otherDisplay, true, true},
        {"the new display's Changed", otherDisplay, "org.freedesktop.ColorManager.Device",
         "Changed", nullptr, true, false},
        {"a display removed", manager, managerInterface, "DeviceRemoved", otherDisplay, true,
         false},
        {"the removed display's Changed", otherDisplay, "org.freedesktop.ColorManager.Device",
         "Changed", nullptr, false, false},
    };
    for (const auto& c : cases)
    {
        colord->Emit(c.path, c.interface, c.member, c.argument);
        events = heard(c.displayChanged ? 1000 : 300);
        EXPECT_EQ(events.displayChanged, c.displayChanged) << c.what;
        EXPECT_EQ(events.displayAdded, c.displayAdded) << c.what;
        EXPECT_FALSE(events.started || events.stopped || events.busLost) << c.what;
    }

    // A profile of the display's, once the device holds it.
    WriteProfile("Held.icm");
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, "Held.icm"));
    colord->Emit(kDevicePath, "org.freedesktop.ColorManager.Device", "Changed");
    EXPECT_TRUE(heard().displayChanged);
    colord->Emit(colord->DefaultProfile().c_str(), "org.freedesktop.ColorManager.Profile",
                 "Changed");
    EXPECT_TRUE(heard().displayChanged) << "a display's profile changed";

    colord.reset();
    events = heard();
    EXPECT_TRUE(events.stopped);
    EXPECT_TRUE(events.displayChanged);
    EXPECT_FALSE(events.started);
}

// The bus going away ends the watch (busLost, the socket closed); Reopen
// connects to the bus that came back, and a colord already running there is
// reported as started.
TEST_F(ColorManagerBusTest, AfterTheBusWentAwayTheWatchReopens)
{
    using Events = platform::ColorManagerWatch::Events;
    std::optional<PrivateBus> first(std::in_place);
    ASSERT_TRUE(first->Running());
    ScopedEnv firstAddress("DBUS_SYSTEM_BUS_ADDRESS", first->Address());
    platform::ColorManagerWatch watch;
    ASSERT_GE(watch.SocketDescriptor(), 0);
    const auto until = [&watch](bool Events::*what) {
        for (int i = 0; i < 300; ++i)
        {
            Events events;
            if (watch.TakeEvents(events) && events.*what)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };

    first.reset();
    EXPECT_TRUE(until(&Events::busLost));
    EXPECT_EQ(watch.SocketDescriptor(), -1);
    Events none;
    EXPECT_FALSE(watch.TakeEvents(none));
    EXPECT_FALSE(watch.Reopen()) << "no bus to connect to yet";

    PrivateBus second;
    ASSERT_TRUE(second.Running());
    ScopedEnv secondAddress("DBUS_SYSTEM_BUS_ADDRESS", second.Address());
    FakeColord colord(second.Address());
    ASSERT_TRUE(colord.Serving());
    ASSERT_TRUE(watch.Reopen());
    ASSERT_GE(watch.SocketDescriptor(), 0);
    EXPECT_TRUE(until(&Events::started));
    colord.Emit(kDevicePath, "org.freedesktop.ColorManager.Device", "Changed");
    EXPECT_TRUE(until(&Events::displayChanged));
}

TEST(ColorManagerBus, WithoutABusThereIsNothingToWatch)
{
    PrivateUserFolders folders;
    ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folders.File("no-bus-here"));
    platform::ColorManagerWatch watch;
    EXPECT_EQ(watch.SocketDescriptor(), -1);
    platform::ColorManagerWatch::Events events;
    EXPECT_FALSE(watch.TakeEvents(events));
    EXPECT_FALSE(watch.Reopen());
}

} // namespace
