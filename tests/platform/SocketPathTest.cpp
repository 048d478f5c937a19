// Socket addresses for paths of any length: a path that fits is its own
// address; a longer one reaches the same file in the same folder.

#include "platform/SocketPath.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using platform::SocketPath;
using testsupport::TempDir;

namespace {

// A stream socket bound to (listen) or connected to (!listen) address.
int Socket(const std::string& address, bool listen)
{
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    if (address.empty() || address.size() >= sizeof where.sun_path)
        return -1;
    std::memcpy(where.sun_path, address.c_str(), address.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto* raw = reinterpret_cast<const sockaddr*>(&where);
    const bool done = listen ? ::bind(fd, raw, sizeof where) == 0 && ::listen(fd, 1) == 0
                             : ::connect(fd, raw, sizeof where) == 0;
    if (!done)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SocketPath, ShortPathIsItsOwnAddress)
{
    EXPECT_EQ(SocketPath("/run/user/1000/app.socket").Address(), "/run/user/1000/app.socket");
    const std::string longest = "/" + std::string(platform::kMaxSocketPathBytes - 1, 's');
    EXPECT_EQ(SocketPath(longest).Address(), longest);
}

TEST(SocketPath, LongFolderIsReachedThroughItsDescriptor)
{
    TempDir dir;
    const std::string folder = dir.File(std::string(150, 'f') + "/");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "app-1000.socket";
    ASSERT_GT(path.size(), platform::kMaxSocketPathBytes);

    int server = -1;
    {
        const SocketPath address(path);
        ASSERT_FALSE(address.Address().empty());
        EXPECT_LE(address.Address().size(), platform::kMaxSocketPathBytes);
        server = Socket(address.Address(), true);
        ASSERT_GE(server, 0) << address.Address();
    }
    // The file is where the path says, and another address of it (after
    // the first one's descriptor is gone) connects.
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    const SocketPath client(path);
    const int connected = Socket(client.Address(), false);
    EXPECT_GE(connected, 0);
    ::close(connected);
    ::close(server);
}

TEST(SocketPath, NoAddressWithoutTheFolderOrForANameTooLong)
{
    TempDir dir;
    const std::string longFolder = dir.File(std::string(150, 'f') + "/");
    EXPECT_EQ(SocketPath(longFolder + "missing/app.socket").Address(), "");
    std::filesystem::create_directories(longFolder);
    EXPECT_EQ(SocketPath(longFolder + std::string(120, 'n')).Address(), "");
}

} // namespace
