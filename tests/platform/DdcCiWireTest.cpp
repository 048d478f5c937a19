// DDC/CI on the wire (save current settings, the capabilities string) and
// the pacing of re-detections, over a scripted monitor and a virtual clock.

#include "platform/ddc/DdcCiWire.h"
#include "platform/Clock.h"
#include "platform/ddc/DdcRedetect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace platform;
using namespace platform::ddcci;

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the scripted monitor does to one exchange (counted by requests
// written, from 0).
enum class Fault
{
    None,
    NakWrite,    // the request is not acknowledged
    NakRead,     // the reply read is not acknowledged
    BadChecksum, // one bit of the checksum flipped
    NullMessage, // 6Eh 80h BEh instead of the reply
    Truncated,   // the reply stops short: the bus reads FFh from there
    WrongOffset, // a valid reply for the next fragment
    Garbage,     // all FFh, as an idle bus reads
};

class ScriptedMonitor final : public I2cChannel
{
public:
    explicit ScriptedMonitor(std::string caps) : m_caps(std::move(caps)) {}

    bool Write(std::uint8_t address, std::span<const std::uint8_t> bytes) override
    {
        EXPECT_EQ(address, kDisplayAddress);
        m_fault = FaultAt(static_cast<int>(written.size()));
        written.emplace_back(bytes.begin(), bytes.end());
        return m_fault != Fault::NakWrite;
    }

    bool Read(std::uint8_t address, std::span<std::uint8_t> out) override
    {
        EXPECT_EQ(address, kDisplayAddress);
        ++reads;
        if (m_fault == Fault::NakRead)
            return false;
        std::fill(out.begin(), out.end(), 0xFF);
        if (m_fault == Fault::Garbage)
            return true;
        Bytes raw;
        if (m_fault == Fault::NullMessage)
            raw = {0x6E, 0x80, 0xBE};
        else
            raw = CapabilitiesReply();
        if (m_fault == Fault::BadChecksum)
            raw.back() ^= 0x04;
        if (m_fault == Fault::Truncated)
            raw.resize(raw.size() - 2);
        std::copy_n(raw.begin(), std::min(raw.size(), out.size()), out.begin());
        return true;
    }

    std::map<int, Fault> faults; // by exchange number
    Fault otherwise = Fault::None;
    std::vector<Bytes> written;
    int reads = 0;

private:
    Fault FaultAt(int exchange) const
    {
        const auto it = faults.find(exchange);
        return it != faults.end() ? it->second : otherwise;
    }

    // E3h, the offset asked for, up to 32 bytes of the string from there.
    Bytes CapabilitiesReply() const
    {
        const Bytes& request = written.back();
        EXPECT_EQ(request.size(), 6u);
        EXPECT_EQ(request[2], 0xF3);
        std::size_t offset = static_cast<std::size_t>(request[3] << 8 | request[4]);
        if (m_fault == Fault::WrongOffset)
            offset += 32;
        const std::string part = offset < m_caps.size() ? m_caps.substr(offset, 32) : "";
        Bytes raw = {0x6E, static_cast<std::uint8_t>(0x80 | (part.size() + 3)), 0xE3,
                     static_cast<std::uint8_t>(offset >> 8),
                     static_cast<std::uint8_t>(offset & 0xFF)};
        raw.insert(raw.end(), part.begin(), part.end());
        std::uint8_t sum = 0x50;
        for (const std::uint8_t b : raw)
            sum ^= b;
        raw.push_back(sum);
        return raw;
    }

    std::string m_caps;
    Fault m_fault = Fault::None;
};

// A capabilities string like the stock simulated monitor's: 171 bytes, five
// fragments of 32 and one of 11.
const std::string kCaps =
    "(prot(monitor)type(lcd)model(QBX1234)cmds(01 02 03 0C E3 F3)vcp(02 04 05 08 10 12 14(05 "
    "06 08 0B) 16 18 1A 52 60(01 03 0F) AC AE B2 B6 C6 C8 C9 D6(01 04) DF)mccs_ver(2.1))";

TEST(DdcCiWireTest, RequestsCarryTheHostAddressLengthAndChecksum)
{
    // The worked examples of DDC/CI: "Get VCP Feature" for the luminance
    // and "Save Current Settings".
    EXPECT_EQ(RequestMessage(Bytes{0x01, 0x10}), (Bytes{0x51, 0x82, 0x01, 0x10, 0xAC}));
    EXPECT_EQ(RequestMessage(Bytes{0x0C}), (Bytes{0x51, 0x81, 0x0C, 0xB2}));
    EXPECT_EQ(RequestMessage(Bytes{0xF3, 0x00, 0x20}), (Bytes{0x51, 0x83, 0xF3, 0x00, 0x20, 0x6F}));
}

TEST(DdcCiWireTest, RepliesAreCheckedBeforeUse)
{
    // The reply to "Get VCP Feature" 10h: no error, set parameter, maximum
    // 100, current 50.
    const Bytes vcpReply = {0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0x00};
    Bytes valid = vcpReply;
    std::uint8_t sum = 0x50;
    for (std::size_t i = 0; i + 1 < valid.size(); ++i)
        sum ^= valid[i];
    valid.back() = sum;
    Bytes trailing = valid;
    trailing.insert(trailing.end(), {0xFF, 0xFF, 0x00});
    Bytes badSum = valid;
    badSum.back() ^= 1;
    Bytes fromHost = valid;
    fromHost[0] = 0x51;
    Bytes noFlag = valid;
    noFlag[1] = 0x08;
    Bytes tooLong = valid;
    tooLong[1] = 0x80 | 36;

    struct Case
    {
        const char* name;
        Bytes raw;
        ReplyKind kind;
    };
    const Case cases[] = {
        {"valid", valid, ReplyKind::Valid},
        {"valid, bytes after the checksum", trailing, ReplyKind::Valid},
        {"null message", {0x6E, 0x80, 0xBE, 0xFF}, ReplyKind::NullMessage},
        {"null message, bad checksum", {0x6E, 0x80, 0xBF}, ReplyKind::Spoiled},
        {"checksum wrong", badSum, ReplyKind::Spoiled},
        {"not from the display", fromHost, ReplyKind::Spoiled},
        {"no length flag", noFlag, ReplyKind::Spoiled},
        {"longer than DDC/CI allows", tooLong, ReplyKind::Spoiled},
        {"shorter than its length", Bytes(valid.begin(), valid.end() - 2), ReplyKind::Spoiled},
        {"idle bus", Bytes(11, 0xFF), ReplyKind::Spoiled},
        {"nothing", {}, ReplyKind::Spoiled},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes payload = {0xAA};
        EXPECT_EQ(ParseReply(c.raw, &payload), c.kind);
        if (c.kind == ReplyKind::Valid)
            EXPECT_EQ(payload, Bytes(valid.begin() + 2, valid.begin() + 10));
        else
            EXPECT_EQ(payload, Bytes{0xAA}) << "untouched";
    }
}

TEST(DdcCiWireTest, CapabilitiesAreReadFragmentByFragment)
{
    for (const std::string& caps : {kCaps, std::string(64, 'x'), std::string("(vcp(10))")})
    {
        SCOPED_TRACE(caps.size());
        ScriptedMonitor monitor(caps);
        VirtualClock clock;
        std::string text;
        std::string error;
        ASSERT_TRUE(ReadCapabilities(monitor, clock, Tries{}, &text, &error)) << error;
        EXPECT_EQ(text, caps);
        // One request per fragment of 32 and the empty one that ends it,
        // each asking from where the last left off.
        const std::size_t fragments = (caps.size() + 31) / 32 + 1;
        ASSERT_EQ(monitor.written.size(), fragments);
        for (std::size_t i = 0; i < fragments; ++i)
        {
            const std::uint16_t offset = static_cast<std::uint16_t>(std::min(caps.size(), i * 32));
            EXPECT_EQ(monitor.written[i],
                      RequestMessage(Bytes{0xF3, static_cast<std::uint8_t>(offset >> 8),
                                           static_cast<std::uint8_t>(offset & 0xFF)}));
        }
        // The monitor gets its 50 ms before every read.
        EXPECT_GE(clock.TotalSleptMs(), static_cast<std::int64_t>(fragments) * kReplyDelayMs);
    }
}

TEST(DdcCiWireTest, ANulEndsTheString)
{
    ScriptedMonitor monitor(std::string("(vcp(10))") + '\0' + "junk");
    VirtualClock clock;
    std::string text;
    std::string error;
    ASSERT_TRUE(ReadCapabilities(monitor, clock, Tries{}, &text, &error)) << error;
    EXPECT_EQ(text, "(vcp(10))");
}

// A string that has not ended by 64 KiB, where the 16-bit offset runs out:
// every offset is asked once and the read ends there, not over again from
// offset 0 (which the wrapped offset would ask for).
TEST(DdcCiWireTest, ACapabilitiesStringWithoutEndStopsAtTheLimit)
{
    for (const std::size_t size : {std::size_t{64 * 1024}, std::size_t{64 * 1024 + 100},
                                   std::size_t{200 * 1024}})
    {
        SCOPED_TRACE(size);
        ScriptedMonitor monitor(std::string(size, 'x'));
        VirtualClock clock;
        std::string text = "untouched";
        std::string error;
        EXPECT_FALSE(ReadCapabilities(monitor, clock, Tries{}, &text, &error));
        EXPECT_EQ(text, "untouched");
        EXPECT_NE(error.find("no end"), std::string::npos) << error;
        ASSERT_EQ(monitor.written.size(), 64u * 1024 / 32);
        for (std::size_t i = 0; i < monitor.written.size(); ++i)
        {
            const std::size_t offset = i * 32;
            ASSERT_EQ(monitor.written[i],
                      RequestMessage(Bytes{0xF3, static_cast<std::uint8_t>(offset >> 8),
                                           static_cast<std::uint8_t>(offset & 0xFF)}))
                << "request " << i;
        }
    }
}

// Each transport fault costs one more exchange, not the read.
TEST(DdcCiWireTest, TransportFaultsAreRetried)
{
    struct Case
    {
        const char* name;
        std::map<int, Fault> faults;
        std::size_t exchanges;
    };
    const std::size_t clean = (kCaps.size() + 31) / 32 + 1;
    const Case cases[] = {
        {"bad checksum on the first reply", {{0, Fault::BadChecksum}}, clean + 1},
        {"null message on the first reply", {{0, Fault::NullMessage}}, clean + 1},
        {"write not acknowledged", {{0, Fault::NakWrite}}, clean + 1},
        {"read not acknowledged", {{2, Fault::NakRead}}, clean + 1},
        {"reply cut short", {{3, Fault::Truncated}}, clean + 1},
        {"idle bus", {{4, Fault::Garbage}}, clean + 1},
        {"nine faults in a row on one fragment",
         {{1, Fault::BadChecksum},
          {2, Fault::NullMessage},
          {3, Fault::NakWrite},
          {4, Fault::BadChecksum},
          {5, Fault::Garbage},
          {6, Fault::NakRead},
          {7, Fault::BadChecksum},
          {8, Fault::Truncated},
          {9, Fault::NullMessage}},
         clean + 9},
        // A reply for another offset starts the whole read again.
        {"reply out of step", {{2, Fault::WrongOffset}}, clean + 3},
        {"ten faults on the second fragment",
         {{1, Fault::BadChecksum},
          {2, Fault::BadChecksum},
          {3, Fault::BadChecksum},
          {4, Fault::BadChecksum},
          {5, Fault::BadChecksum},
          {6, Fault::BadChecksum},
          {7, Fault::BadChecksum},
          {8, Fault::BadChecksum},
          {9, Fault::BadChecksum},
          {10, Fault::BadChecksum}},
         clean + 11},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedMonitor monitor(kCaps);
        monitor.faults = c.faults;
        VirtualClock clock;
        std::string text;
        std::string error;
        ASSERT_TRUE(ReadCapabilities(monitor, clock, Tries{}, &text, &error)) << error;
        EXPECT_EQ(text, kCaps);
        EXPECT_EQ(monitor.written.size(), c.exchanges);
    }
}

TEST(DdcCiWireTest, ANullMessageGetsALongerPause)
{
    ScriptedMonitor monitor(kCaps);
    monitor.faults = {{0, Fault::NullMessage}};
    VirtualClock clock;
    std::string text;
    std::string error;
    ASSERT_TRUE(ReadCapabilities(monitor, clock, Tries{}, &text, &error));
    const std::vector<std::int64_t> sleeps = clock.Sleeps();
    ASSERT_GE(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[0], kReplyDelayMs);
    EXPECT_EQ(sleeps[1], kNullMessagePauseMs);
}

// One reply in five spoiled, in every way a cable spoils one: the reads
// still all succeed, as the library's own do.
TEST(DdcCiWireTest, OneReplyInFiveSpoiledStillReads)
{
    std::mt19937 random(51);
    const Fault kinds[] = {Fault::BadChecksum, Fault::NullMessage, Fault::NakWrite,
                           Fault::NakRead,     Fault::Truncated,   Fault::Garbage};
    for (int run = 0; run < 200; ++run)
    {
        ScriptedMonitor monitor(kCaps);
        for (int i = 0; i < 200; ++i)
        {
            if (random() % 5 == 0)
                monitor.faults[i] = kinds[random() % std::size(kinds)];
        }
        VirtualClock clock;
        std::string text;
        std::string error;
        ASSERT_TRUE(ReadCapabilities(monitor, clock, Tries{}, &text, &error))
            << "run " << run << ": " << error;
        EXPECT_EQ(text, kCaps);
    }
}

// A monitor that does not answer fails after one exchange's tries, not
// after every try of every fragment: a few seconds of waiting at most.
TEST(DdcCiWireTest, AMonitorThatDoesNotAnswerFailsWithinBounds)
{
    struct Case
    {
        const char* name;
        Fault fault;
        const char* why;
    };
    const Case cases[] = {
        {"no acknowledge", Fault::NakWrite, "no answer at offset 0"},
        {"null messages only", Fault::NullMessage, "only null messages at offset 0"},
        {"idle bus", Fault::Garbage, "spoiled replies at offset 0"},
    };
    const Tries tries;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedMonitor monitor(kCaps);
        monitor.otherwise = c.fault;
        VirtualClock clock;
        std::string text = "unchanged";
        std::string error;
        EXPECT_FALSE(ReadCapabilities(monitor, clock, tries, &text, &error));
        EXPECT_EQ(text, "unchanged");
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(monitor.written.size(), static_cast<std::size_t>(tries.writeRead));
        EXPECT_LE(clock.TotalSleptMs(), 2000);
    }

    // A monitor that falls silent in the middle of the string: every try
    // of the whole read, still bounded.
    ScriptedMonitor monitor(kCaps);
    monitor.otherwise = Fault::NakWrite;
    for (int i = 0; i < 1000; i += tries.writeRead + 1)
        monitor.faults[i] = Fault::None;
    VirtualClock clock;
    std::string text;
    std::string error;
    EXPECT_FALSE(ReadCapabilities(monitor, clock, tries, &text, &error));
    EXPECT_EQ(monitor.written.size(), static_cast<std::size_t>(tries.multiPart) *
                                          static_cast<std::size_t>(tries.writeRead + 1));
    EXPECT_LE(clock.TotalSleptMs(), 10000);
}

