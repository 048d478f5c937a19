#include "platform/SocketPath.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

SocketPath::SocketPath(const std::string& path)
{
    if (path.size() <= kMaxSocketPathBytes)
    {
        m_address = path;
        return;
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return;
    const std::string folder = path.substr(0, slash + 1);
    // O_PATH: the descriptor only names the folder (it needs no read
    // access); not inherited by programs this process starts.
    m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return;
    std::string address =
        "/proc/self/fd/" + std::to_string(m_folder) + "/" + path.substr(slash + 1);
    if (address.size() <= kMaxSocketPathBytes)
        m_address = std::move(address);
}

SocketPath::~SocketPath()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

} // namespace platform
