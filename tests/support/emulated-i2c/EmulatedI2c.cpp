// The emulated I2C bus: a library preloaded (LD_PRELOAD) into a program
// under test that gives it a kernel I2C bus per simulated monitor, with the
// simulated monitor's model (platform/ddc/SimulatedMonitors) answering on
// the bus as a VESA DDC/CI monitor does. Real DDC/CI code (libddcutil, the
// ddcutil tool) runs on it unchanged.
//
// What the program sees, as on a desktop with an Intel graphics card:
// - libudev lists the devices of subsystem i2c-dev: the emulated buses only;
// - /sys/class/drm, /sys/bus/i2c, /sys/class/i2c-dev, the graphics card's
//   /sys/devices folder and its driver module are the files laid out under
//   QB_EMULATED_I2C_ROOT (EmulatedI2cBus.cpp makes them): opening, stat,
//   readlink, realpath and directory listings of these paths are sent there;
// - "ls -d /sys/class/drm/card*/card*/i2c-N" run through popen lists that
//   tree;
// - /dev/i2c-N is a character device that answers ioctl I2C_FUNCS, I2C_RDWR
//   and I2C_SLAVE/I2C_SLAVE_FORCE with read/write: address 50h gives the
//   EDID, 37h takes DDC/CI requests and gives their replies, any other
//   address does not acknowledge (ENXIO);
// - the library's configuration file (ddcutil/ddcutilrc in any of the
//   XDG configuration folders) is <root>/ddcutilrc.
//
// The monitor: a Get VCP Feature, Set VCP Feature, Capabilities Request or
// Save Current Settings written to 37h is one exchange of the simulated
// monitor (its ini file is read and written under its lock, so a test
// changes the monitor "at its buttons" by editing the file); the reply is
// read from 37h. A reply read sooner than the monitor needs (40 ms by
// default) is the DDC null message, as real monitors answer. A monitor with
// NoAnswer=1 answers its EDID only: 37h does not acknowledge. FailNext makes
// the reply the null message. Replies can be spoiled (a wrong checksum or
// the null message) at a chosen share, seeded, and at chosen positions.
// Names of the environment variables: tests/support/EmulatedI2cNames.h.
//
// Built without sanitizers, so that it loads into any program; in a program
// built with AddressSanitizer it needs ASAN_OPTIONS=verify_asan_link_order=0
// (the helper sets it).

#include "platform/Clock.h"
#include "platform/ddc/SimulatedMonitors.h"
#include "tests/support/EmulatedI2cNames.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace names = testsupport::emulated_i2c;

// ------------------------------------------------------------ the real calls

template <typename F> F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

#define QB_REAL(name) static const auto real = Next<decltype(&::name)>(#name)

// ------------------------------------------------------------- configuration

struct BusConfig
{
    int number = 0;
    std::string connector;    // the monitor's Connector in the ini
    std::string drmConnector; // "card0-DP-1"
};