TEST(DdcCiWireTest, SaveCurrentSettingsIsOneWriteRetriedWhenNotAcknowledged)
{
    struct Case
    {
        int naks;
        bool saved;
        std::size_t writes;
    };
    const Case cases[] = {{0, true, 1}, {3, true, 4}, {4, false, 4}, {100, false, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.naks);
        ScriptedMonitor monitor(kCaps);
        for (int i = 0; i < c.naks; ++i)
            monitor.faults[i] = Fault::NakWrite;
        VirtualClock clock;
        std::string error;
        EXPECT_EQ(SaveCurrentSettings(monitor, clock, Tries{}, &error), c.saved);
        ASSERT_EQ(monitor.written.size(), c.writes);
        for (const Bytes& w : monitor.written)
            EXPECT_EQ(w, (Bytes{0x51, 0x81, 0x0C, 0xB2}));
        EXPECT_EQ(monitor.reads, 0) << "the command has no reply";
        EXPECT_EQ(error.empty(), c.saved);
    }
}

// The library's list as a script: which loads see an answering display.
class FakeDirectory final : public DisplayDirectory
{
public:
    explicit FakeDirectory(VirtualClock& clock) : m_clock(clock) {}

    bool Load(std::string* error) override
    {
        ++loads;
        if (failLoad)
            *error = "listing displays: no";
        return !failLoad;
    }
    bool AnyAnswering() const override { return answering; }
    std::string ConnectorState() const override { return connectors; }
    bool AnyStale() const override { return stale; }
    void Redetect() override
    {
        ++redetections;
        m_clock.Advance(detectionMs);
        answering = answersAfterDetection;
        stale = staleAfterDetection;
    }

