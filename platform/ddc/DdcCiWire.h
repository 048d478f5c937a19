#pragma once
// DDC/CI on the wire: the few exchanges the real-monitor backend makes on
// the I2C bus itself rather than through libddcutil, with the same rules
// against spoiled replies the library keeps for its own exchanges.
//
// - "Save current settings" (MCCS command 0Ch), for which the library has
//   no call;
// - the capabilities string, which the library would answer from its
//   memory (per display, and in a file of its cache folder) after the
//   first read: here it is read from the monitor every time it is asked.
//
// A reply can come back spoiled (a bad checksum, a wrong length, a DDC
// null message where a reply was due, a short read) or the monitor may not
// acknowledge its address for a moment: each such transport fault is
// retried here, up to the library's default number of tries for that kind
// of exchange, with the pauses DDC/CI asks for, before the caller sees a
// failure. A monitor that does not answer at all fails after those tries:
// a few seconds at most for the capabilities (see the tests).
//
// The caller holds whatever lock keeps other exchanges off the bus
// meanwhile.

#include "platform/Clock.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::ddcci {

// The monitor's DDC/CI address on the bus (6Eh/6Fh as 8-bit addresses).
inline constexpr std::uint8_t kDisplayAddress = 0x37;

// One I2C bus as these exchanges use it: a whole message written to an
// address, or a number of bytes read from it. False when the transfer
// failed (not acknowledged, or the adapter refused it).
class I2cChannel
{
public:
    virtual ~I2cChannel() = default;
    virtual bool Write(std::uint8_t address, std::span<const std::uint8_t> bytes) = 0;
    virtual bool Read(std::uint8_t address, std::span<std::uint8_t> bytes) = 0;
};

// The tries for each kind of exchange: libddcutil 1.4's defaults, which are
// also the least that is ever used.
struct Tries
{
    int writeOnly = 4;
    int writeRead = 10;
    int multiPart = 8;
};

// The waits of DDC/CI: between a request and the read of its reply (the
// monitor needs at least 40 ms), and before the next try after a failed
// exchange (longer after a null message, which says "not ready").
inline constexpr std::int64_t kReplyDelayMs = 50;
inline constexpr std::int64_t kRetryPauseMs = 50;
inline constexpr std::int64_t kNullMessagePauseMs = 100;

// A request from the host: source address 51h, the length byte (80h | the
// payload's length), the payload, and the checksum (XOR of the
// destination address 6Eh and every byte before it).
std::vector<std::uint8_t> RequestMessage(std::span<const std::uint8_t> payload);

// What a reply read from the monitor was.
enum class ReplyKind
{
    Valid,       // the payload is in *payload
    NullMessage, // 6Eh 80h BEh: "nothing to say yet"
    Spoiled,     // wrong source, length out of range or checksum wrong
};

// Checks a reply as read (source address 6Eh, the length byte, the
// payload, the checksum: XOR of 50h and every byte before it); bytes after
// the checksum are ignored.
ReplyKind ParseReply(std::span<const std::uint8_t> raw, std::vector<std::uint8_t>* payload);

// Makes the monitor store its current settings (command 0Ch): one write,
// retried when the monitor does not acknowledge it.
bool SaveCurrentSettings(I2cChannel& bus, Clock& clock, const Tries& tries, std::string* error);

// Reads the whole capabilities string (requests F3h with the offset,
// replies E3h with up to 32 bytes from it, until an empty fragment). Each
// fragment is retried on its own after a transport fault; a fragment that
// fails every try, or a reply that does not fit the request (another
// offset, another command), starts the whole read again, up to
// tries.multiPart times.
bool ReadCapabilities(I2cChannel& bus, Clock& clock, const Tries& tries, std::string* caps,
                      std::string* error);

// The kernel's I2C device /dev/i2c-<bus>, or null (with *error set) when
// it cannot be opened. Transfers go through I2C_RDWR, as libddcutil's own
// do; an adapter without plain I2C transfers gets read() and write() after
// I2C_SLAVE, or I2C_SLAVE_FORCE when a kernel driver has claimed the
// address.
std::unique_ptr<I2cChannel> OpenI2cDevice(int bus, std::string* error);

} // namespace platform::ddcci
