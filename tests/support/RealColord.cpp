/*
 * Runs a real colord for one test on a private system-type D-Bus daemon, both started and stopped
 * by a RealColord object. The constructor checks for tools, makes a work folder under /var/tmp,
 * probes mount-namespace rights, runs StartBus, overrides DBUS_SYSTEM_BUS_ADDRESS and runs
 * StartColord, stopping at the first failure with m_skipReason set. The helpers in the anonymous
 * namespace wrap popen and libdbus, and each public method opens its own private connection to
 * m_address. m_devices remembers created display devices so Restart can create them again. The
 * destructor stops colord before the bus, then restores the environment and deletes the folder.
 */
#include "tests/support/RealColord.h"

#include "platform/DBusWire.h"

#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pwd.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr const char* kService = "org.freedesktop.ColorManager";
constexpr const char* kManagerPath = "/org/freedesktop/ColorManager";

// Closes and reopens the quoting around each embedded quote, so it's becomes 'it'\''s' and the
// shell hands the command the text unchanged.
std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A command's standard output and error, and whether it exited with 0.
std::string RunCommand(const std::string& command, bool* ok = nullptr)
{
    std::string output;
    // Stderr is folded into the same pipe, so callers such as the mount probe can show the tool's
    // own error text; popen runs the line through /bin/sh.
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    // A failed popen gives empty output and leaves *ok as the caller set it, which is why every
    // caller starts it at false.
    if (!pipe)
        return output;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    // pclose yields the wait status, which is 0 only for a normal exit with code 0; a command
    // killed by a signal counts as failed.
    const int status = ::pclose(pipe);
    if (ok)
        *ok = status == 0;
    return output;
}

bool OnPath(const std::string& program)
{
    bool ok = false;
    // command -v exits 0 only when the shell finds the program, as a builtin or on PATH; the
    // printed text is discarded.
    RunCommand("command -v " + ShellQuote(program), &ok);
    return ok;
}

using platform::dbuswire::Connection;
using platform::dbuswire::Message;

Connection Connect(const std::string& address)
{
    // Sets up libdbus's thread locking before any connection is opened.
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not registered with the bus by itself; dbus_bus_register sends
    // Hello, and when that fails the connection is dropped so the caller gets a null one.
    Connection connection(dbus_connection_open_private(address.c_str(), &error));
    if (connection && !dbus_bus_register(connection.get(), &error))
        connection.reset();
    dbus_error_free(&error);
    if (connection)
        dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    return connection;
}

// Sends the call; the reply, or null with "name: message" in *failure.
Message Send(DBusConnection* connection, DBusMessage* call, std::string* failure)
{
    DBusError error;
    dbus_error_init(&error);
    // Blocks for at most ten seconds; a timeout, an error reply or a lost connection all give a
    // null reply with error filled in.
    Message reply(dbus_connection_send_with_reply_and_block(connection, call, 10000, &error));
    // The error's name and message are each guarded against null, and the text is only built when
    // the caller asked for it.
    if (!reply && failure)
        *failure = std::string(error.name ? error.name : "") + ": " +
                   (error.message ? error.message : "");
    dbus_error_free(&error);
    return reply;
}

bool ColordOnBus(DBusConnection* connection)
{
    DBusError error;
    dbus_error_init(&error);
    // An error from the owner query, such as a dropped connection, comes back as false, so callers
    // read it as not on the bus.
    const bool owned = dbus_bus_name_has_owner(connection, kService, &error);
    dbus_error_free(&error);
    return owned;
}

// A property's variant content of a reply to Properties.Get.
bool PropertyValue(DBusMessage* reply, DBusMessageIter& value)
{
    DBusMessageIter iter;
    // A Get reply carries exactly one variant argument; anything else, including an empty message,
    // is refused.
    if (!dbus_message_iter_init(reply, &iter) ||
        dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
        return false;
    dbus_message_iter_recurse(&iter, &value);
    return true;
}

Message GetProperty(DBusConnection* connection, const std::string& path, const char* interface,
                    const char* property)
{
    // Null on any failure, since the error text is not kept; callers test the reply before reading
    // it.
    Message call(dbus_message_new_method_call(kService, path.c_str(),
                                              "org.freedesktop.DBus.Properties", "Get"));
    dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                             &property, DBUS_TYPE_INVALID);
    return Send(connection, call.get(), nullptr);
}