    bool answering = false;
    bool answersAfterDetection = false;
    std::string connectors = "card0-DP-1 connected QBX1234";
    bool stale = false;
    bool staleAfterDetection = false;
    bool failLoad = false;
    std::int64_t detectionMs = 0;
    int loads = 0;
    int redetections = 0;

private:
    VirtualClock& m_clock;
};

TEST(DdcRedetectTest, AnAnsweringDisplayIsNeverDetectedAgain)
{
    VirtualClock clock;
    RedetectGate gate(clock);
    FakeDirectory directory(clock);
    directory.answering = true;
    std::string error;
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(gate.Refresh(directory, &error));
        clock.Advance(5000);
    }
    EXPECT_EQ(directory.redetections, 0);
    EXPECT_EQ(directory.loads, 5);
}

// Looks every 250 ms for `ms`, as a program keeps looking for a monitor:
// the times of the detections.
std::vector<std::int64_t> LookFor(std::int64_t ms, VirtualClock& clock, RedetectGate& gate,
                                  FakeDirectory& directory)
{
    std::vector<std::int64_t> detections;
    std::string error;
    for (const std::int64_t end = clock.NowMs() + ms; clock.NowMs() < end; clock.Advance(250))
    {
        const int before = directory.redetections;
        EXPECT_TRUE(gate.Refresh(directory, &error));
        if (directory.redetections != before)
            detections.push_back(clock.NowMs());
    }
    return detections;
}

