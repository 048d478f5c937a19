/*
 * Tests the memory and disk queries. On the live machine only bounds can be checked: figures are
 * in bytes, free never exceeds total, and a failed disk query leaves its output alone.
 * AvailableMemoryBytes is then pinned two ways. SetAvailableMemoryBytes overrides its answer until
 * it is reset with nullopt. SetMemoryFiguresRoot makes it read /proc and the control-group files
 * from a temporary tree, where each case fixes the expected room exactly. Both settings are
 * process-wide, so each test sets them back before it ends.
 */
#include "platform/SystemInfo.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

TEST(SystemInfoTest, MemoryAndDiskFiguresAreBytesAndFreeNeverExceedsTotal)
{
    platform::MemoryStatus memory;
    ASSERT_TRUE(platform::ReadMemoryStatus(memory));
    // Bytes, not pages or kilobytes: any machine that runs the tests has
    // more than 64 MiB.
    EXPECT_GT(memory.totalRam, std::uint64_t{64} << 20);
    EXPECT_LE(memory.freeRam, memory.totalRam);
    EXPECT_LE(memory.freeSwap, memory.totalSwap);

    testsupport::TempDir dir;
    platform::DiskSpace disk;
    // The temporary folder's file system stands in for a real one.
    ASSERT_TRUE(platform::ReadDiskSpace(dir.Path(), disk));
    EXPECT_GT(disk.total, std::uint64_t{1} << 20);
    EXPECT_LE(disk.freeToCaller, disk.total);
}

TEST(SystemInfoTest, AFailedDiskQueryLeavesTheFiguresAlone)
{
    testsupport::TempDir dir;
    // 7 and 9, freeToCaller then total, are sentinels that a failed query must leave in place.
    platform::DiskSpace disk{7, 9};
    EXPECT_FALSE(platform::ReadDiskSpace(dir.File("missing/folder"), disk));
    EXPECT_FALSE(platform::ReadDiskSpace("", disk));
    EXPECT_EQ(disk.freeToCaller, 7u);
    EXPECT_EQ(disk.total, 9u);
}

TEST(SystemInfoTest, AvailableMemoryIsTheSystemsUnlessSet)
{
    platform::MemoryStatus memory;
    ASSERT_TRUE(platform::ReadMemoryStatus(memory));
    // What can be had without taking from anyone: never more than all the
    // memory and swap there is, and something on a machine that runs the
    // tests.
    const std::optional<std::uint64_t> available = platform::AvailableMemoryBytes();
    ASSERT_TRUE(available.has_value());
    EXPECT_GT(*available, std::uint64_t{16} << 20);
    // Swap is not memory to give: never more than the physical memory.
    EXPECT_LE(*available, memory.totalRam);

    // An override comes back exactly, whatever the system has.
    platform::SetAvailableMemoryBytes(std::uint64_t{3} << 30);
    EXPECT_EQ(platform::AvailableMemoryBytes(), std::uint64_t{3} << 30);
    // A machine with no room says so: 0 is an answer, not "unknown".
    platform::SetAvailableMemoryBytes(0);
    EXPECT_EQ(platform::AvailableMemoryBytes(), std::optional<std::uint64_t>(0));
    // nullopt clears the override and brings back the system's figure. Left set, the override
    // would carry over into later tests in this process.
    platform::SetAvailableMemoryBytes(std::nullopt);
    ASSERT_TRUE(platform::AvailableMemoryBytes().has_value());
    EXPECT_LE(*platform::AvailableMemoryBytes(), memory.totalRam);
}

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// A byte count as a cgroup file holds it: Bytes(400) is "419430400\n".
std::string Bytes(std::uint64_t mib)
{
    return std::to_string(mib * kMiB) + "\n";
}

// The machine's own figures: 8 GiB available, 16 GiB of free swap.
const std::string kMemInfo = "MemTotal:       16777216 kB\n"
                             "MemFree:         1048576 kB\n"
                             "MemAvailable:    8388608 kB\n"
                             "SwapTotal:      16777216 kB\n"
                             "SwapFree:       16777216 kB\n";
