// A program of the tests that talks to the first monitor through the
// libddcutil backend (CreateLibDdcutilTransport), as the programs do, and
// prints what it got, one fact per line:
//   monitor <device ID> <connector>
//   edid <hex>
//   technology <value>
//   vcp <code hex> <current> <maximum> <type>
//   caps <string>
//   set <code hex> <value> ok|failed
//   save ok|failed
// or "failed <what>: <reason>". Arguments: "get XX", "set XX N", "caps",
// "save", in any number and order, after the monitor is found. For a test
// that changes the monitors while the program runs (one backend all along,
// as in a program that keeps running), also:
//   "list"        every monitor listed now: "list <device ID> primary|other"
//                 each, or "list none";
//   "first"       the calls after this go to the first monitor listed now
//                 ("first none" when there is none) instead of the one found
//                 at start;
//   "edid"        the EDID of the monitor the calls go to, as above;
//   "every XX"    VCP XX read from every monitor listed now: "every
//                 <connector> <current>" each, or "every <connector> failed";
//   "watch"       how the backend learns of plugs and unplugs: "watch
//                 notices" (the library's own watch) or "watch connectors"
//                 (its comparison of the DRM connectors);
//   "notice KIND" waits (up to 60 s) for the library's next notice of that
//                 kind (connected, disconnected, awake, asleep, ddc), printing
//                 each one that comes meanwhile: "notice <kind> <connector>";
//                 "notice none" when none of the kind came, at once when the
//                 library does not watch;
//   "mark PATH"   makes the file PATH (the test waits for it);
//   "await PATH"  waits (up to 60 s) until the file PATH exists.

#include "platform/ddc/DdcTransport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

int main(int argc, char** argv)
{
    const auto transport = CreateLibDdcutilTransport();
    const std::vector<PhysicalMonitor> monitors = transport->EnumerateMonitors();
    if (monitors.empty())
    {
        std::printf("failed enumerate: %s\n", transport->LastError().c_str());
        return 1;
    }
    PhysicalMonitor m = monitors.front();
    std::printf("monitor %s %s\n", m.deviceId.c_str(), m.connector.c_str());
    const auto printEdid = [&] {
        std::vector<std::uint8_t> edid;
        if (!transport->GetEdid(m, &edid))
        {
            std::printf("failed edid: %s\n", transport->LastError().c_str());
            return false;
        }
        std::string hex;
        for (std::uint8_t b : edid)
        {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        std::printf("edid %s\n", hex.c_str());
        return true;
    };
    printEdid();
    int failures = 0;
    std::uint64_t notices = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string what = argv[i];
        std::fflush(stdout);
        if (what == "list")
        {
            const std::vector<PhysicalMonitor> now = transport->EnumerateMonitors();
            if (now.empty())
                std::printf("list none\n");
            for (const PhysicalMonitor& p : now)
                std::printf("list %s %s\n", p.deviceId.c_str(), p.primary ? "primary" : "other");
        }
        else if (what == "first")
        {
            const std::vector<PhysicalMonitor> now = transport->EnumerateMonitors();
            if (now.empty())
                std::printf("first none\n");
            else
                m = now.front(), std::printf("first %s\n", m.deviceId.c_str());
        }
        else if (what == "every" && i + 1 < argc)
        {
            const auto code = static_cast<std::uint8_t>(std::strtoul(argv[++i], nullptr, 16));
            for (const PhysicalMonitor& p : transport->EnumerateMonitors())
            {
                VcpValue v;
                if (transport->GetVcp(p, code, &v))
                    std::printf("every %s %u\n", p.connector.c_str(), v.current);
                else
                    std::printf("every %s failed\n", p.connector.c_str());
            }
        }
        else if (what == "edid")
        {
            failures += printEdid() ? 0 : 1;
        }
        else if (what == "watch")
        {
            const DdcutilWatch watch = DdcutilDisplayWatch();
            std::printf("watch %s\n", watch == DdcutilWatch::Notices      ? "notices"
                                      : watch == DdcutilWatch::Connectors ? "connectors"
                                                                          : "none");
        }
        else if (what == "notice" && i + 1 < argc)
        {
            const std::string wanted = argv[++i];
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            bool found = false;
            while (!found && DdcutilDisplayWatch() == DdcutilWatch::Notices)
            {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now());
                const std::optional<DdcutilNotice> notice =
                    AwaitDdcutilNotice(notices, static_cast<int>(std::max<long>(0, left.count())));
                if (!notice.has_value())
                    break;
                ++notices;
                const char* kind = "ddc";
                switch (notice->kind)
                {
                case DdcutilNotice::Kind::Connected: kind = "connected"; break;
                case DdcutilNotice::Kind::Disconnected: kind = "disconnected"; break;
                case DdcutilNotice::Kind::Awake: kind = "awake"; break;
                case DdcutilNotice::Kind::Asleep: kind = "asleep"; break;
                case DdcutilNotice::Kind::DdcEnabled: break;
                }
                std::printf("notice %s %s\n", kind, notice->connector.c_str());
                found = wanted == kind;
            }
            if (!found)
                std::printf("notice none\n");
        }
        else if (what == "mark" && i + 1 < argc)
        {
            std::ofstream(argv[++i]) << "\n";
        }
        else if (what == "await" && i + 1 < argc)
        {
            const std::string path = argv[++i];
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        else if (what == "tech")
        {
            std::uint16_t type = 0;
            if (transport->GetTechnologyType(m, &type))
                std::printf("technology %u\n", type);
            else
                std::printf("failed technology: %s\n", transport->LastError().c_str()), ++failures;
        }
        else if (what == "get" && i + 1 < argc)
        {
            const auto code = static_cast<std::uint8_t>(std::strtoul(argv[++i], nullptr, 16));
            VcpValue v;
            if (transport->GetVcp(m, code, &v))
                std::printf("vcp %02X %u %u %u\n", code, v.current, v.maximum,
                            static_cast<unsigned>(v.type));
            else
                std::printf("failed vcp %02X: %s\n", code, transport->LastError().c_str()),
                    ++failures;
        }
        else if (what == "set" && i + 2 < argc)
        {
            const auto code = static_cast<std::uint8_t>(std::strtoul(argv[++i], nullptr, 16));
            const auto value = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 10));
            const bool ok = transport->SetVcp(m, code, value);
            failures += ok ? 0 : 1;
            std::printf("set %02X %u %s\n", code, value, ok ? "ok" : "failed");
        }
        else if (what == "caps")
        {
            std::string caps;
            if (transport->GetCapabilities(m, &caps))
                std::printf("caps %s\n", caps.c_str());
            else
                std::printf("failed caps: %s\n", transport->LastError().c_str()), ++failures;
        }
        else if (what == "save")
        {
            const bool ok = transport->SaveCurrentSettings(m);
            failures += ok ? 0 : 1;
            std::printf("save %s\n", ok ? "ok" : "failed");
        }
    }
    return failures == 0 ? 0 : 2;
}
