#include "agent/TraceLog.h"

#include "agent/AgentSettings.h"
#include "platform/Numbers.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

void Append(const std::string& path, std::string_view text)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr)
        return;
    std::string entry = platform::FormatInt(local.tm_min);
    entry += ':';
    entry += platform::FormatInt(local.tm_sec);
    entry += '-';
    entry += text;

    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr)
        return;
    std::fwrite(entry.data(), 1, entry.size(), file);
    std::fclose(file);
}

std::string RepeatedNote(std::size_t entries, long long times)
{
    const std::string what =
        entries == 1 ? std::string("the entry")
                     : "the " + platform::FormatInt(static_cast<long long>(entries)) + " entries";
    return "(" + what + " above repeated " + platform::FormatInt(times) + " more " +
           (times == 1 ? "time" : "times") + ")\n";
}

} // namespace

// The rounds of the log and its copies: the round being written, the last
// one written and how often it has come again since.
class CTraceLog::Rounds
{
public:
    explicit Rounds(std::string path) : m_path(std::move(path)) {}

    ~Rounds()
    {
        std::lock_guard lock(m_mutex);
        WriteCount();
    }

    void Begin()
    {
        std::lock_guard lock(m_mutex);
        if (m_depth++ == 0)
            m_round.clear();
    }

    void Write(std::string_view text)
    {
        std::lock_guard lock(m_mutex);
        if (m_depth > 0)
        {
            m_round.emplace_back(text);
            return;
        }
        WriteCount();
        m_last.clear();
        Append(m_path, text);
    }

    void End()
    {
        std::lock_guard lock(m_mutex);
        if (m_depth == 0 || --m_depth > 0)
            return;
        if (m_round.empty())
            return;
        if (m_round == m_last)
        {
            ++m_repeats;
            return;
        }
        WriteCount();
        m_last = std::move(m_round);
        m_round.clear();
        // A run of the same entry: the first, then its count.
        m_written = 0;
        std::size_t at = 0;
        while (at < m_last.size())
        {
            std::size_t end = at + 1;
            while (end < m_last.size() && m_last[end] == m_last[at])
                ++end;
            Append(m_path, m_last[at]);
            ++m_written;
            if (end - at > 1)
            {
                Append(m_path, RepeatedNote(1, static_cast<long long>(end - at - 1)));
                ++m_written;
            }
            at = end;
        }
    }

private:
    // The count of the last round's repeats, where there is one to write.
    void WriteCount()
    {
        if (m_repeats == 0)
            return;
        Append(m_path, RepeatedNote(m_written, m_repeats));
        m_repeats = 0;
    }

    std::mutex m_mutex;
    const std::string m_path;
    // Rounds begun and not ended: a round begun inside another (a job run
    // from within another's) is part of the outer one.
    int m_depth = 0;
    std::vector<std::string> m_round;
    // The last round written, the entries it took in the file, and how
    // often it has come again since.
    std::vector<std::string> m_last;
    std::size_t m_written = 0;
    long long m_repeats = 0;
};

CTraceLog::CTraceLog() : CTraceLog(AgentDebugIniPath(), TraceFilePath()) {}

CTraceLog::CTraceLog(const std::string& debugIniPath, std::string tracePath)
    : m_flag(ReadIniInt(debugIniPath, "FILEOUT", "FILEOUT_FLG", 0)), m_path(std::move(tracePath))
{
    if (m_flag != 0)
        m_rounds = std::make_shared<Rounds>(m_path);
}

void CTraceLog::Write(std::string_view text) const
{
    if (m_rounds)
        m_rounds->Write(text);
}

void CTraceLog::BeginRound() const
{
    if (m_rounds)
        m_rounds->Begin();
}

void CTraceLog::EndRound() const
{
    if (m_rounds)
        m_rounds->End();
}