// A MemAvailable of 8388608 kB is 8 GiB. The 16 GiB of free swap adds nothing to it.
constexpr std::uint64_t kMachine = std::uint64_t{8} << 30;

// One fake tree and the room AvailableMemoryBytes must give for it, where nullopt means unknown.
struct RoomCase
{
    const char* name;
    // Files under the folder that stands for the root, by path.
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::uint64_t> room;
};

} // namespace

// The room for a picture, from the figures of /proc and the control
// groups laid out in a folder that stands for the root.
TEST(SystemInfoTest, TheRoomIsTheSmallestOverTheMachineAndEveryGroupUp)
{
    // A "0::" line of /proc/self/cgroup places the process in the v2 tree, and a line naming the
    // memory controller places it in the v1 tree.
    const std::string v2 = "/sys/fs/cgroup";
    // In v1, memory.stat's hierarchical_memory_limit and total_ file counts take part where
    // present: 400 MiB less (300 used less 150 of file pages) gives 250. In the last case, x's 400
    // less 350 is the smallest room.
    const std::string v1 = "/sys/fs/cgroup/memory";
    // The room is the smallest of the machine's figure and, for each group from the process's own
    // up to the top, its limit less its usage without file pages. memory.high counts as the limit
    // when it is lower. For the own-limit case, 700 MiB used less 650 of file pages is 50, and
    // 1000 less 50 is 950. A room below zero is 0. A limit of "max", blank or too large is no
    // limit. A blank or negative usage makes that group's room unknown. Usage below its file pages
    // counts as 0.
    const std::vector<RoomCase> cases = {
        {"the root group: the machine's available memory, its swap not counted",
         {{"/proc/meminfo", kMemInfo}, {"/proc/self/cgroup", "0::/\n"}},
         kMachine},
        {"own limit: active and inactive file pages are reclaimable",
         {{"/proc/meminfo", kMemInfo},
          {"/proc/self/cgroup", "0::/a/b\n"},
          {v2 + "/a/b/memory.max", Bytes(1000)},
          {v2 + "/a/b/memory.current", Bytes(700)},
          {v2 + "/a/b/memory.stat",
           "anon 52428800\nfile 681574400\nactive_file " + std::to_string(600 * kMiB) +
               "\ninactive_file " + std::to_string(50 * kMiB) + "\n"}},
         950 * kMiB},
        {"a limit one group up",
         {{"/proc/meminfo", kMemInfo},
          {"/proc/self/cgroup", "0::/a/b\n"},
          {v2 + "/a/memory.max", Bytes(400)},
          {v2 + "/a/memory.current", Bytes(300)},
          {v2 + "/a/b/memory.max", "max\n"},
          {v2 + "/a/b/memory.current", Bytes(280)}},
         100 * kMiB},
        {"a limit two groups up, less its file pages",
         {{"/proc/meminfo", kMemInfo},
          {"/proc/self/cgroup", "0::/a/b/c\n"},
          {v2 + "/a/memory.max", Bytes(400)},
          {v2 + "/a/memory.current", Bytes(350)},
          {v2 + "/a/memory.stat", "active_file " + std::to_string(100 * kMiB) + "\n"},
          {v2 + "/a/b/memory.max", "max\n"},
          {v2 + "/a/b/memory.current", Bytes(340)},
          {v2 + "/a/b/c/memory.max", "max\n"},
          {v2 + "/a/b/c/memory.current", Bytes(330)}},
         150 * kMiB},
        {"memory.high lower than memory.max",
         {{"/proc/meminfo", kMemInfo},
          {"/proc/self/cgroup", "0::/a/b\n"},
          {v2 + "/a/b/memory.max", Bytes(1000)},
          {v2 + "/a/b/memory.high", Bytes(500)},
          {v2 + "/a/b/memory.current", Bytes(200)}},
         300 * kMiB},
        {"a group at its limit has no room (not unknown)",
         {{"/proc/meminfo", kMemInfo},
          {"/proc/self/cgroup", "0::/a/b\n"},
          {v2 + "/a/memory.max", Bytes(400)},
          {v2 + "/a/memory.current", Bytes(500)}},
         0},
        {"a blank limit bounds nothing",
         {{"/proc/meminfo", kMemInfo},
          {"/proc/self/cgroup", "0::/a\n"},
          {v2 + "/a/memory.max", "\n"},
          {v2 + "/a/memory.current", Bytes(100)}},
         kMachine},
        {"a blank or negative usage leaves the group's room unknown",
         {{"/proc/meminfo", kMemInfo},
          {"/proc/self/cgroup", "0::/a/b\n"},
          {v2 + "/a/memory.max", Bytes(400)},
          {v2 + "/a/memory.current", ""},
          {v2 + "/a/b/memory.max", Bytes(300)},
          {v2 + "/a/b/memory.current", "-5\n"}},
         kMachine},
        {"a limit beyond 64 bits bounds nothing, file pages beyond it do not wrap",
         {{"/proc/meminfo", kMemInfo},
          {"/proc/self/cgroup", "0::/a/b\n"},
          {v2 + "/a/memory.max", "99999999999999999999999\n"},
          {v2 + "/a/memory.current", Bytes(100)},
          {v2 + "/a/b/memory.max", Bytes(300)},
          {v2 + "/a/b/memory.current", Bytes(200)},
          {v2 + "/a/b/memory.stat",
           "active_file 9223372036854775807\ninactive_file 9223372036854775807\n"}},
         300 * kMiB},
        {"a MemAvailable that overflows is no figure; the group's room stands",
         {{"/proc/meminfo", "MemAvailable: 99999999999999999 kB\nSwapFree: 1 kB\n"},
          {"/proc/self/cgroup", "0::/a\n"},
          {v2 + "/a/memory.max", Bytes(400)},
          {v2 + "/a/memory.current", Bytes(100)}},
         300 * kMiB},
        {"a group's room beyond the machine's: the machine's",
         {{"/proc/meminfo", kMemInfo},
          {"/proc/self/cgroup", "0::/a\n"},
          {v2 + "/a/memory.max", Bytes(64 * 1024)},
          {v2 + "/a/memory.current", Bytes(1024)}},
         kMachine},
        {"nothing readable: unknown", {}, std::nullopt},
        {"v1: the hierarchical limit against the group's usage less its file pages",
         {{"/proc/meminfo", kMemInfo},
          {"/proc/self/cgroup", "5:cpuset:/\n4:memory:/x/y\n0::/\n"},
          {v1 + "/x/y/memory.limit_in_bytes", "9223372036854771712\n"},
          {v1 + "/x/y/memory.usage_in_bytes", Bytes(300)},
          {v1 + "/x/y/memory.stat",
           "cache 1\nhierarchical_memory_limit " + std::to_string(400 * kMiB) +
               "\ntotal_active_file " + std::to_string(100 * kMiB) +
               "\ntotal_inactive_file " + std::to_string(50 * kMiB) + "\n"}},
         250 * kMiB},
        {"v1: the walk up finds a parent's limit, controllers named together",
         {{"/proc/meminfo", kMemInfo},
          {"/proc/self/cgroup", "3:cpu,memory:/x/y\n"},
          {v1 + "/memory.limit_in_bytes", "9223372036854771712\n"},
          {v1 + "/memory.usage_in_bytes", Bytes(4096)},
          {v1 + "/x/memory.limit_in_bytes", Bytes(400)},
          {v1 + "/x/memory.usage_in_bytes", Bytes(350)},
          {v1 + "/x/y/memory.limit_in_bytes", "9223372036854771712\n"},
          {v1 + "/x/y/memory.usage_in_bytes", Bytes(200)}},
         50 * kMiB},
    };
    for (const RoomCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh root per case keeps one case's files out of the next.
        testsupport::TempDir root;
        for (const auto& [path, text] : c.files)
        {
            // The folders along each path are made before its file is written.
            std::filesystem::create_directories(
                std::filesystem::path(root.File(path)).parent_path());
            testsupport::WriteTextFile(root.File(path), text);
        }
        platform::SetMemoryFiguresRoot(root.Path());
        EXPECT_EQ(platform::AvailableMemoryBytes(), c.room);
        // EXPECT rather than ASSERT above means this reset runs even when a case fails, so no
        // later test reads a case's tree.
        platform::SetMemoryFiguresRoot({});
    }
}
