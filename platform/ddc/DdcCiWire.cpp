#include "platform/ddc/DdcCiWire.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace platform::ddcci {

namespace {

constexpr std::uint8_t kHostSource = 0x51;        // the host's source address in requests
constexpr std::uint8_t kReplyChecksumSeed = 0x50; // the virtual host address of replies
constexpr std::uint8_t kDisplayWrite = kDisplayAddress << 1; // 6Eh
constexpr std::uint8_t kLengthFlag = 0x80;
constexpr std::uint8_t kSaveCurrentSettings = 0x0C;
constexpr std::uint8_t kCapabilitiesRequest = 0xF3;
constexpr std::uint8_t kCapabilitiesReply = 0xE3;
// The longest DDC/CI payload (MCCS: 32 data bytes after the opcode and
// a two-byte offset), and a reply read at its longest: source, length,
// payload, checksum.
constexpr std::size_t kMaxPayload = 35;
constexpr std::size_t kMaxReply = kMaxPayload + 3;
constexpr std::size_t kMaxFragment = 32;
// The offsets a capabilities request can name (16 bits): a string that has
// not ended by then is a monitor repeating itself.
constexpr std::size_t kMaxCapabilities = 64 * 1024;

std::uint8_t Xor(std::uint8_t seed, std::span<const std::uint8_t> bytes)
{
    for (const std::uint8_t b : bytes)
        seed ^= b;
    return seed;
}

// How one write-and-read exchange ended.
enum class Exchange
{
    Replied,
    NoAnswer, // the write or the read was not acknowledged
    NullMessage,
    Spoiled,
};

Exchange WriteRead(I2cChannel& bus, Clock& clock, std::span<const std::uint8_t> payload,
                   std::size_t readSize, std::vector<std::uint8_t>* reply)
{
    const std::vector<std::uint8_t> request = RequestMessage(payload);
    if (!bus.Write(kDisplayAddress, request))
        return Exchange::NoAnswer;
    clock.SleepMs(kReplyDelayMs);
    std::vector<std::uint8_t> raw(readSize);
    if (!bus.Read(kDisplayAddress, raw))
        return Exchange::NoAnswer;
    switch (ParseReply(raw, reply))
    {
    case ReplyKind::Valid:
        return Exchange::Replied;
    case ReplyKind::NullMessage:
        return Exchange::NullMessage;
    case ReplyKind::Spoiled:
        break;
    }
    return Exchange::Spoiled;
}

const char* Describe(Exchange e)
{
    switch (e)
    {
    case Exchange::Replied:
        return "a reply";
    case Exchange::NoAnswer:
        return "no answer";
    case Exchange::NullMessage:
        return "only null messages";
    case Exchange::Spoiled:
        break;
    }
    return "spoiled replies";
}

// One fragment of the capabilities, retried after transport faults. True
// with the payload of a valid reply; false with *last saying why not.
bool ReadFragment(I2cChannel& bus, Clock& clock, int tries, std::size_t offset,
                  std::vector<std::uint8_t>* payload, Exchange* last)
{
    const std::array<std::uint8_t, 3> request = {kCapabilitiesRequest,
                                                 static_cast<std::uint8_t>(offset >> 8),
                                                 static_cast<std::uint8_t>(offset & 0xFF)};
    for (int attempt = 0; attempt < tries; ++attempt)
    {
        if (attempt > 0)
            clock.SleepMs(*last == Exchange::NullMessage ? kNullMessagePauseMs : kRetryPauseMs);
        *last = WriteRead(bus, clock, request, kMaxReply, payload);
        if (*last == Exchange::Replied)
            return true;
    }
    return false;
}

} // namespace

std::vector<std::uint8_t> RequestMessage(std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> message;
    message.reserve(payload.size() + 3);
    message.push_back(kHostSource);
    message.push_back(static_cast<std::uint8_t>(kLengthFlag | payload.size()));
    message.insert(message.end(), payload.begin(), payload.end());
    message.push_back(Xor(kDisplayWrite, message));
    return message;
}