// Appends an a{ss} of the pairs to the message at iter.
void AppendStringMap(DBusMessageIter& iter,
                     const std::vector<std::pair<std::string, std::string>>& pairs)
{
    DBusMessageIter dict;
    // The pairs go in order, one dict entry each, and duplicated keys are sent as they are; each
    // entry is closed into the array before the next opens, and the array is closed into iter at
    // the end.
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{ss}", &dict);
    for (const auto& [key, value] : pairs)
    {
        DBusMessageIter entry;
        const char* k = key.c_str();
        const char* v = value.c_str();
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &k);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &v);
        dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(&iter, &dict);
}

} // namespace

RealColord::RealColord()
{
    // Checked before anything is created, so a machine without colord leaves no folder behind.
    if (::access(kDaemon, X_OK) != 0)
    {
        m_skipReason = std::string(kDaemon) + " is not installed (Debian package colord)";
        return;
    }
    for (const char* tool : {"dbus-daemon", "unshare", "colormgr"})
        if (!OnPath(tool))
        {
            m_skipReason = std::string(tool) + " is not installed";
            return;
        }
    std::string pattern = "/var/tmp/qbcolord-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
    {
        m_skipReason = "cannot make a folder under /var/tmp";
        return;
    }
    // The trailing slash lets every later path be built by plain concatenation, as in m_folder +
    // "varlib".
    m_folder = pattern + "/";
    // colord, running as its own user, reaches the bus socket here.
    ::chmod(m_folder.c_str(), 0755);

    // A mount namespace with a folder of our own bound into it is what
    // colord will need.
    bool mayMount = false;
    // A throwaway unshare that binds the folder onto itself tests the same rights StartColord
    // needs; mayMount is true only when it exits 0, and its output becomes part of the skip
    // reason.
    const std::string why =
        RunCommand("unshare -m --propagation private mount --bind " + ShellQuote(m_folder) + " " +
                       ShellQuote(m_folder),
                   &mayMount);
    if (!mayMount)
    {
        m_skipReason = "this process may not make a private mount namespace for colord's "
                       "state folder (unshare -m, mount --bind): " +
                       why;
        return;
    }

    // This folder is later bound over /var/lib/colord, so colord's database lives here and
    // survives a Restart.
    const std::string varlib = m_folder + "varlib";
    ::mkdir(varlib.c_str(), 0755);
    // Running as colord needs both the user and setpriv; m_asColordUser turns true only when the
    // chown went through, otherwise colord runs as the current user.
    if (const passwd* user = ::getpwnam("colord"); user != nullptr && OnPath("setpriv"))
    {
        m_asColordUser = ::chown(varlib.c_str(), user->pw_uid, user->pw_gid) == 0;
    }
    if (!StartBus())
    {
        m_skipReason = "the private system bus did not start";
        return;
    }
    // Set only once the bus runs and held until the destructor resets it, so D-Bus clients in this
    // process and in children started meanwhile find the private bus.
    m_systemBus.emplace("DBUS_SYSTEM_BUS_ADDRESS", m_address);
    if (!StartColord())
        m_skipReason = "colord did not start on the private bus:\n" + Log();
}

