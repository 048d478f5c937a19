// The agent's waits for colord's worker: the outcome when the work has run,
// none (at once) when the agent ends meanwhile, and nothing run after the
// end; the event loop serves timers while it waits.

#include "tests/agent/AgentTestApplication.h"
#include "agent/ColorManagerCalls.h"
#include "platform/ColorManagerClient.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(ColorManagerCalls, TheWaitRunsTheEventLoopAndGivesUpWhenTheAgentEnds)
{
    testsupport::EnsureAgentApplication();
    auto calls = std::make_shared<CColorManagerCalls>();

    // The work runs on the worker while timers fire here.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    auto ran = std::make_shared<std::atomic<int>>(0);
    EXPECT_TRUE(calls->Run([ran] {
        Sleep(300);
        ++*ran;
    }));
    EXPECT_EQ(*ran, 1);
    EXPECT_GT(ticks, 0);

    // The agent ends while a call is under way (one that lasts until the
    // test lets it end): the wait gives up without it, and the work, which
    // holds only copies, finishes on its own later.
    auto release = std::make_shared<std::atomic<bool>>(false);
    QTimer::singleShot(100, [calls] { calls->End(); });
    EXPECT_FALSE(calls->Run([ran, release] {
        while (!*release)
            Sleep(10);
        ++*ran;
    }));
    EXPECT_EQ(*ran, 1) << "the wait outlasted the end";

    // After the end nothing more is handed to colord.
    EXPECT_FALSE(calls->Run([ran] { *ran += 10; }));
    EXPECT_TRUE(calls->IsEnded());
    *release = true;
    ASSERT_TRUE(platform::WaitForColorManagerWork(20000));
    EXPECT_EQ(*ran, 2) << "the call under way finished, the later one never ran";
}

// The ops keep their meaning on the worker: results, the installed path
// and the note come back; a wait given up fails the operation.
TEST(ColorManagerCalls, OpsOnTheWorkerGiveTheirResultsBack)
{
    testsupport::EnsureAgentApplication();
    auto calls = std::make_shared<CColorManagerCalls>();
    DisplayProfileOps fake;
    const std::thread::id here = std::this_thread::get_id();
    auto elsewhere = std::make_shared<std::atomic<int>>(0);
    fake.install = [here, elsewhere](const std::string& source, std::string* installed) {
        *elsewhere += std::this_thread::get_id() != here;
        *installed = "/icc/" + source;
        return true;
    };
    fake.associate = [here, elsewhere](const std::string& device, const std::string& profile,
                                       std::string& note) {
        *elsewhere += std::this_thread::get_id() != here;
        note = "said " + device + " " + profile;
        return profile != "refused";
    };
    fake.disassociate = [](const std::string&, const std::string& profile) {
        return profile == "old";
    };
    fake.isDefault = [here, elsewhere](const std::string&, const std::string& profile) {
        *elsewhere += std::this_thread::get_id() != here;
        return profile == "first";
    };
    const DisplayProfileOps ops = OnColorManagerWorker(fake, calls);
    EXPECT_FALSE(ops.isAssociated) << "a missing function stays missing";

    std::string installed;
    EXPECT_TRUE(ops.install("a.icm", &installed));
    EXPECT_EQ(installed, "/icc/a.icm");
    std::string note;
    EXPECT_TRUE(ops.associate("D", "p", note));
    EXPECT_EQ(note, "said D p");
    EXPECT_FALSE(ops.associate("D", "refused", note));
    EXPECT_TRUE(ops.disassociate("D", "old"));
    EXPECT_FALSE(ops.disassociate("D", "other"));
    ASSERT_TRUE(ops.isDefault) << "the default check goes to the worker too";
    EXPECT_TRUE(ops.isDefault("D", "first"));
    EXPECT_FALSE(ops.isDefault("D", "second"));
    EXPECT_EQ(*elsewhere, 5) << "every call ran on the worker";

    calls->End();
    installed.clear();
    EXPECT_FALSE(ops.install("b.icm", &installed));
    EXPECT_TRUE(installed.empty());
    EXPECT_FALSE(ops.associate("D", "p", note));
    EXPECT_FALSE(note.empty()) << "the trace says why";
}

} // namespace