// A display that never answers (a laptop's panel, a monitor with DDC/CI
// switched off): detected again at once after the library's own detection,
// then after pauses of 1, 2, 4 ... s up to a minute; a dozen detections at
// most in the nine minutes after the first. Once it answers (switched on
// later), within a minute, that is the end of it.
TEST(DdcRedetectTest, ADisplayThatNeverAnswersIsLookedForLessOftenUpToOnceAMinute)
{
    VirtualClock clock;
    RedetectGate gate(clock);
    FakeDirectory directory(clock);
    directory.detectionMs = 300;
    std::string error;
    EXPECT_TRUE(gate.Refresh(directory, &error));
    EXPECT_EQ(directory.redetections, 1) << "the first look looks again at once";
    EXPECT_EQ(directory.loads, 2) << "the list is loaded again after the detection";
    const std::int64_t first = clock.NowMs();

    const std::vector<std::int64_t> detections = LookFor(600000, clock, gate, directory);
    ASSERT_GE(detections.size(), 7u);
    std::int64_t last = first;
    std::int64_t expected = RedetectGate::kFirstPauseMs;
    for (const std::int64_t at : detections)
    {
        SCOPED_TRACE(at);
        // Counted from the end of the detection before; a look every 250 ms
        // makes the detection up to 250 ms after its pause is up.
        EXPECT_GE(at - last - directory.detectionMs, expected);
        EXPECT_LE(at - last - directory.detectionMs, expected + 250);
        expected = std::min(expected * 2, RedetectGate::kLongestPauseMs);
        last = at;
    }
    EXPECT_EQ(gate.PauseMs(), RedetectGate::kLongestPauseMs);
    const auto afterAMinute = std::count_if(detections.begin(), detections.end(),
                                            [&](std::int64_t at) { return at > first + 60000; });
    EXPECT_LE(afterAMinute, 12);
    EXPECT_GE(afterAMinute, 8);

    // Switched on now: found at the next detection, within the minute.
    directory.answersAfterDetection = true;
    const int before = directory.redetections;
    LookFor(61000, clock, gate, directory);
    EXPECT_EQ(directory.redetections, before + 1);
    EXPECT_TRUE(LookFor(600000, clock, gate, directory).empty());
    EXPECT_EQ(gate.PauseMs(), RedetectGate::kFirstPauseMs);
}