RealColord::~RealColord()
{
    // colord goes first, while the bus still runs, so the bus sees it leave.
    StopColord();
    // Signal 0 in the loop below only probes whether the bus process still exists; the wait is
    // bounded at 500 × 10 ms, five seconds.
    if (m_busPid > 0 && ::kill(m_busPid, SIGTERM) == 0)
    {
        // The bus removes its socket as it ends: the folder goes after it.
        // (It is no child of ours, so it is watched rather than waited for.)
        for (int i = 0; i < 500 && ::kill(m_busPid, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The environment is restored before the folder goes, whether or not colord or the bus ever
    // started.
    m_systemBus.reset();
    if (!m_folder.empty())
    {
        std::error_code ec;
        // The error_code form does not throw from the destructor; a folder left behind becomes a
        // test failure instead.
        std::filesystem::remove_all(m_folder, ec);
        if (ec)
            ADD_FAILURE() << "cannot remove " << m_folder << ": " << ec.message();
    }
}

bool RealColord::StartBus()
{
    // The config lives in the work folder and puts the bus socket there too, so the bus's files go
    // with the folder.
    const std::string config = m_folder + "system-bus.conf";
    std::ofstream out(config);
    // The default policy lets anyone receive everything and send signals, requested replies and
    // calls to the bus itself, but denies owning names and other method calls; the included colord
    // policy file, where it exists, adds its rules on top, and ignore_missing lets the bus start
    // without it.
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>system</type>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <listen>unix:path="
        << m_folder
        << "system_bus_socket</listen>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <deny own=\"*\"/>\n"
           "    <deny send_type=\"method_call\"/>\n"
           "    <allow send_type=\"signal\"/>\n"
           "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
           "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
           "    <allow receive_type=\"method_call\"/>\n"
           "    <allow receive_type=\"method_return\"/>\n"
           "    <allow receive_type=\"error\"/>\n"
           "    <allow receive_type=\"signal\"/>\n"
           "    <allow send_destination=\"org.freedesktop.DBus\"\n"
           "           send_interface=\"org.freedesktop.DBus\"/>\n"
           "    <allow send_destination=\"org.freedesktop.DBus\"\n"
           "           send_interface=\"org.freedesktop.DBus.Introspectable\"/>\n"
           "    <allow send_destination=\"org.freedesktop.DBus\"\n"
           "           send_interface=\"org.freedesktop.DBus.Properties\"/>\n"
           "  </policy>\n"
           "  <include ignore_missing=\"yes\">"
           "/usr/share/dbus-1/system.d/org.freedesktop.ColorManager.conf</include>\n"
           "</busconfig>\n";
    out.close();
    // --fork detaches the bus, so it is no child of this process; both --print options write to
    // stdout, the address line first and then the pid line, read back in that order.
    std::istringstream printed(RunCommand("dbus-daemon --config-file=" + ShellQuote(config) +
                                          " --fork --print-address=1 --print-pid=1"));
    std::string pid;
    std::getline(printed, m_address);
    std::getline(printed, pid);
    // atoi gives 0 for an error message or an empty line, and stderr is merged into the same text,
    // so a failed start fails both checks below.
    m_busPid = std::atoi(pid.c_str());
    return m_busPid > 0 && m_address.rfind("unix:", 0) == 0;
}

bool RealColord::StartColord()
{
    // The state folder is bound over colord's, /tmp is an empty one of
    // colord's own (its service has PrivateTmp), and then colord runs as
    // its own user.
    // Its sensor plugins are hidden: they would probe the machine's
    // cameras and scanners, which displays do not need.
    std::string script = "mount --bind \"$0/varlib\" /var/lib/colord && "
                         "mount -t tmpfs -o mode=1777 tmpfs /tmp && "
                         "for d in /usr/lib/*/colord-plugins; do "
                         "[ -d \"$d\" ] && mount -t tmpfs -o mode=0755 tmpfs \"$d\"; done; exec ";
    // setpriv is prefixed only when the constructor could hand varlib to the colord user, since
    // otherwise colord could not write its state.
    if (m_asColordUser)
        script += "setpriv --reuid=colord --regid=colord --init-groups ";
    // Inside sh -c, $0 is the argument after the script, m_folder, so "$0/varlib" names the folder
    // bound over /var/lib/colord; exec replaces the shell, so colord runs as the forked child's
    // process.
    script += std::string(kDaemon) + " -v";
    // Opened in append mode in the child, so the output of every start, including starts after a
    // Restart, stays in one file.
    const std::string log = m_folder + "colord.log";
    // Everything the child needs is built before fork; a failed exec ends the child with
    // _exit(127), so it never returns into the parent's test code.
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // A process group of its own, so that a stop reaches whatever colord
        // started.
        ::setpgid(0, 0);
        std::FILE* out = std::fopen(log.c_str(), "a");
        if (out)
        {
            ::dup2(::fileno(out), STDOUT_FILENO);
            ::dup2(::fileno(out), STDERR_FILENO);
        }
        ::execlp("unshare", "unshare", "-m", "--propagation", "private", "sh", "-c",
                 script.c_str(), m_folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0)
        return false;
    m_colordPid = pid;

    // Ready when it owns its name on the bus (the bound is only there so
    // that a broken colord cannot hang the suite).
    Connection connection = Connect(m_address);
    // Bounded at 1500 × 20 ms, thirty seconds; a null connection ends the loop at once with false.
    for (int i = 0; connection && i < 1500; ++i)
    {
        if (ColordOnBus(connection.get()))
            return true;
        int status = 0;
        // WNOHANG checks without blocking whether the child has already exited; its pid is then
        // cleared so StopColord has nothing to signal.
        if (::waitpid(m_colordPid, &status, WNOHANG) == m_colordPid)
        {
            m_colordPid = 0;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void RealColord::StopColord()
{
    if (m_colordPid <= 0)
        return;
    ::kill(-m_colordPid, SIGTERM);
    // The negative pid in the kills targets the process group set up with setpgid in the child, so
    // anything colord spawned gets the signals too; waitpid reaps colord itself before the final
    // SIGKILL.
    int status = 0;
    ::waitpid(m_colordPid, &status, 0);
    ::kill(-m_colordPid, SIGKILL); // anything of colord's still there
    m_colordPid = 0;
    // Until the bus has seen colord go, its name still answers.
    Connection connection = Connect(m_address);
    // Bounded at 500 × 10 ms; waiting for the name to drop keeps the next StartColord from taking
    // the old owner for the new colord.
    for (int i = 0; connection && i < 500 && ColordOnBus(connection.get()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool RealColord::Restart(bool devicesAgain)
{
    // The state folder is kept, so colord comes back with the database it wrote before.
    StopColord();
    if (!StartColord())
    {
        ADD_FAILURE() << "colord did not start again:\n" << Log();
        return false;
    }
    // A copy is iterated because CreateDisplayDevice may append to m_devices; devices come back
    // under the default ID and scope "normal", whatever they were first created with, and the
    // first refusal returns false.
    for (const auto& [output, metadata] : std::vector(m_devices))
        if (devicesAgain && CreateDisplayDevice(output, "normal", metadata).empty())
            return false;
    return true;
}

std::string RealColord::CreateDisplayDevice(const std::string& output, const std::string& scope,
                                            const StringMap& metadata, const std::string& deviceId)
{
    Connection connection = Connect(m_address);
    if (!connection)
    {
        ADD_FAILURE() << "no connection to the private bus";
        return std::string();
    }
    // CreateDevice is called on the manager object with the device ID, the scope and an a{ss} of
    // properties, in that order.
    Message call(dbus_message_new_method_call(kService, kManagerPath, kService, "CreateDevice"));
    // For example, output "DP-1" with no deviceId gives the ID "xrandr-DP-1".
    const std::string id = deviceId.empty() ? "xrandr-" + output : deviceId;
    const char* idText = id.c_str();
    const char* scopeText = scope.c_str();
    DBusMessageIter iter;
    dbus_message_iter_init_append(call.get(), &iter);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &idText);
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &scopeText);
    // Caller metadata is appended after the fixed properties, so it follows Kind, Mode, Colorspace
    // and XRANDR_name in the dictionary.
    StringMap properties = {{"Kind", "display"}, {"Mode", "physical"}, {"Colorspace", "rgb"}};
    if (!output.empty())
        properties.emplace_back("XRANDR_name", output);
    properties.insert(properties.end(), metadata.begin(), metadata.end());
    AppendStringMap(iter, properties);
    std::string failure;
    Message reply = Send(connection.get(), call.get(), &failure);
    const char* path = nullptr;
    // path points into the reply's memory; it is turned into the returned std::string before reply
    // is destroyed.
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &path,
                                         DBUS_TYPE_INVALID))
    {
        ADD_FAILURE() << "colord refused CreateDevice for " << output << ": " << failure;
        return std::string();
    }
    // Each output is remembered once, with the metadata of its first creation; a later call for
    // the same output changes nothing here.
    if (std::none_of(m_devices.begin(), m_devices.end(),
                     [&output](const auto& device) { return device.first == output; }))
        m_devices.emplace_back(output, metadata);
    return path;
}

std::string RealColord::Colormgr(const std::vector<std::string>& args) const
{
    // colormgr prints in the locale's character set: in UTF-8 whatever the
    // test's locale is (a bare environment's C would print file names
    // outside ASCII as escapes).
    std::string command =
        "DBUS_SYSTEM_BUS_ADDRESS=" + ShellQuote(m_address) + " LC_ALL=C.UTF-8 colormgr";
    for (const std::string& a : args)
        command += " " + ShellQuote(a);
    return RunCommand(command);
}

std::string RealColord::DeviceObject(const std::string& id) const
{
    std::istringstream lines(Colormgr({"find-device", id}));
    const std::string key = "Object Path:";
    std::string line;
    // The path is taken from the first '/' of the first line starting with "Object Path:"; output
    // without such a line, such as an error message, gives an empty string.
    while (std::getline(lines, line))
        if (line.rfind(key, 0) == 0)
        {
            const std::size_t at = line.find('/');
            return at == std::string::npos ? std::string() : line.substr(at);
        }
    return {};
}

std::vector<std::string> RealColord::DeviceProfileFiles(const std::string& device) const
{
    std::vector<std::string> files;
    Connection connection = Connect(m_address);
    if (!connection)
        return files;
    Message reply = GetProperty(connection.get(), device, "org.freedesktop.ColorManager.Device",
                                "Profiles");
    DBusMessageIter value;
    if (!reply || !PropertyValue(reply.get(), value) ||
        dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY)
        return files;
    DBusMessageIter profiles;
    dbus_message_iter_recurse(&value, &profiles);
    // Reading stops at the end of the array, where the type turns DBUS_TYPE_INVALID; the list
    // keeps colord's order.
    while (dbus_message_iter_get_arg_type(&profiles) == DBUS_TYPE_OBJECT_PATH)
    {
        const char* profile = nullptr;
        dbus_message_iter_get_basic(&profiles, &profile);
        Message file = GetProperty(connection.get(), profile,
                                   "org.freedesktop.ColorManager.Profile", "Filename");
        DBusMessageIter name;
        const char* text = nullptr;
        if (file && PropertyValue(file.get(), name) &&
            dbus_message_iter_get_arg_type(&name) == DBUS_TYPE_STRING)
            dbus_message_iter_get_basic(&name, &text);
        // A profile whose Filename query fails or is not a string still takes its place as
        // "<missing>", so positions match the device's list.
        files.emplace_back(text ? text : "<missing>");
        dbus_message_iter_next(&profiles);
    }
    return files;
}

std::string RealColord::Call(const std::string& objectPath, const std::string& interface,
                             const std::string& method, const std::vector<std::string>& strings,
                             const std::vector<std::string>& objects,
                             const std::optional<StringMap>& map) const
{
    Connection connection = Connect(m_address);
    if (!connection)
        return "no connection to the private bus";
    // The arguments go strings first, then the map, then object paths; their signature must match
    // the method's, or colord answers with an error whose name and message are returned.
    Message call(dbus_message_new_method_call(kService, objectPath.c_str(), interface.c_str(),
                                              method.c_str()));
    DBusMessageIter iter;
    dbus_message_iter_init_append(call.get(), &iter);
    for (const std::string& s : strings)
    {
        const char* text = s.c_str();
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &text);
    }
    if (map)
        AppendStringMap(iter, *map);
    for (const std::string& o : objects)
    {
        const char* text = o.c_str();
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_OBJECT_PATH, &text);
    }
    std::string failure;
    // Any reply that is not an error counts as success, and its content is ignored.
    return Send(connection.get(), call.get(), &failure) ? std::string() : failure;
}

std::string RealColord::ReadableFolder() const
{
    const std::string folder = m_folder + "shared/";
    ::mkdir(folder.c_str(), 0755);
    return folder;
}

std::string RealColord::Log() const
{
    std::ifstream in(m_folder + "colord.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testsupport
