#pragma once
// The keyboard of a program that runs on Qt's VNC platform
// (QT_QPA_PLATFORM=vnc:port=N): a minimal RFB client that connects to it
// and types keys, as a user at a VNC viewer would. Lets a test drive the
// real program's windows in a process of its own, without an X server.
// Only what typing needs: the version and security handshake, ClientInit,
// and KeyEvent messages (X keysyms).

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

// X keysyms the tests type.
inline constexpr std::uint32_t kKeyTab = 0xFF09;
inline constexpr std::uint32_t kKeyReturn = 0xFF0D;
inline constexpr std::uint32_t kKeySpace = 0x0020;
inline constexpr std::uint32_t kKeyY = 0x0079;

// A TCP port that was free a moment ago (for the program to listen on).
inline int FreeTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

class VncKeyboard
{
public:
    VncKeyboard() = default;
    ~VncKeyboard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    VncKeyboard(const VncKeyboard&) = delete;
    VncKeyboard& operator=(const VncKeyboard&) = delete;

    // Connects to the server on the local port, trying for up to `limitMs`
    // while it starts; false when no session came about.
    bool Connect(int port, int limitMs = 60000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < until)
        {
            if (TryConnect(port))
                return true;
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Presses and releases one key.
    bool Type(std::uint32_t keysym)
    {
        return SendKey(keysym, true) && SendKey(keysym, false);
    }

private:
    bool TryConnect(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        // A server that stops answering fails the test instead of hanging it.
        const timeval timeout = {10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        // ProtocolVersion: the client answers with the server's own.
        char version[12];
        if (!Receive(version, sizeof version) || std::memcmp(version, "RFB 003.", 8) != 0 ||
            !Send(version, sizeof version))
            return false;
        if (std::memcmp(version, "RFB 003.003", 11) == 0)
        {
            // 3.3: the server names the security type; 1 is none.
            unsigned char type[4];
            if (!Receive(type, 4) || type[3] != 1)
                return false;
        }
        else
        {
            unsigned char count = 0;
            unsigned char types[255];
            const unsigned char none = 1;
            unsigned char result[4];
            if (!Receive(&count, 1) || count == 0 || !Receive(types, count) || !Send(&none, 1) ||
                !Receive(result, 4) || result[3] != 0)
                return false;
        }
        // ClientInit (shared session), then ServerInit and the desktop's name.
        const unsigned char shared = 1;
        unsigned char init[24];
        if (!Send(&shared, 1) || !Receive(init, sizeof init))
            return false;
        const std::uint32_t nameLength = (std::uint32_t(init[20]) << 24) |
                                         (std::uint32_t(init[21]) << 16) |
                                         (std::uint32_t(init[22]) << 8) | init[23];
        std::string name(nameLength, '\0');
        return nameLength == 0 || Receive(name.data(), nameLength);
    }

    bool SendKey(std::uint32_t keysym, bool down)
    {
        const unsigned char message[8] = {4,
                                          static_cast<unsigned char>(down ? 1 : 0),
                                          0,
                                          0,
                                          static_cast<unsigned char>(keysym >> 24),
                                          static_cast<unsigned char>(keysym >> 16),
                                          static_cast<unsigned char>(keysym >> 8),
                                          static_cast<unsigned char>(keysym)};
        return Send(message, sizeof message);
    }

    bool Send(const void* data, std::size_t size)
    {
        const char* p = static_cast<const char*>(data);
        while (size > 0)
        {
            const ssize_t sent = ::send(m_fd, p, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            p += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    bool Receive(void* data, std::size_t size)
    {
        char* p = static_cast<char*>(data);
        while (size > 0)
        {
            const ssize_t got = ::recv(m_fd, p, size, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            p += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    int m_fd = -1;
};

} // namespace testsupport
