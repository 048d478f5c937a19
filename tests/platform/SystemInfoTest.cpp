#include "platform/SystemInfo.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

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
    ASSERT_TRUE(platform::ReadDiskSpace(dir.Path(), disk));
    EXPECT_GT(disk.total, std::uint64_t{1} << 20);
    EXPECT_LE(disk.freeToCaller, disk.total);
}

TEST(SystemInfoTest, AFailedDiskQueryLeavesTheFiguresAlone)
{
    testsupport::TempDir dir;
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
    const std::uint64_t available = platform::AvailableMemoryBytes();
    EXPECT_GT(available, std::uint64_t{16} << 20);
    EXPECT_LE(available, memory.totalRam + memory.totalSwap);

    platform::SetAvailableMemoryBytes(std::uint64_t{3} << 30);
    EXPECT_EQ(platform::AvailableMemoryBytes(), std::uint64_t{3} << 30);
    platform::SetAvailableMemoryBytes(0);
    EXPECT_LE(platform::AvailableMemoryBytes(), memory.totalRam + memory.totalSwap);
}
