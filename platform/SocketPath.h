#pragma once
// The address of a local (Unix) socket for a path of any length.
//
// A socket's address holds at most 107 bytes of path (sun_path and its
// terminating zero), and a private run-time folder may have a longer path
// than that. A path that fits is used as it is; a longer one is reached
// through /proc/self/fd/<descriptor>/<name>, the descriptor holding the
// socket's folder open: the same file in the same folder, under the
// folder's own permissions, whatever the length of the folder's path.

#include <cstddef>
#include <string>

namespace platform {

// The most bytes of path a socket address takes.
inline constexpr std::size_t kMaxSocketPathBytes = 107;

class SocketPath
{
public:
    // path: the socket file's absolute path.
    explicit SocketPath(const std::string& path);
    ~SocketPath();
    SocketPath(const SocketPath&) = delete;
    SocketPath& operator=(const SocketPath&) = delete;

    // What to bind or connect to: valid while this object lives (a socket
    // bound through it is also removed through it). Empty when the folder
    // cannot be opened or the file's own name is too long for any address.
    const std::string& Address() const { return m_address; }

private:
    int m_folder = -1;
    std::string m_address;
};

} // namespace platform