ReplyKind ParseReply(std::span<const std::uint8_t> raw, std::vector<std::uint8_t>* payload)
{
    if (raw.size() < 3 || raw[0] != kDisplayWrite || (raw[1] & kLengthFlag) == 0)
        return ReplyKind::Spoiled;
    const std::size_t length = raw[1] & ~kLengthFlag;
    if (length > kMaxPayload || raw.size() < length + 3)
        return ReplyKind::Spoiled;
    if (Xor(kReplyChecksumSeed, raw.first(length + 2)) != raw[length + 2])
        return ReplyKind::Spoiled;
    if (length == 0)
        return ReplyKind::NullMessage;
    if (payload != nullptr)
        payload->assign(raw.begin() + 2, raw.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    return ReplyKind::Valid;
}

bool SaveCurrentSettings(I2cChannel& bus, Clock& clock, const Tries& tries, std::string* error)
{
    const std::array<std::uint8_t, 1> command = {kSaveCurrentSettings};
    const std::vector<std::uint8_t> message = RequestMessage(command);
    for (int attempt = 0; attempt < std::max(1, tries.writeOnly); ++attempt)
    {
        if (attempt > 0)
            clock.SleepMs(kRetryPauseMs);
        if (bus.Write(kDisplayAddress, message))
            return true;
    }
    *error = "save current settings: no answer";
    return false;
}

bool ReadCapabilities(I2cChannel& bus, Clock& clock, const Tries& tries, std::string* caps,
                      std::string* error)
{
    std::string why;
    for (int whole = 0; whole < std::max(1, tries.multiPart); ++whole)
    {
        if (whole > 0)
            clock.SleepMs(kRetryPauseMs);
        // Each fragment in turn up to the empty one; a fragment that fails
        // or a reply out of step leaves this loop to start the read again.
        std::string text;
        for (;;)
        {
            std::vector<std::uint8_t> payload;
            Exchange last = Exchange::NoAnswer;
            if (!ReadFragment(bus, clock, std::max(1, tries.writeRead), text.size(), &payload,
                              &last))
            {
                why = std::string("capabilities: ") + Describe(last) + " at offset " +
                      std::to_string(text.size());
                // A monitor that gives nothing for the first fragment has
                // had every try of an exchange: asking again from the start
                // would only multiply the wait.
                if (text.empty())
                {
                    *error = why;
                    return false;
                }
                break;
            }
            clock.SleepMs(kRetryPauseMs);
            const std::size_t offset =
                payload.size() >= 3 ? static_cast<std::size_t>(payload[1] << 8 | payload[2]) : 0;
            if (payload.size() < 3 || payload[0] != kCapabilitiesReply || offset != text.size() ||
                payload.size() - 3 > kMaxFragment)
            {
                why = "capabilities: a reply out of step at offset " + std::to_string(text.size());
                break;
            }
            if (payload.size() == 3)
            {
                // The string ends at its first NUL, if the monitor sends one.
                text.resize(std::strlen(text.c_str()));
                if (caps != nullptr)
                    *caps = std::move(text);
                return true;
            }
            text.append(payload.begin() + 3, payload.end());
            // The request's offset has 16 bits: at 64 KiB there is no
            // further fragment to ask for (the next offset would wrap to 0
            // and the read would start over), so the string has no end.
            if (text.size() >= kMaxCapabilities)
            {
                *error = "capabilities: no end after " + std::to_string(text.size()) + " bytes";
                return false;
            }
        }
    }
    *error = why;
    return false;
}

namespace {

class I2cDevice final : public I2cChannel
{
public:
    I2cDevice(int fd, bool plainTransfers) : m_fd(fd), m_plainTransfers(plainTransfers) {}
    ~I2cDevice() override { ::close(m_fd); }
    I2cDevice(const I2cDevice&) = delete;
    I2cDevice& operator=(const I2cDevice&) = delete;

    bool Write(std::uint8_t address, std::span<const std::uint8_t> bytes) override
    {
        if (m_plainTransfers)
            return Transfer(address, 0, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
        return Address(address) &&
               ::write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    bool Read(std::uint8_t address, std::span<std::uint8_t> bytes) override
    {
        if (m_plainTransfers)
            return Transfer(address, I2C_M_RD, bytes.data(), bytes.size());
        return Address(address) &&
               ::read(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

private:
    bool Transfer(std::uint8_t address, std::uint16_t flags, std::uint8_t* data, std::size_t size)
    {
        i2c_msg message{};
        message.addr = address;
        message.flags = flags;
        message.len = static_cast<std::uint16_t>(size);
        message.buf = data;
        i2c_rdwr_ioctl_data transfer{};
        transfer.msgs = &message;
        transfer.nmsgs = 1;
        return ::ioctl(m_fd, I2C_RDWR, &transfer) >= 0;
    }

    // The address for read() and write(); a kernel driver that has claimed
    // it (EBUSY: the ddcci driver holds 37h) is overruled, as libddcutil
    // does.
    bool Address(std::uint8_t address)
    {
        if (m_addressSet)
            return true;
        if (::ioctl(m_fd, I2C_SLAVE, static_cast<unsigned long>(address)) < 0 &&
            (errno != EBUSY ||
             ::ioctl(m_fd, I2C_SLAVE_FORCE, static_cast<unsigned long>(address)) < 0))
            return false;
        m_addressSet = true;
        return true;
    }

    int m_fd;
    bool m_plainTransfers;
    bool m_addressSet = false;
};

} // namespace

std::unique_ptr<I2cChannel> OpenI2cDevice(int bus, std::string* error)
{
    const std::string path = "/dev/i2c-" + std::to_string(bus);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
    {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    unsigned long functions = 0;
    const bool plain = ::ioctl(fd, I2C_FUNCS, &functions) >= 0 && (functions & I2C_FUNC_I2C) != 0;
    return std::make_unique<I2cDevice>(fd, plain);
}

} // namespace platform::ddcci