struct Config
{
    std::string root; // empty: the emulation is off
    std::string monitors;
    std::vector<BusConfig> buses;
    int spoilPercent = 0;
    std::set<long> spoilAt;
    unsigned seed = 1;
    std::string spoilKind = "mixed";
    long replyDelayMs = 40;
    bool driverHolds37 = false;
    int logFd = -1;
};

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size())
    {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The emulation's state lives as long as the process, never destroyed at
// its exit: a program's own threads (libddcutil 2's display watch) go on
// reading the emulated files and buses while the process ends.

const Config& TheConfig()
{
    static const Config& config = *new Config([] {
        Config c;
        c.root = Env(names::kRootEnv);
        while (c.root.size() > 1 && c.root.back() == '/')
            c.root.pop_back();
        c.monitors = Env(names::kMonitorsEnv);
        for (const std::string& item : Split(Env(names::kBusesEnv), ','))
        {
            const std::size_t eq = item.find('=');
            if (eq == std::string::npos)
                continue;
            c.buses.push_back(BusConfig{std::atoi(item.substr(0, eq).c_str()), item.substr(eq + 1),
                                        "card0-DP-" + std::to_string(c.buses.size() + 1)});
        }
        const std::vector<std::string> drm = Split(Env(names::kDrmConnectorsEnv), ',');
        for (std::size_t i = 0; i < drm.size() && i < c.buses.size(); ++i)
            c.buses[i].drmConnector = drm[i];
        c.spoilPercent = std::atoi(Env(names::kSpoilPercentEnv).c_str());
        for (const std::string& item : Split(Env(names::kSpoilAtEnv), ','))
            c.spoilAt.insert(std::atol(item.c_str()));
        if (const std::string seed = Env(names::kSeedEnv); !seed.empty())
            c.seed = static_cast<unsigned>(std::strtoul(seed.c_str(), nullptr, 10));
        if (const std::string kind = Env(names::kSpoilKindEnv); !kind.empty())
            c.spoilKind = kind;
        if (const std::string delay = Env(names::kReplyDelayEnv); !delay.empty())
            c.replyDelayMs = std::atol(delay.c_str());
        c.driverHolds37 = Env(names::kDriverHolds37Env) == "1";
        if (const std::string log = Env(names::kLogEnv); !log.empty())
        {
            QB_REAL(open);
            c.logFd = real(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        }
        return c;
    }());
    return config;
}

bool Active()
{
    return !TheConfig().root.empty();
}

void Log(const std::string& line)
{
    const int fd = TheConfig().logFd;
    if (fd < 0)
        return;
    QB_REAL(write);
    const std::string text = std::to_string(getpid()) + ' ' + line + '\n';
    (void)real(fd, text.data(), text.size()); // O_APPEND: one write, one line
}

std::string Hex(const std::uint8_t* bytes, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
    {
        text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// ------------------------------------------------------------- the file tree

// The parts of /sys the emulation owns (with everything below them) and
// the bus devices.
constexpr const char* kOwnedPrefixes[] = {
    "/sys/class/drm",      "/sys/class/i2c-dev",        "/sys/class/i2c-adapter",
    "/sys/bus/i2c",        "/sys/bus/pci/drivers/i915", "/sys/devices/pci0000:00",
    "/sys/module/i2c_dev", "/sys/module/i915",          "/dev/i2c-",
};

bool Owned(const char* path)
{
    if (path == nullptr || path[0] != '/' ||
        (std::strncmp(path, "/sys/", 5) != 0 && std::strncmp(path, "/dev/i2c-", 9) != 0))
        return false;
    for (const char* prefix : kOwnedPrefixes)
    {
        const std::size_t n = std::strlen(prefix);
        if (std::strncmp(path, prefix, n) != 0)
            continue;
        if (prefix[n - 1] == '-' || path[n] == '\0' || path[n] == '/')
            return true;
    }
    return false;
}

// The DRM connectors follow the cable as the kernel's do: a connector's
// "status" and "edid" are those of the monitor the ini has on its port at
// the moment they are read ("disconnected" and empty while it is
// unplugged; the new model's EDID once another is plugged in there).

std::string ReadEmulatedFile(const std::string& path);

// Replaces the file's bytes when they differ, through a file of its own
// renamed over it, so that a reader in another program sees the old or
// the new bytes, never a mixture.
void WriteIfChanged(const std::string& path, const std::string& bytes)
{
    if (ReadEmulatedFile(path) == bytes)
        return;
    QB_REAL(open);
    const std::string temporary =
        path + ".new-" + std::to_string(getpid()) + '-' + std::to_string(gettid());
    const int fd = real(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0)
        std::remove(temporary.c_str());
}

// When `path` is a connector's "status" or "edid" (".../card0-DP-<n>/edid"),
// brings both files in step with the ini.
void KeepConnectorInStep(const char* path)
{
    const auto& buses = TheConfig().buses;
    const BusConfig* bus = nullptr;
    for (const BusConfig& b : buses)
    {
        const std::string folder = '/' + b.drmConnector + '/';
        const char* at = std::strstr(path, folder.c_str());
        if (at != nullptr && (std::strcmp(at + folder.size(), "edid") == 0 ||
                              std::strcmp(at + folder.size(), "status") == 0))
            bus = &b;
    }
    if (bus == nullptr)
        return;
    platform::SimulatedDdcTransport transport(TheConfig().monitors, platform::SystemClock());
    platform::PhysicalMonitor monitor;
    monitor.connector = bus->connector;
    std::vector<std::uint8_t> edid;
    const bool present = transport.GetEdid(monitor, &edid);
    if (!present)
        edid.clear();
    const std::string folder =
        TheConfig().root + "/sys/devices/pci0000:00/0000:00:02.0/drm/card0/" + bus->drmConnector;
    WriteIfChanged(folder + "/edid", std::string(edid.begin(), edid.end()));
    WriteIfChanged(folder + "/status", present ? "connected\n" : "disconnected\n");
}

// The path to use for `path`: inside the emulated tree where the
// emulation owns it, else `path` itself. `storage` keeps the new text.
const char* Redirect(const char* path, std::string& storage)
{
    if (!Active() || path == nullptr)
        return path;
    // The library's configuration file, wherever it is looked for: the
    // emulated system's own, never the user's.
    static const char kConfig[] = "/ddcutil/ddcutilrc";
    const std::size_t length = std::strlen(path);
    if (length >= sizeof kConfig - 1 &&
        std::strcmp(path + length - (sizeof kConfig - 1), kConfig) == 0)
    {
        storage = TheConfig().root + "/ddcutilrc";
        return storage.c_str();
    }
    if (!Owned(path))
        return path;
    KeepConnectorInStep(path);
    storage = TheConfig().root + path;
    return storage.c_str();
}

// The emulated path turned back into the one the program asked for.
void Unredirect(char* resolved)
{
    if (resolved == nullptr || !Active())
        return;
    const std::string& root = TheConfig().root;
    if (std::strncmp(resolved, root.c_str(), root.size()) == 0 && resolved[root.size()] == '/')
        std::memmove(resolved, resolved + root.size(), std::strlen(resolved + root.size()) + 1);
}

// The bus of an emulated device path ("/dev/i2c-5"): its index, or -1.
int BusOfDevicePath(const char* path)
{
    if (!Active() || path == nullptr || std::strncmp(path, "/dev/i2c-", 9) != 0)
        return -1;
    char* end = nullptr;
    const long number = std::strtol(path + 9, &end, 10);
    if (end == path + 9 || *end != '\0')
        return -1;
    const auto& buses = TheConfig().buses;
    for (std::size_t i = 0; i < buses.size(); ++i)
        if (buses[i].number == number)
            return static_cast<int>(i);
    return -1;
}

// ----------------------------------------------------------- the monitor

constexpr std::uint8_t kDdcAddress = 0x37;
constexpr std::uint8_t kEdidAddress = 0x50;
constexpr std::uint8_t kHostSource = 0x51;
constexpr std::uint8_t kMonitorSource = 0x6E;

// A reply as the monitor sends it: source, length, data, checksum (over
// the host's read address 50h and every byte before it).
std::vector<std::uint8_t> Reply(const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> reply{kMonitorSource, static_cast<std::uint8_t>(0x80 | data.size())};
    reply.insert(reply.end(), data.begin(), data.end());
    std::uint8_t sum = 0x50;
    for (std::uint8_t b : reply)
        sum ^= b;
    reply.push_back(sum);
    return reply;
}

const std::vector<std::uint8_t>& NullMessage()
{
    static const std::vector<std::uint8_t>& null = *new std::vector<std::uint8_t>(Reply({}));
    return null;
}

// This program's number among the runs on the emulated bus (1, 2, ...).
unsigned RunNumber()
{
    QB_REAL(open);
    const std::string path = TheConfig().root + "/runs";
    const int fd = real(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    unsigned number = 1;
    if (flock(fd, LOCK_EX) == 0)
    {
        char text[32] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        if (n > 0)
            number = static_cast<unsigned>(std::strtoul(text, nullptr, 10)) + 1;
        const std::string next = std::to_string(number) + '\n';
        (void)!pwrite(fd, next.data(), next.size(), 0);
        flock(fd, LOCK_UN);
    }
    ::close(fd);
    return number;
}

// The choice of spoiled replies, shared by every bus of the process.
class Spoiler
{
public:
    // The reply as it goes out: as it is, or spoiled. `note` says how.
    std::vector<std::uint8_t> Pass(std::vector<std::uint8_t> reply, std::string* note)
    {
        const Config& c = TheConfig();
        std::lock_guard lock(m_mutex);
        if (!m_seeded)
        {
            // Each program run on the bus draws its own sequence: the seed
            // and the run's number, counted in the emulated tree. The same
            // seed and order of runs spoil the same replies.
            std::seed_seq seeds{c.seed, RunNumber()};
            m_random.seed(seeds);
            m_seeded = true;
        }
        ++m_count;
        const bool byRate =
            c.spoilPercent > 0 && static_cast<int>(m_random() % 100) < c.spoilPercent;
        const bool byPosition = c.spoilAt.count(m_count) != 0;
        const bool nullKind =
            c.spoilKind == "null" || (c.spoilKind != "checksum" && (m_random() & 1) != 0);
        *note = "reply " + std::to_string(m_count);
        if (!byRate && !byPosition)
            return reply;
        if (nullKind)
        {
            *note += " spoiled: null message";
            return NullMessage();
        }
        *note += " spoiled: checksum";
        reply.back() ^= 0x5A;
        return reply;
    }

private:
    std::mutex m_mutex;
    std::mt19937 m_random;
    bool m_seeded = false;
    long m_count = 0;
};

Spoiler& TheSpoiler()
{
    static Spoiler& spoiler = *new Spoiler;
    return spoiler;
}

std::int64_t NowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// One bus with its monitor.
class Bus
{
public:
    explicit Bus(const BusConfig& config) : m_config(config) {}

    // One I2C message: 0, or a negative errno (ENXIO: not acknowledged).
    int Transfer(std::uint16_t address, bool read, std::uint8_t* buffer, std::size_t length)
    {
        std::lock_guard lock(m_mutex);
        const std::uint8_t address8 = static_cast<std::uint8_t>(address);
        const std::string tag =
            "i2c-" + std::to_string(m_config.number) + (read ? " R" : " W") + Hex(&address8, 1);
        int result = 0;
        std::string note;
        if (address == kEdidAddress)
            result = read ? ReadEdid(buffer, length) : WriteEdidOffset(buffer, length);
        else if (address == kDdcAddress)
            result = read ? ReadReply(buffer, length, &note) : WriteRequest(buffer, length, &note);
        else
            result = -ENXIO;
        if (result < 0)
            Log(tag + " NAK" + (note.empty() ? "" : " (" + note + ")"));
        else
            Log(tag + ":" + Hex(buffer, std::min<std::size_t>(length, 40)) +
                (note.empty() ? "" : " (" + note + ")"));
        return result;
    }

private:
    platform::PhysicalMonitor Monitor() const
    {
        platform::PhysicalMonitor m;
        m.connector = m_config.connector;
        return m;
    }

    int WriteEdidOffset(const std::uint8_t* buffer, std::size_t length)
    {
        if (!Present())
            return -ENXIO;
        if (length >= 1)
            m_edidOffset = buffer[0];
        return 0;
    }

    int ReadEdid(std::uint8_t* buffer, std::size_t length)
    {
        platform::SimulatedDdcTransport transport(TheConfig().monitors, platform::SystemClock());
        std::vector<std::uint8_t> edid;
        if (!transport.GetEdid(Monitor(), &edid))
            return -ENXIO;
        for (std::size_t i = 0; i < length; ++i)
        {
            const std::size_t at = m_edidOffset + i;
            buffer[i] = at < edid.size() ? edid[at] : 0xFF;
        }
        m_edidOffset = static_cast<std::uint8_t>(m_edidOffset + length);
        return 0;
    }

    // The monitor is on the bus (not unplugged): its EDID can be read.
    bool Present() const
    {
        platform::SimulatedDdcTransport transport(TheConfig().monitors, platform::SystemClock());
        return transport.GetEdid(Monitor(), nullptr);
    }

    // Present and speaking DDC/CI.
    bool Answers() const
    {
        if (!Present())
            return false;
        const auto noAnswer = platform::SimulatedMonitorFile(TheConfig().monitors)
                                  .Key(m_config.connector, "NoAnswer");
        return !noAnswer || std::atoi(noAnswer->c_str()) == 0;
    }

    int WriteRequest(const std::uint8_t* buffer, std::size_t length, std::string* note)
    {
        m_pending.reset();
        // Anything but a whole request with a right checksum (the presence
        // probe is a single byte) is acknowledged and otherwise ignored.
        if (length < 3 || buffer[0] != kHostSource || (buffer[1] & 0x80) == 0 ||
            length < static_cast<std::size_t>(buffer[1] & 0x7F) + 3)
            return Answers() ? 0 : -ENXIO;
        const std::size_t n = buffer[1] & 0x7F;
        std::uint8_t sum = kMonitorSource;
        for (std::size_t i = 0; i < n + 2; ++i)
            sum ^= buffer[i];
        if (sum != buffer[n + 2] || n == 0)
        {
            *note = "bad request";
            return Answers() ? 0 : -ENXIO;
        }
        const std::uint8_t* data = buffer + 2;
        platform::SimulatedDdcTransport transport(TheConfig().monitors, platform::SystemClock());
        const platform::PhysicalMonitor monitor = Monitor();
        std::vector<std::uint8_t> reply;
        bool ok = false;
        bool replies = true;
        if (data[0] == 0x01 && n >= 2) // Get VCP Feature
        {
            platform::VcpValue value;
            ok = transport.GetVcp(monitor, data[1], &value);
            if (ok)
                reply = Reply({0x02, 0x00, data[1], static_cast<std::uint8_t>(value.type),
                               static_cast<std::uint8_t>(value.maximum >> 8),
                               static_cast<std::uint8_t>(value.maximum & 0xFF),
                               static_cast<std::uint8_t>(value.current >> 8),
                               static_cast<std::uint8_t>(value.current & 0xFF)});
            else if (transport.LastFailure() == platform::SimulatedFailure::Refused)
                reply = Reply({0x02, 0x01, data[1], 0, 0, 0, 0, 0}); // unsupported code
        }
        else if (data[0] == 0x03 && n >= 4) // Set VCP Feature
        {
            ok = transport.SetVcp(monitor, data[1],
                                  static_cast<std::uint16_t>((data[2] << 8) | data[3]));
            replies = false;
        }
        else if (data[0] == 0xF3 && n >= 3) // Capabilities Request
        {
            std::string caps;
            ok = transport.GetCapabilities(monitor, &caps);
            if (ok)
            {
                const std::size_t offset = (data[1] << 8) | data[2];
                std::vector<std::uint8_t> fragment{0xE3, data[1], data[2]};
                for (std::size_t i = offset; i < caps.size() && i < offset + 32; ++i)
                    fragment.push_back(static_cast<std::uint8_t>(caps[i]));
                reply = Reply(fragment);
            }
        }
        else if (data[0] == 0x0C) // Save Current Settings
        {
            ok = transport.SaveCurrentSettings(monitor);
            replies = false;
        }
        else
        {
            *note = "unknown request";
            reply = NullMessage();
            ok = true;
        }
        const platform::SimulatedFailure failure = transport.LastFailure();
        if (!ok && (failure == platform::SimulatedFailure::NoAnswer ||
                    failure == platform::SimulatedFailure::NoMonitor))
            return -ENXIO;
        if (!ok && reply.empty())
        {
            *note = "failed: " + transport.LastError();
            reply = NullMessage();
        }
        if (replies)
        {
            m_pending = std::move(reply);
            m_requestMs = NowMs();
        }
        return 0;
    }

    int ReadReply(std::uint8_t* buffer, std::size_t length, std::string* note)
    {
        if (!Answers())
            return -ENXIO;
        std::vector<std::uint8_t> reply;
        if (!m_pending)
        {
            reply = NullMessage();
            *note = "nothing asked";
        }
        else if (NowMs() - m_requestMs < TheConfig().replyDelayMs)
        {
            reply = NullMessage();
            *note = "read too early";
        }
        else
        {
            reply = TheSpoiler().Pass(std::move(*m_pending), note);
        }
        m_pending.reset();
        for (std::size_t i = 0; i < length; ++i)
            buffer[i] = i < reply.size() ? reply[i] : 0x00;
        return 0;
    }

    BusConfig m_config;
    std::mutex m_mutex;
    std::uint8_t m_edidOffset = 0;
    std::optional<std::vector<std::uint8_t>> m_pending; // the reply to the last request
    std::int64_t m_requestMs = 0;
};

std::vector<std::unique_ptr<Bus>>& Buses()
{
    static std::vector<std::unique_ptr<Bus>>& buses = *new std::vector<std::unique_ptr<Bus>>([] {
        std::vector<std::unique_ptr<Bus>> list;
        for (const BusConfig& c : TheConfig().buses)
            list.push_back(std::make_unique<Bus>(c));
        return list;
    }());
    return buses;
}

// ------------------------------------------------------ open bus devices

// Per file descriptor: the bus index + 1 (0: not an emulated bus) and the
// slave address set with I2C_SLAVE.
constexpr int kMaxFds = 65536;
std::atomic<int> g_fdBus[kMaxFds];
std::atomic<int> g_fdAddress[kMaxFds];

int BusOfFd(int fd)
{
    return fd >= 0 && fd < kMaxFds ? g_fdBus[fd].load() - 1 : -1;
}

int OpenBus(int bus, const char* emulatedPath)
{
    QB_REAL(open);
    const int fd = real(emulatedPath, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return fd;
    if (fd >= kMaxFds)
    {
        QB_REAL(close);
        real(fd);
        errno = EMFILE;
        return -1;
    }
    g_fdAddress[fd] = 0;
    g_fdBus[fd] = bus + 1;
    return fd;
}

int Fail(int error)
{
    errno = error;
    return -1;
}

int BusIoctl(int bus, int fd, unsigned long request, void* argument)
{
    switch (request)
    {
    case I2C_FUNCS:
        *static_cast<unsigned long*>(argument) = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
        return 0;
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE:
    {
        const auto address = reinterpret_cast<unsigned long>(argument);
        if (address > 0x7F)
            return Fail(EINVAL);
        if (request == I2C_SLAVE && address == kDdcAddress && TheConfig().driverHolds37)
            return Fail(EBUSY);
        g_fdAddress[fd] = static_cast<int>(address);
        return 0;
    }
    case I2C_TIMEOUT:
    case I2C_RETRIES:
    case I2C_PEC:
    case I2C_TENBIT:
        return 0;
    case I2C_RDWR:
    {
        auto* data = static_cast<i2c_rdwr_ioctl_data*>(argument);
        if (data == nullptr || data->nmsgs == 0 || data->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS)
            return Fail(EINVAL);
        for (unsigned i = 0; i < data->nmsgs; ++i)
        {
            i2c_msg& m = data->msgs[i];
            const int result =
                Buses()[bus]->Transfer(m.addr, (m.flags & I2C_M_RD) != 0, m.buf, m.len);
            if (result < 0)
                return Fail(-result);
        }
        return static_cast<int>(data->nmsgs);
    }
    default:
        return Fail(ENOTTY);
    }
}

// ------------------------------------------------------------ udev objects

// Stand-ins for libudev's objects of the emulated buses; every other object
// is libudev's own and handed on to it.
constexpr std::uint32_t kEntryMagic = 0x51B2E7A1;
constexpr std::uint32_t kDeviceMagic = 0x51B2D3C2;

struct FakeEntry
{
    std::uint32_t magic = kEntryMagic;
    std::string name;
    FakeEntry* next = nullptr;
};

struct FakeDevice
{
    std::uint32_t magic = kDeviceMagic;
    int refs = 1;
    std::string syspath, devpath, sysname, sysnum, devnode;
    std::map<std::string, std::string> attributes;
    std::map<std::string, std::string> properties;
};

std::mutex g_udevMutex;
std::set<const void*> g_fakeObjects;
std::set<const void*> g_i2cEnumerations; // libudev's enumerations of i2c-dev
std::map<const void*, std::vector<std::unique_ptr<FakeEntry>>> g_lists;

bool IsFake(const void* p)
{
    std::lock_guard lock(g_udevMutex);
    return g_fakeObjects.count(p) != 0;
}

void* Udev(const char* name)
{
    static void* handle = dlopen("libudev.so.1", RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}

#define QB_UDEV(name) static const auto real = reinterpret_cast<decltype(&::name)>(Udev(#name))

// The emulated bus device's folder under /sys (as the program sees it).
std::string BusDeviceSysPath(int number)
{
    const std::string n = "i2c-" + std::to_string(number);
    return "/sys/devices/pci0000:00/0000:00:02.0/" + n + "/i2c-dev/" + n;
}

std::string ReadEmulatedFile(const std::string& path)
{
    std::string storage;
    QB_REAL(open);
    const int fd = real(Redirect(path.c_str(), storage), O_RDONLY | O_CLOEXEC);
    std::string text;
    if (fd < 0)
        return text;
    char chunk[512];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

FakeDevice* NewBusDevice(const std::string& syspath)
{
    for (const BusConfig& b : TheConfig().buses)
    {
        if (BusDeviceSysPath(b.number) != syspath)
            continue;
        auto* d = new FakeDevice;
        d->syspath = syspath;
        d->devpath = syspath.substr(4);
        d->sysnum = std::to_string(b.number);
        d->sysname = "i2c-" + d->sysnum;
        d->devnode = "/dev/" + d->sysname;
        d->properties["DEVNAME"] = d->devnode;
        d->properties["SUBSYSTEM"] = "i2c-dev";
        d->properties["DEVPATH"] = d->devpath;
        d->properties["MAJOR"] = "89";
        d->properties["MINOR"] = d->sysnum;
        std::lock_guard lock(g_udevMutex);
        g_fakeObjects.insert(d);
        return d;
    }
    return nullptr;
}

} // namespace

// =================================================================== libudev

struct udev;
struct udev_enumerate;
struct udev_list_entry;
struct udev_device;

extern "C" {

int udev_enumerate_add_match_subsystem(udev_enumerate* e, const char* subsystem);
int udev_enumerate_scan_devices(udev_enumerate* e);
udev_list_entry* udev_enumerate_get_list_entry(udev_enumerate* e);
udev_enumerate* udev_enumerate_unref(udev_enumerate* e);
udev_list_entry* udev_list_entry_get_next(udev_list_entry* entry);
const char* udev_list_entry_get_name(udev_list_entry* entry);
const char* udev_list_entry_get_value(udev_list_entry* entry);
udev_device* udev_device_new_from_syspath(udev* u, const char* syspath);
udev_device* udev_device_new_from_subsystem_sysname(udev* u, const char* subsystem,
                                                    const char* sysname);
udev_device* udev_device_ref(udev_device* d);
udev_device* udev_device_unref(udev_device* d);
const char* udev_device_get_devpath(udev_device* d);
const char* udev_device_get_syspath(udev_device* d);
const char* udev_device_get_sysname(udev_device* d);
const char* udev_device_get_sysnum(udev_device* d);
const char* udev_device_get_subsystem(udev_device* d);
const char* udev_device_get_devtype(udev_device* d);
const char* udev_device_get_devnode(udev_device* d);
const char* udev_device_get_driver(udev_device* d);
const char* udev_device_get_sysattr_value(udev_device* d, const char* name);
const char* udev_device_get_property_value(udev_device* d, const char* key);
udev_device* udev_device_get_parent(udev_device* d);
udev_device* udev_device_get_parent_with_subsystem_devtype(udev_device* d, const char* subsystem,
                                                           const char* devtype);
udev_list_entry* udev_device_get_properties_list_entry(udev_device* d);
udev_list_entry* udev_device_get_sysattr_list_entry(udev_device* d);

int udev_enumerate_add_match_subsystem(udev_enumerate* e, const char* subsystem)
{
    QB_UDEV(udev_enumerate_add_match_subsystem);
    if (Active() && subsystem != nullptr && std::strcmp(subsystem, "i2c-dev") == 0)
    {
        std::lock_guard lock(g_udevMutex);
        g_i2cEnumerations.insert(e);
    }
    return real(e, subsystem);
}

int udev_enumerate_scan_devices(udev_enumerate* e)
{
    {
        std::lock_guard lock(g_udevMutex);
        if (g_i2cEnumerations.count(e) != 0)
            return 0; // only the emulated buses: the machine's own are not looked at
    }
    QB_UDEV(udev_enumerate_scan_devices);
    return real(e);
}

udev_list_entry* udev_enumerate_get_list_entry(udev_enumerate* e)
{
    {
        std::lock_guard lock(g_udevMutex);
        if (g_i2cEnumerations.count(e) != 0)
        {
            auto& list = g_lists[e];
            if (list.empty())
            {
                for (const BusConfig& b : TheConfig().buses)
                {
                    auto entry = std::make_unique<FakeEntry>();
                    entry->name = BusDeviceSysPath(b.number);
                    if (!list.empty())
                        list.back()->next = entry.get();
                    g_fakeObjects.insert(entry.get());
                    list.push_back(std::move(entry));
                }
            }
            return list.empty() ? nullptr : reinterpret_cast<udev_list_entry*>(list.front().get());
        }
    }
    QB_UDEV(udev_enumerate_get_list_entry);
    return real(e);
}

udev_enumerate* udev_enumerate_unref(udev_enumerate* e)
{
    {
        std::lock_guard lock(g_udevMutex);
        if (g_i2cEnumerations.erase(e) != 0)
        {
            for (const auto& entry : g_lists[e])
                g_fakeObjects.erase(entry.get());
            g_lists.erase(e);
        }
    }
    QB_UDEV(udev_enumerate_unref);
    return real(e);
}

udev_list_entry* udev_list_entry_get_next(udev_list_entry* entry)
{
    if (IsFake(entry))
        return reinterpret_cast<udev_list_entry*>(reinterpret_cast<FakeEntry*>(entry)->next);
    QB_UDEV(udev_list_entry_get_next);
    return real(entry);
}

const char* udev_list_entry_get_name(udev_list_entry* entry)
{
    if (IsFake(entry))
        return reinterpret_cast<FakeEntry*>(entry)->name.c_str();
    QB_UDEV(udev_list_entry_get_name);
    return real(entry);
}

const char* udev_list_entry_get_value(udev_list_entry* entry)
{
    if (IsFake(entry))
        return nullptr;
    QB_UDEV(udev_list_entry_get_value);
    return real(entry);
}

udev_device* udev_device_new_from_syspath(udev* u, const char* syspath)
{
    if (Active() && syspath != nullptr)
        if (FakeDevice* d = NewBusDevice(syspath))
            return reinterpret_cast<udev_device*>(d);
    QB_UDEV(udev_device_new_from_syspath);
    return real(u, syspath);
}

udev_device* udev_device_new_from_subsystem_sysname(udev* u, const char* subsystem,
                                                    const char* sysname)
{
    if (Active() && subsystem != nullptr && sysname != nullptr &&
        std::strcmp(subsystem, "i2c-dev") == 0 && std::strncmp(sysname, "i2c-", 4) == 0)
        if (FakeDevice* d = NewBusDevice(BusDeviceSysPath(std::atoi(sysname + 4))))
            return reinterpret_cast<udev_device*>(d);
    QB_UDEV(udev_device_new_from_subsystem_sysname);
    return real(u, subsystem, sysname);
}

#define QB_FAKE_DEVICE(d) (IsFake(d) ? reinterpret_cast<FakeDevice*>(d) : nullptr)

udev_device* udev_device_ref(udev_device* d)
{
    if (FakeDevice* f = QB_FAKE_DEVICE(d))
    {
        std::lock_guard lock(g_udevMutex);
        ++f->refs;
        return d;
    }
    QB_UDEV(udev_device_ref);
    return real(d);
}

udev_device* udev_device_unref(udev_device* d)
{
    if (FakeDevice* f = QB_FAKE_DEVICE(d))
    {
        std::lock_guard lock(g_udevMutex);
        if (--f->refs == 0)
        {
            g_fakeObjects.erase(f);
            delete f;
        }
        return nullptr;
    }
    QB_UDEV(udev_device_unref);
    return real(d);
}

#define QB_DEVICE_TEXT(function, expression)                                                       \
    const char* function(udev_device* d)                                                           \
    {                                                                                              \
        if (FakeDevice* f = QB_FAKE_DEVICE(d))                                                     \
            return expression;                                                                     \
        QB_UDEV(function);                                                                         \
        return real(d);                                                                            \
    }

QB_DEVICE_TEXT(udev_device_get_devpath, f->devpath.c_str())
QB_DEVICE_TEXT(udev_device_get_syspath, f->syspath.c_str())
QB_DEVICE_TEXT(udev_device_get_sysname, f->sysname.c_str())
QB_DEVICE_TEXT(udev_device_get_sysnum, f->sysnum.c_str())
QB_DEVICE_TEXT(udev_device_get_subsystem, ((void)f, "i2c-dev"))
QB_DEVICE_TEXT(udev_device_get_devtype, ((void)f, nullptr))
QB_DEVICE_TEXT(udev_device_get_devnode, f->devnode.c_str())
QB_DEVICE_TEXT(udev_device_get_driver, ((void)f, nullptr))

const char* udev_device_get_sysattr_value(udev_device* d, const char* name)
{
    if (FakeDevice* f = QB_FAKE_DEVICE(d))
    {
        if (name == nullptr)
            return nullptr;
        std::string text = ReadEmulatedFile(f->syspath + '/' + name);
        if (text.empty())
            return nullptr;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        std::lock_guard lock(g_udevMutex);
        return (f->attributes[name] = text).c_str();
    }
    QB_UDEV(udev_device_get_sysattr_value);
    return real(d, name);
}

const char* udev_device_get_property_value(udev_device* d, const char* key)
{
    if (FakeDevice* f = QB_FAKE_DEVICE(d))
    {
        const auto it = key != nullptr ? f->properties.find(key) : f->properties.end();
        return it != f->properties.end() ? it->second.c_str() : nullptr;
    }
    QB_UDEV(udev_device_get_property_value);
    return real(d, key);
}

udev_device* udev_device_get_parent(udev_device* d)
{
    if (IsFake(d))
        return nullptr;
    QB_UDEV(udev_device_get_parent);
    return real(d);
}

udev_device* udev_device_get_parent_with_subsystem_devtype(udev_device* d, const char* subsystem,
                                                           const char* devtype)
{
    if (IsFake(d))
        return nullptr;
    QB_UDEV(udev_device_get_parent_with_subsystem_devtype);
    return real(d, subsystem, devtype);
}

udev_list_entry* udev_device_get_properties_list_entry(udev_device* d)
{
    if (IsFake(d))
        return nullptr;
    QB_UDEV(udev_device_get_properties_list_entry);
    return real(d);
}

udev_list_entry* udev_device_get_sysattr_list_entry(udev_device* d)
{
    if (IsFake(d))
        return nullptr;
    QB_UDEV(udev_device_get_sysattr_list_entry);
    return real(d);
}

// ====================================================================== libc

static int OpenAny(const char* path, int flags, mode_t mode, int (*real)(const char*, int, ...))
{
    const int bus = BusOfDevicePath(path);
    std::string storage;
    const char* target = Redirect(path, storage);
    if (bus >= 0)
        return OpenBus(bus, target);
    return real(target, flags, mode);
}

static mode_t ModeArgument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    QB_REAL(open);
    return OpenAny(path, flags, mode, real);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    QB_REAL(open64);
    return OpenAny(path, flags, mode, real);
}

int __open_2(const char* path, int flags)
{
    QB_REAL(open);
    return OpenAny(path, flags, 0, real);
}

int __open64_2(const char* path, int flags)
{
    QB_REAL(open64);
    return OpenAny(path, flags, 0, real);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    QB_REAL(openat);
    if (path[0] == '/')
    {
        const int bus = BusOfDevicePath(path);
        std::string storage;
        const char* target = Redirect(path, storage);
        if (bus >= 0)
            return OpenBus(bus, target);
        return real(dirfd, target, flags, mode);
    }
    return real(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeArgument(flags, args);
    va_end(args);
    return openat(dirfd, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode)
{
    QB_REAL(fopen);
    std::string storage;
    return real(Redirect(path, storage), mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    QB_REAL(fopen64);
    std::string storage;
    return real(Redirect(path, storage), mode);
}

int close(int fd)
{
    if (BusOfFd(fd) >= 0)
        g_fdBus[fd] = 0;
    QB_REAL(close);
    return real(fd);
}

ssize_t read(int fd, void* buffer, size_t count)
{
    const int bus = BusOfFd(fd);
    if (bus >= 0)
    {
        const int result =
            Buses()[bus]->Transfer(static_cast<std::uint16_t>(g_fdAddress[fd].load()), true,
                                   static_cast<std::uint8_t*>(buffer), count);
        return result < 0 ? Fail(-result) : static_cast<ssize_t>(count);
    }
    QB_REAL(read);
    return real(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    const int bus = BusOfFd(fd);
    if (bus >= 0)
    {
        std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(buffer),
                                        static_cast<const std::uint8_t*>(buffer) + count);
        const int result = Buses()[bus]->Transfer(
            static_cast<std::uint16_t>(g_fdAddress[fd].load()), false, bytes.data(), count);
        return result < 0 ? Fail(-result) : static_cast<ssize_t>(count);
    }
    QB_REAL(write);
    return real(fd, buffer, count);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    const int bus = BusOfFd(fd);
    if (bus >= 0)
        return BusIoctl(bus, fd, request, argument);
    QB_REAL(ioctl);
    return real(fd, request, argument);
}

// A bus device is a character device (major 89, minor its number).
static void AsBusDevice(const char* path, struct stat* st)
{
    const auto& buses = TheConfig().buses;
    const int bus = BusOfDevicePath(path);
    if (bus < 0 || st == nullptr)
        return;
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = makedev(89, static_cast<unsigned>(buses[static_cast<std::size_t>(bus)].number));
    st->st_size = 0;
}

int stat(const char* path, struct stat* st)
{
    QB_REAL(stat);
    std::string storage;
    const int result = real(Redirect(path, storage), st);
    if (result == 0)
        AsBusDevice(path, st);
    return result;
}

int stat64(const char* path, struct stat64* st)
{
    QB_REAL(stat64);
    std::string storage;
    const int result = real(Redirect(path, storage), st);
    if (result == 0)
        AsBusDevice(path, reinterpret_cast<struct stat*>(st));
    return result;
}

int lstat(const char* path, struct stat* st)
{
    QB_REAL(lstat);
    std::string storage;
    const int result = real(Redirect(path, storage), st);
    if (result == 0)
        AsBusDevice(path, st);
    return result;
}

int lstat64(const char* path, struct stat64* st)
{
    QB_REAL(lstat64);
    std::string storage;
    const int result = real(Redirect(path, storage), st);
    if (result == 0)
        AsBusDevice(path, reinterpret_cast<struct stat*>(st));
    return result;
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags)
{
    QB_REAL(fstatat);
    std::string storage;
    const int result = real(dirfd, Redirect(path, storage), st, flags);
    if (result == 0)
        AsBusDevice(path, st);
    return result;
}

int fstatat64(int dirfd, const char* path, struct stat64* st, int flags)
{
    QB_REAL(fstatat64);
    std::string storage;
    const int result = real(dirfd, Redirect(path, storage), st, flags);
    if (result == 0)
        AsBusDevice(path, reinterpret_cast<struct stat*>(st));
    return result;
}

int access(const char* path, int mode)
{
    QB_REAL(access);
    std::string storage;
    return real(Redirect(path, storage), mode);
}

int faccessat(int dirfd, const char* path, int mode, int flags)
{
    QB_REAL(faccessat);
    std::string storage;
    return real(dirfd, Redirect(path, storage), mode, flags);
}

// "/dev" lists the emulated bus devices (and nothing else of the machine's).
static const char* DirectoryPath(const char* path, std::string& storage)
{
    if (Active() && path != nullptr && std::strcmp(path, "/dev") == 0)
    {
        storage = TheConfig().root + "/dev";
        return storage.c_str();
    }
    return Redirect(path, storage);
}

DIR* opendir(const char* path)
{
    QB_REAL(opendir);
    std::string storage;
    return real(DirectoryPath(path, storage));
}

int scandir(const char* path, struct dirent*** list, int (*filter)(const struct dirent*),
            int (*compare)(const struct dirent**, const struct dirent**))
{
    QB_REAL(scandir);
    std::string storage;
    return real(DirectoryPath(path, storage), list, filter, compare);
}

int scandir64(const char* path, struct dirent64*** list, int (*filter)(const struct dirent64*),
              int (*compare)(const struct dirent64**, const struct dirent64**))
{
    QB_REAL(scandir64);
    std::string storage;
    return real(DirectoryPath(path, storage), list, filter, compare);
}

ssize_t readlink(const char* path, char* buffer, size_t size)
{
    QB_REAL(readlink);
    std::string storage;
    return real(Redirect(path, storage), buffer, size);
}

char* realpath(const char* path, char* resolved)
{
    QB_REAL(realpath);
    std::string storage;
    char* result = real(Redirect(path, storage), resolved);
    Unredirect(result);
    return result;
}

char* __realpath_chk(const char* path, char* resolved, size_t)
{
    return realpath(path, resolved);
}

// "ls -d /sys/class/drm/card*/card*/i2c-N" (the search for laptop panels)
// answered from the emulated tree; every other command runs.
static std::set<FILE*> g_listings;
static std::mutex g_listingMutex;

FILE* popen(const char* command, const char* type)
{
    static const char kList[] = "ls -d /sys/";
    if (Active() && std::strncmp(command, kList, sizeof kList - 1) == 0 &&
        std::strchr(command + 6, ' ') == nullptr)
    {
        const std::string pattern = TheConfig().root + (command + 6);
        std::string out;
        glob_t found{};
        if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
        {
            for (std::size_t i = 0; i < found.gl_pathc; ++i)
                out += std::string(found.gl_pathv[i] + TheConfig().root.size()) + '\n';
        }
        globfree(&found);
        FILE* stream = fmemopen(nullptr, out.size() + 1, "w+");
        if (stream != nullptr)
        {
            std::fputs(out.c_str(), stream);
            std::rewind(stream);
            std::lock_guard lock(g_listingMutex);
            g_listings.insert(stream);
        }
        return stream;
    }
    QB_REAL(popen);
    return real(command, type);
}

int pclose(FILE* stream)
{
    {
        std::lock_guard lock(g_listingMutex);
        if (g_listings.erase(stream) != 0)
        {
            std::fclose(stream);
            return 0;
        }
    }
    QB_REAL(pclose);
    return real(stream);
}

} // extern "C"
