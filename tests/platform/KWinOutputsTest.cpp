// KWin's outputs where there is no KWin to ask: no Wayland display at all,
// one named that is not there, and one that takes the connection but never
// answers (a compositor that hangs). The real KWin's answers are tested in
// tests/platform/wayland/KWinOutputsTest.cpp. And the calls' stand-ins for
// the tests of their users.

#include "platform/KWinOutputs.h"

#include "tests/support/PipesAndSockets.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using platform::KWinOutcome;
using platform::KWinOutputState;
using testsupport::ScopedEnv;

namespace {

KWinOutputState OutputNamed(const std::string& name)
{
    KWinOutputState output;
    output.name = name;
    return output;
}

// A private runtime folder that also holds a listening socket of
// libwayland's default name (wayland-0), that nobody answers on.
class NoKWin : public testing::Test
{
protected:
    void SetUp() override
    {
        m_silent = testsupport::BindLocalSocket(m_runtime.File("wayland-0"));
        ASSERT_GE(m_silent, 0);
        ASSERT_EQ(::listen(m_silent, 8), 0);
    }
    void TearDown() override
    {
        if (m_silent >= 0)
            ::close(m_silent);
    }

    testsupport::TempDir m_runtime;
    ScopedEnv m_runtimeDir{"XDG_RUNTIME_DIR", m_runtime.Path()};
    ScopedEnv m_noSocket{"WAYLAND_SOCKET"};
    int m_silent = -1;
};

// Without WAYLAND_DISPLAY the session is none of a Wayland compositor's: not
// even libwayland's default socket is tried (it would not answer here).
TEST_F(NoKWin, NoWaylandDisplayIsNoCompositor)
{
    const ScopedEnv unset("WAYLAND_DISPLAY");
    std::vector<KWinOutputState> outputs{OutputNamed("DP-1")};
    EXPECT_EQ(platform::ReadKWinOutputs(outputs), KWinOutcome::NoCompositor);
    EXPECT_TRUE(outputs.empty());
    std::string detail;
    EXPECT_EQ(platform::SetKWinOutputProfile("DP-1", "/tmp/display.icc", &detail),
              KWinOutcome::NoCompositor);
    EXPECT_FALSE(detail.empty());
}

// A display named whose socket is not there.
TEST_F(NoKWin, ADisplayThatIsNotThereIsNoCompositor)
{
    const ScopedEnv named("WAYLAND_DISPLAY", "wayland-7");
    std::vector<KWinOutputState> outputs;
    EXPECT_EQ(platform::ReadKWinOutputs(outputs), KWinOutcome::NoCompositor);
    std::string detail;
    EXPECT_EQ(platform::SetKWinOutputProfile("DP-1", "/tmp/display.icc", &detail),
              KWinOutcome::NoCompositor);
#ifdef QB_KWIN_OUTPUTS
    EXPECT_NE(detail.find("wayland-7"), std::string::npos) << detail;
#endif
}

// A compositor that takes the connection and never answers: each call
// gives up after its bound, rather than hang the agent's worker.
TEST_F(NoKWin, ADisplayThatNeverAnswersIsNoAnswer)
{
#ifndef QB_KWIN_OUTPUTS
    GTEST_SKIP() << "needs KWin's output protocols (Debian 13): this build answers NoCompositor";
#endif
    const ScopedEnv named("WAYLAND_DISPLAY", "wayland-0");
    std::vector<KWinOutputState> outputs{OutputNamed("DP-1")};
    EXPECT_EQ(platform::ReadKWinOutputs(outputs), KWinOutcome::NoAnswer);
    EXPECT_TRUE(outputs.empty());
    std::string detail;
    EXPECT_EQ(platform::SetKWinOutputProfile("DP-1", "/tmp/display.icc", &detail),
              KWinOutcome::NoAnswer);
    EXPECT_NE(detail.find("did not answer"), std::string::npos) << detail;
}

// A test's stand-ins take both calls; null puts the real ones back.
TEST(KWinOutputOps, StandInsTakeBothCallsUntilRemoved)
{
    struct Calls
    {
        static KWinOutcome Read(std::vector<KWinOutputState>& outputs)
        {
            outputs = {OutputNamed("DP-1")};
            return KWinOutcome::Done;
        }
        static KWinOutcome Set(const std::string& name, const std::string& path,
                               std::string* detail)
        {
            *detail = name + " " + path;
            return KWinOutcome::Failed;
        }
    };
    const platform::KWinOutputOps standIns = {&Calls::Read, &Calls::Set};
    const ScopedEnv unset("WAYLAND_DISPLAY");
    platform::SetKWinOutputOpsForTesting(&standIns);
    std::vector<KWinOutputState> outputs;
    EXPECT_EQ(platform::ReadKWinOutputs(outputs), KWinOutcome::Done);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].name, "DP-1");
    std::string detail;
    EXPECT_EQ(platform::SetKWinOutputProfile("DP-1", "/p.icc", &detail), KWinOutcome::Failed);
    EXPECT_EQ(detail, "DP-1 /p.icc");

    platform::SetKWinOutputOpsForTesting(nullptr);
    EXPECT_EQ(platform::ReadKWinOutputs(outputs), KWinOutcome::NoCompositor);
    EXPECT_EQ(platform::SetKWinOutputProfile("DP-1", "/p.icc", &detail),
              KWinOutcome::NoCompositor);
}

} // namespace
