#pragma once
// The agent's trace log. Every class of the agent writes what it does and
// why it failed here; the user switches it on with
//     [FILEOUT]
//     FILEOUT_FLG=1
// in ZEPH_D.INI of the agent's folder. Each entry is appended to
// fprintf.txt beside it as "<minute>:<second>-<text>" in local time (the
// texts carry their own line ends). The file is opened and closed for
// every entry, so another process can read it between entries; an entry
// that cannot be written is dropped.
//
// A job that repeats while nothing changes (the look for a monitor every
// second, while none answers or while the main program holds the channel)
// writes its entries in rounds, one round per run of the job, so that the
// trace records changes and not polls:
// - a round that writes the same entries as the round before it is not
//   written again but counted;
// - once something else is written (another round, an entry outside a
//   round, or the log's end), the count comes first, as
//   "(the 4 entries above repeated 57 more times)";
// - within a round, an entry that is the same as the one before it is
//   counted the same way: "(the entry above repeated 23 more times)".
// So a failure that repeats is in the trace when it starts and when it
// ends, with the number of times it came. Copies of a log share their
// rounds, and the count still to be written is written when the last copy
// goes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CTraceLog
{
public:
    // Reads the switch from the agent's ZEPH_D.INI; the log is fprintf.txt
    // in the agent's folder.
    CTraceLog();
    // The same with other files (tests).
    CTraceLog(const std::string& debugIniPath, std::string tracePath);

    bool IsEnabled() const { return m_flag != 0; }
    const std::string& Path() const { return m_path; }

    // One entry; inside a round, kept until the round's end.
    void Write(std::string_view text) const;

    // The entries written from BeginRound to EndRound are one round (see
    // above). A round begun inside a round is part of the outer one, which
    // ends with its own EndRound.
    void BeginRound() const;
    void EndRound() const;

    // BeginRound for the object's lifetime.
    class Round
    {
    public:
        explicit Round(const CTraceLog& trace) : m_trace(trace) { m_trace.BeginRound(); }
        ~Round() { m_trace.EndRound(); }
        Round(const Round&) = delete;
        Round& operator=(const Round&) = delete;

    private:
        const CTraceLog& m_trace;
    };

private:
    class Rounds;

    std::int32_t m_flag = 0;
    std::string m_path;
    std::shared_ptr<Rounds> m_rounds;
};