// A caller's request (the monitor wizard opened, the channel changed hands)
// is looked at at the next look, however long the pause has grown, and the
// pauses start again from the first; while a display answers there is
// nothing to look for.
TEST(DdcRedetectTest, ARequestIsLookedAtAtOnce)
{
    VirtualClock clock;
    RedetectGate gate(clock);
    FakeDirectory directory(clock);
    std::string error;
    LookFor(600000, clock, gate, directory);
    ASSERT_EQ(gate.PauseMs(), RedetectGate::kLongestPauseMs);
    EXPECT_TRUE(gate.Refresh(directory, &error));
    const int before = directory.redetections;
    EXPECT_TRUE(gate.Refresh(directory, &error));
    EXPECT_EQ(directory.redetections, before) << "paced";
    gate.Request();
    EXPECT_TRUE(gate.Refresh(directory, &error));
    EXPECT_EQ(directory.redetections, before + 1);
    EXPECT_EQ(gate.PauseMs(), RedetectGate::kFirstPauseMs);
    EXPECT_TRUE(gate.Refresh(directory, &error));
    EXPECT_EQ(directory.redetections, before + 1) << "one request, one detection";
    clock.Advance(RedetectGate::kFirstPauseMs);
    EXPECT_TRUE(gate.Refresh(directory, &error));
    EXPECT_EQ(directory.redetections, before + 2);

    directory.answering = directory.answersAfterDetection = true;
    gate.Request();
    EXPECT_TRUE(gate.Refresh(directory, &error));
    EXPECT_EQ(directory.redetections, before + 2);
    directory.answering = directory.answersAfterDetection = false;
    clock.Advance(RedetectGate::kFirstPauseMs - 1);
    EXPECT_TRUE(gate.Refresh(directory, &error));
    EXPECT_EQ(directory.redetections, before + 2) << "the request was for the answering list";
}

// A monitor plugged in, unplugged or swapped: the connectors' change is
// detected at the next look, once, even right after a detection, whether a
// display answers or none has for long (then the pauses start again from
// the first: a monitor that needs a moment before it answers is found
// within seconds).
TEST(DdcRedetectTest, AConnectorChangeIsDetectedAtTheNextLook)
{
    for (const bool answering : {true, false})
    {
        SCOPED_TRACE(answering ? "a display answers" : "none answers");
        VirtualClock clock;
        RedetectGate gate(clock);
        FakeDirectory directory(clock);
        directory.answering = directory.answersAfterDetection = answering;
        std::string error;
        EXPECT_TRUE(gate.Refresh(directory, &error));
        EXPECT_EQ(directory.redetections, answering ? 0 : 1)
            << "the library's own detection saw these connectors";
        LookFor(600000, clock, gate, directory);

        for (const char* state : {"card0-DP-1 disconnected", "card0-DP-1 connected QBX5678",
                                  "card0-DP-1 connected QBX5678\ncard0-DP-2 connected QBX1234"})
        {
            SCOPED_TRACE(state);
            const int before = directory.redetections;
            directory.connectors = state;
            EXPECT_TRUE(gate.Refresh(directory, &error));
            EXPECT_EQ(directory.redetections, before + 1);
            EXPECT_EQ(gate.PauseMs(), RedetectGate::kFirstPauseMs);
            for (int i = 0; i < 5; ++i)
            {
                clock.Advance(100);
                EXPECT_TRUE(gate.Refresh(directory, &error));
            }
            EXPECT_EQ(directory.redetections, before + 1) << "the same connectors again";
        }

        // Swapped back 100 ms after a detection: made at once.
        directory.connectors = "card0-DP-1 connected QBX1234";
        EXPECT_TRUE(gate.Refresh(directory, &error));
        const int swapped = directory.redetections;
        clock.Advance(100);
        directory.connectors = "card0-DP-1 connected QBX9999";
        EXPECT_TRUE(gate.Refresh(directory, &error));
        EXPECT_EQ(directory.redetections, swapped + 1);
    }
}

// The library's EDID of a display is not its connector's (the swap fell
// before the first look): detected again once; a display the library still
// sees otherwise after that costs no detection a second.
TEST(DdcRedetectTest, AStaleDisplayIsDetectedAgainOnce)
{
    for (const bool fixed : {true, false})
    {
        SCOPED_TRACE(fixed ? "the detection finds the new monitor" : "it stays stale");
        VirtualClock clock;
        RedetectGate gate(clock);
        FakeDirectory directory(clock);
        directory.answering = directory.answersAfterDetection = true;
        directory.stale = true;
        directory.staleAfterDetection = !fixed;
        std::string error;
        for (int i = 0; i < 10; ++i)
        {
            EXPECT_TRUE(gate.Refresh(directory, &error));
            clock.Advance(1500);
        }
        EXPECT_EQ(directory.redetections, 1);
    }
}

TEST(DdcRedetectTest, AListThatCannotBeHadIsAFailure)
{
    VirtualClock clock;
    RedetectGate gate(clock);
    FakeDirectory directory(clock);
    directory.failLoad = true;
    std::string error;
    EXPECT_FALSE(gate.Refresh(directory, &error));
    EXPECT_EQ(error, "listing displays: no");
    EXPECT_EQ(directory.redetections, 0);
}

} // namespace
