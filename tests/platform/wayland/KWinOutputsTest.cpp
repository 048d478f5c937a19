// KWin's outputs and their ICC profile as ZEPH reads and sets them
// (platform/KWinOutputs), against the real KWin 6 (kwin_wayland --virtual,
// headless, two virtual outputs) of each test's own, on a socket in a
// private runtime folder with a private session bus and configuration
// folder: the outputs and their colour-profile source are listed, a
// profile set is KWin's (applied and kept in kwinoutputconfig.json, where
// CHROMIVEL reads it), KWin's refusals come back with its reason, a stopped
// KWin is no hang, any client may set a profile, and a compositor without
// KWin's protocols is none. KWin's virtual outputs take no profile
// themselves (they keep telling sRGB): what KWin tells of an output that
// does, and the answers KWin gives no headless client, come from a
// stand-in server (KWinOutputsStandIn.h). A program of its own, as every
// test starts a compositor. Where KWin 6 or the protocols are missing
// (Debian 12), every test is skipped.

#include "app/shell/DesktopColorState.h"
#include "platform/ColorDirectory.h"
#include "platform/KWinOutputs.h"
#include "tests/platform/wayland/KWinOutputsStandIn.h"
#include "tests/support/CompositorProcess.h"
#include "tests/support/KWinHeadless.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestProfiles.h"

#include <gtest/gtest.h>

#ifdef QB_KWIN_OUTPUTS
#include <wayland-client.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using platform::KWinColorSource;
using platform::KWinOutcome;
using platform::KWinOutputState;

constexpr const char* kSocket = "qb-test-kwin";

// Why the tests cannot run here; empty where they can.
std::string Unavailable()
{
#ifndef QB_KWIN_OUTPUTS
    return "needs KWin 6 (Debian 13): built without KWin's output protocols";
#else
    if (std::system("command -v kwin_wayland >/dev/null 2>&1") != 0)
        return "needs KWin 6 (Debian 13): kwin_wayland is not installed";
    return std::string();
#endif
}

std::string Describe(KWinOutcome outcome)
{
    switch (outcome)
    {
    case KWinOutcome::NoCompositor:
        return "NoCompositor";
    case KWinOutcome::NoOutput:
        return "NoOutput";
    case KWinOutcome::Done:
        return "Done";
    case KWinOutcome::Failed:
        return "Failed";
    case KWinOutcome::NoAnswer:
        return "NoAnswer";
    }
    return "?";
}

// The output of that name in the list, or null.
const KWinOutputState* Named(const std::vector<KWinOutputState>& outputs, const std::string& name)
{
    const auto found = std::find_if(outputs.begin(), outputs.end(),
                                     [&](const KWinOutputState& o) { return o.name == name; });
    return found != outputs.end() ? &*found : nullptr;
}

// The colour directory and association store of a test's own, without
// colord (the system bus points nowhere): what ZEPH's association and
// restore do on Plasma 6.
class PrivateProfiles
{
public:
    PrivateProfiles()
    {
        std::string folder;
        platform::ColorDirectory(folder);
    }
    // A wide-gamut display profile installed under the name; its path.
    std::string Install(const std::string& name) const
    {
        const std::string path = platform::ResolveProfilePath(name);
        testsupport::WriteBinaryFile(path, testsupport::WideGamutProfileBytes());
        return path;
    }

private:
    testsupport::TempDir m_data;
    testsupport::ScopedEnv m_dataHome{"XDG_DATA_HOME", m_data.Path()};
    testsupport::ScopedEnv m_bus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_data.Path() + "no-bus"};
};

// KWin 6 of the test's own, the process a Wayland client of it.
class KWinOutputs : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string unavailable = Unavailable();
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
        m_kwin = std::make_unique<testsupport::KWinHeadless>(kSocket);
        if (!m_kwin->Running())
            GTEST_SKIP() << "needs KWin 6 (Debian 13): " << m_kwin->Failure();
        m_display = std::make_unique<testsupport::ScopedEnv>("WAYLAND_DISPLAY", kSocket);
    }

    // A real ICC profile (a wide-gamut display profile) in a file.
    std::string ProfileFile(const std::string& name)
    {
        const std::string path = m_kwin->Runtime() + name;
        testsupport::WriteBinaryFile(path, testsupport::WideGamutProfileBytes());
        return path;
    }

    std::vector<KWinOutputState> Read()
    {
        std::vector<KWinOutputState> outputs;
        const KWinOutcome outcome = platform::ReadKWinOutputs(outputs);
        EXPECT_EQ(Describe(outcome), "Done");
        return outputs;
    }

    // The output of that name as KWin tells it now.
    KWinOutputState Output(const std::string& name)
    {
        const std::vector<KWinOutputState> outputs = Read();
        const KWinOutputState* found = Named(outputs, name);
        if (found == nullptr)
        {
            ADD_FAILURE() << "KWin tells no output " << name;
            return KWinOutputState();
        }
        return *found;
    }

    std::unique_ptr<testsupport::KWinHeadless> m_kwin;
    std::unique_ptr<testsupport::ScopedEnv> m_display;
};

// Both virtual outputs, by their connectors' names, without a profile:
// source sRGB, no path, and KWin tells that it cannot convert to one on
// them.
TEST_F(KWinOutputs, ListsEveryOutputWithItsSource)
{
    const std::vector<KWinOutputState> outputs = Read();
    std::vector<std::string> names;
    for (const KWinOutputState& o : outputs)
    {
        SCOPED_TRACE(o.name);
        names.push_back(o.name);
        EXPECT_EQ(o.source, KWinColorSource::SRGB);
        EXPECT_EQ(o.iccProfilePath, "");
        EXPECT_FALSE(o.iccCapable);
        // Virtual outputs have no EDID.
        EXPECT_EQ(o.manufacturer + o.model + o.serial, "");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Virtual-0", "Virtual-1"}));
}

// The profile set on one output is KWin's: applied, and kept in
// kwinoutputconfig.json with the source ICC as System Settings' choice is
// (read there as CHROMIVEL reads it); the other output keeps sRGB. A
// second profile replaces the first. What KWin tells of the output
// afterwards depends on the output: a virtual one takes no profile and
// goes on telling sRGB.
TEST_F(KWinOutputs, SetsAnOutputsProfileAsSystemSettingsDoes)
{
    for (const char* name : {"wide.icc", "second.icc"})
    {
        SCOPED_TRACE(name);
        const std::string profile = ProfileFile(name);
        std::string detail;
        EXPECT_EQ(Describe(platform::SetKWinOutputProfile("Virtual-1", profile, &detail)), "Done")
            << detail;

        KWinColorSource kept = KWinColorSource::Unknown;
        std::string keptPath;
        ASSERT_TRUE(ReadKWinOutputColor(m_kwin->ConfigFile(), "Virtual-1", kept, keptPath))
            << testsupport::ReadTextFile(m_kwin->ConfigFile());
        EXPECT_EQ(kept, KWinColorSource::ICC);
        EXPECT_EQ(keptPath, profile);
        ASSERT_TRUE(ReadKWinOutputColor(m_kwin->ConfigFile(), "Virtual-0", kept, keptPath));
        EXPECT_EQ(kept, KWinColorSource::SRGB);
        EXPECT_EQ(keptPath, "");

        const KWinOutputState set = Output("Virtual-1");
        ASSERT_FALSE(set.iccCapable);
        EXPECT_EQ(set.source, KWinColorSource::SRGB);
        EXPECT_EQ(set.iccProfilePath, "");
    }
}

// ZEPH's association on Plasma 6: the display's profile becomes its
// output's as System Settings makes it, applied and kept in
// kwinoutputconfig.json; the restore at the next start keeps it there.
TEST_F(KWinOutputs, AnAssociationIsTheOutputsProfileInKWinsConfiguration)
{
    const PrivateProfiles profiles;
    const std::string installed = profiles.Install("Zeph.icc");
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile("MONITOR\\QBX1234\\Virtual-1", installed, &report));
    EXPECT_EQ(Describe(report.kwin), "Done") << report.kwinDetail;
    for (const char* when : {"associated", "restored"})
    {
        SCOPED_TRACE(when);
        KWinColorSource kept = KWinColorSource::Unknown;
        std::string keptPath;
        ASSERT_TRUE(ReadKWinOutputColor(m_kwin->ConfigFile(), "Virtual-1", kept, keptPath));
        EXPECT_EQ(kept, KWinColorSource::ICC);
        EXPECT_EQ(keptPath, installed);
        ASSERT_TRUE(ReadKWinOutputColor(m_kwin->ConfigFile(), "Virtual-0", kept, keptPath));
        EXPECT_EQ(kept, KWinColorSource::SRGB);
        platform::RestoreDisplayProfilesToColorManager();
    }
}

// An output KWin does not have: nothing is asked of KWin, nothing changes.
TEST_F(KWinOutputs, AnUnknownOutputIsNone)
{
    std::string detail;
    EXPECT_EQ(Describe(platform::SetKWinOutputProfile("DP-7", ProfileFile("wide.icc"), &detail)),
              "NoOutput");
    EXPECT_NE(detail.find("DP-7"), std::string::npos) << detail;
    for (const KWinOutputState& o : Read())
        EXPECT_EQ(o.source, KWinColorSource::SRGB) << o.name;
}

// Files that are no profile: KWin refuses them before it applies
// anything, with a reason that names the file; nothing is kept.
TEST_F(KWinOutputs, WhatKWinRefusesComesBackWithItsReason)
{
    const std::string text = m_kwin->Runtime() + "notes.icc";
    testsupport::WriteTextFile(text, "not a profile\n");
    for (const std::string& path : {text, m_kwin->Runtime() + "missing.icc"})
    {
        SCOPED_TRACE(path);
        std::string detail;
        EXPECT_EQ(Describe(platform::SetKWinOutputProfile("Virtual-1", path, &detail)), "Failed");
        EXPECT_NE(detail.find(path), std::string::npos) << detail;
        KWinColorSource kept = KWinColorSource::Unknown;
        std::string keptPath;
        if (ReadKWinOutputColor(m_kwin->ConfigFile(), "Virtual-1", kept, keptPath))
        {
            EXPECT_NE(kept, KWinColorSource::ICC);
        }
    }
}

// KWin stopped (it takes connections but answers nothing): each call
// gives up within its bound and says so; KWin going on, it answers again.
TEST_F(KWinOutputs, AStoppedKWinIsNoAnswer)
{
    const std::string profile = ProfileFile("wide.icc");
    ASSERT_EQ(::kill(m_kwin->Pid(), SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(m_kwin->Pid(), &status, WUNTRACED), m_kwin->Pid());
    ASSERT_TRUE(WIFSTOPPED(status));

    std::vector<KWinOutputState> outputs(1);
    EXPECT_EQ(Describe(platform::ReadKWinOutputs(outputs)), "NoAnswer");
    EXPECT_TRUE(outputs.empty());
    std::string detail;
    EXPECT_EQ(Describe(platform::SetKWinOutputProfile("Virtual-1", profile, &detail)), "NoAnswer");
    EXPECT_FALSE(detail.empty());

    ASSERT_EQ(::kill(m_kwin->Pid(), SIGCONT), 0);
    EXPECT_EQ(Read().size(), 2u);
}

// Calls from several threads at once, each on its connection of its own.
TEST_F(KWinOutputs, CallsFromSeveralThreadsAtOnce)
{
    const std::string profile = ProfileFile("wide.icc");
    std::vector<KWinOutcome> reads(4, KWinOutcome::NoCompositor);
    std::vector<std::size_t> counts(4, 0);
    KWinOutcome set = KWinOutcome::NoCompositor;
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < reads.size(); ++i)
            threads.emplace_back([&, i] {
                for (int n = 0; n < 5; ++n)
                {
                    std::vector<KWinOutputState> outputs;
                    reads[i] = platform::ReadKWinOutputs(outputs);
                    counts[i] = outputs.size();
                    if (reads[i] != KWinOutcome::Done)
                        return;
                }
            });
        threads.emplace_back([&] { set = platform::SetKWinOutputProfile("Virtual-0", profile); });
        for (std::thread& t : threads)
            t.join();
    }
    for (std::size_t i = 0; i < reads.size(); ++i)
    {
        EXPECT_EQ(Describe(reads[i]), "Done") << i;
        EXPECT_EQ(counts[i], 2u) << i;
    }
    EXPECT_EQ(Describe(set), "Done");
    KWinColorSource kept = KWinColorSource::Unknown;
    std::string keptPath;
    ASSERT_TRUE(ReadKWinOutputColor(m_kwin->ConfigFile(), "Virtual-0", kept, keptPath));
    EXPECT_EQ(keptPath, profile);
}

#ifdef QB_KWIN_OUTPUTS
// The interfaces KWin offers a client of no desktop entry of its own (as
// the test is): output management among them, while the interfaces KWin
// keeps for the clients a desktop entry names (X-KDE-Wayland-Interfaces)
// are not.
std::set<std::string> OfferedInterfaces()
{
    std::set<std::string> names;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return names;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
            static_cast<std::set<std::string>*>(data)->insert(interface);
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &names);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return names;
}
#endif

TEST_F(KWinOutputs, OutputManagementNeedsNoPrivilege)
{
#ifdef QB_KWIN_OUTPUTS
    const std::set<std::string> offered = OfferedInterfaces();
    EXPECT_EQ(offered.count("kde_output_management_v2"), 1u);
    EXPECT_EQ(offered.count("kde_output_device_v2"), 1u);
    EXPECT_EQ(offered.count("org_kde_kwin_fake_input"), 0u);
    EXPECT_EQ(offered.count("org_kde_kwin_keystate"), 0u);
#endif
}

// A Wayland compositor that is not KWin (weston, headless) is none to
// speak to of outputs' profiles.
TEST(KWinOutputsElsewhere, AnotherCompositorIsNone)
{
    const std::string unavailable = Unavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    testsupport::TempDir runtime;
    const testsupport::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.Path());
    testsupport::CompositorStart start;
    start.argv = {"weston", "--backend=headless-backend.so", "--socket=qb-test-weston",
                  "--width=1280", "--height=800", "--idle-time=0", "--no-config"};
    start.runtime = runtime.Path();
    start.socket = "qb-test-weston";
    start.log = runtime.File("weston.log");
    start.unset = {"WAYLAND_DISPLAY", "DISPLAY"};
    std::string failure;
    const pid_t weston = testsupport::StartCompositor(start, &failure);
    if (weston <= 0)
        GTEST_SKIP() << "no weston to test with: " << failure;
    const testsupport::ScopedEnv display("WAYLAND_DISPLAY", "qb-test-weston");
    std::vector<KWinOutputState> outputs(1);
    EXPECT_EQ(Describe(platform::ReadKWinOutputs(outputs)), "NoCompositor");
    EXPECT_TRUE(outputs.empty());
    std::string detail;
    EXPECT_EQ(Describe(platform::SetKWinOutputProfile("HEADLESS-1", "/tmp/x.icc", &detail)),
              "NoCompositor");
    EXPECT_FALSE(detail.empty());
    ::kill(weston, SIGTERM);
    ::waitpid(weston, nullptr, 0);
}

using testsupport::KWinOutputsStandIn;
using testsupport::StandInAnswer;
using testsupport::StandInOutput;

// kde_output_device_v2's values.
constexpr std::uint32_t kSourceSRGB = 0, kSourceICC = 1, kSourceEDID = 2;
constexpr std::uint32_t kCapabilityIcc = 0x40, kCapabilityBuiltInColor = 0x100;

// The stand-in on a socket of its own, the process a client of it.
class KWinStandIn : public testing::Test
{
protected:
    void SetUp() override
    {
#ifndef QB_KWIN_OUTPUTS
        GTEST_SKIP() << "needs KWin 6 (Debian 13): built without KWin's output protocols";
#endif
    }

    void Start(std::vector<StandInOutput> outputs, StandInAnswer answer,
               std::uint32_t managementVersion = 12)
    {
        m_standIn = std::make_unique<KWinOutputsStandIn>("qb-test-standin", std::move(outputs),
                                                         answer, managementVersion);
        if (!m_standIn->Running())
            ADD_FAILURE() << "the stand-in did not start on " << m_runtime.Path();
    }

    static std::vector<StandInOutput> OneOutput()
    {
        return {StandInOutput{"DP-1", "Dell Inc.", "DELL U2720Q", "7XYZ123", kSourceSRGB, "",
                              kCapabilityIcc}};
    }

    testsupport::TempDir m_runtime;
    testsupport::ScopedEnv m_runtimeDir{"XDG_RUNTIME_DIR", m_runtime.Path()};
    testsupport::ScopedEnv m_display{"WAYLAND_DISPLAY", "qb-test-standin"};
    std::unique_ptr<KWinOutputsStandIn> m_standIn;
};

// Each output's state as KWin tells it of real displays: its EDID's make,
// model and serial, each colour-profile source with its path, and whether
// it can take a profile.
TEST_F(KWinStandIn, ReadsEachOutputsStateAsKWinTellsIt)
{
    Start({StandInOutput{"DP-1", "Dell Inc.", "DELL U2720Q", "7XYZ123", kSourceICC,
                         "/home/u/.local/share/icc/dell.icc", kCapabilityIcc},
           StandInOutput{"eDP-1", "BOE", "0x0BCA", "", kSourceEDID, "",
                         kCapabilityIcc | kCapabilityBuiltInColor},
           StandInOutput{"HDMI-A-1", "", "", "", kSourceSRGB, "", 0}},
          StandInAnswer::Apply);
    std::vector<KWinOutputState> outputs;
    ASSERT_EQ(Describe(platform::ReadKWinOutputs(outputs)), "Done");
    ASSERT_EQ(outputs.size(), 3u);
    const auto expect = [](const KWinOutputState& o, const char* name, const char* make,
                           const char* model, const char* serial, KWinColorSource source,
                           const char* path, bool capable) {
        SCOPED_TRACE(name);
        EXPECT_EQ(o.name, name);
        EXPECT_EQ(o.manufacturer, make);
        EXPECT_EQ(o.model, model);
        EXPECT_EQ(o.serial, serial);
        EXPECT_EQ(o.source, source);
        EXPECT_EQ(o.iccProfilePath, path);
        EXPECT_EQ(o.iccCapable, capable);
    };
    expect(outputs[0], "DP-1", "Dell Inc.", "DELL U2720Q", "7XYZ123", KWinColorSource::ICC,
           "/home/u/.local/share/icc/dell.icc", true);
    expect(outputs[1], "eDP-1", "BOE", "0x0BCA", "", KWinColorSource::EDID, "", true);
    expect(outputs[2], "HDMI-A-1", "", "", "", KWinColorSource::SRGB, "", false);
}

// The path and the source ICC go to KWin in one configuration, on the
// output named, applied once; the output then tells them.
TEST_F(KWinStandIn, SetsThePathAndTheSourceInOneConfiguration)
{
    Start({StandInOutput{"DP-1", "", "", "", kSourceSRGB, "", kCapabilityIcc},
           StandInOutput{"DP-2", "", "", "", kSourceEDID, "", kCapabilityIcc}},
          StandInAnswer::Apply);
    std::string detail;
    EXPECT_EQ(Describe(platform::SetKWinOutputProfile("DP-2", "/icc/zeph.icc", &detail)), "Done")
        << detail;
    EXPECT_EQ(m_standIn->Requests(),
              (std::vector<std::string>{"set_icc_profile_path DP-2 /icc/zeph.icc",
                                        "set_color_profile_source DP-2 1", "apply"}));
    std::vector<KWinOutputState> outputs;
    ASSERT_EQ(Describe(platform::ReadKWinOutputs(outputs)), "Done");
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[1].source, KWinColorSource::ICC);
    EXPECT_EQ(outputs[1].iccProfilePath, "/icc/zeph.icc");
    EXPECT_EQ(outputs[0].source, KWinColorSource::SRGB);
}

// KWin's other answers to a configuration: failed with its reason, failed
// alone (before kde_output_management_v2 version 12), none at all.
TEST_F(KWinStandIn, KWinsOtherAnswers)
{
    struct Case
    {
        StandInAnswer answer;
        std::uint32_t version;
        const char* outcome;
        const char* detail; // a part of it
    };
    for (const Case& c : {Case{StandInAnswer::Fail, 12, "Failed", testsupport::kStandInReason},
                          Case{StandInAnswer::FailWithoutReason, 11, "Failed", "did not apply"},
                          Case{StandInAnswer::Never, 12, "NoAnswer", "did not answer"}})
    {
        SCOPED_TRACE(c.outcome + std::string(" ") + c.detail);
        m_standIn.reset();
        Start(OneOutput(), c.answer, c.version);
        std::string detail;
        EXPECT_EQ(Describe(platform::SetKWinOutputProfile("DP-1", "/icc/zeph.icc", &detail)),
                  c.outcome);
        EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
        std::vector<KWinOutputState> outputs;
        ASSERT_EQ(Describe(platform::ReadKWinOutputs(outputs)), "Done");
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0].source, KWinColorSource::SRGB);
    }
}

// On an output that takes a profile: the association is the output's
// profile; a profile chosen afterwards in System Settings (another client
// of the same protocol) is the newest decision and stays through the
// restores of later starts, until the next association.
TEST_F(KWinStandIn, AChoiceInSystemSettingsAfterAnAssociationStaysUntilTheNext)
{
    Start(OneOutput(), StandInAnswer::Apply);
    const PrivateProfiles profiles;
    const std::string zeph = profiles.Install("Zeph.icc");
    const std::string next = profiles.Install("Next.icc");
    const auto shown = [] {
        std::vector<KWinOutputState> outputs;
        EXPECT_EQ(Describe(platform::ReadKWinOutputs(outputs)), "Done");
        return outputs.size() == 1 && outputs[0].source == KWinColorSource::ICC
                   ? outputs[0].iccProfilePath
                   : std::string("(no profile)");
    };
    constexpr const char* kDisplay = "MONITOR\\DEL1234\\card0-DP-1";
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDisplay, zeph));
    EXPECT_EQ(shown(), zeph);

    ASSERT_EQ(Describe(platform::SetKWinOutputProfile("DP-1", "/usr/share/color/icc/chosen.icc")),
              "Done");
    const std::size_t asked = m_standIn->Requests().size();
    platform::RestoreDisplayProfilesToColorManager();
    platform::RestoreDisplayProfilesToColorManager();
    EXPECT_EQ(shown(), "/usr/share/color/icc/chosen.icc");
    EXPECT_EQ(m_standIn->Requests().size(), asked) << "the restore asked KWin to change it";

    ASSERT_TRUE(platform::AssociateDisplayProfile(kDisplay, next));
    EXPECT_EQ(shown(), next);
}

// A KWin whose output management sets no colour-profile source (before
// version 8) is asked nothing.
TEST_F(KWinStandIn, OutputManagementWithoutTheSourceIsNone)
{
    Start(OneOutput(), StandInAnswer::Apply, 7);
    std::string detail;
    EXPECT_EQ(Describe(platform::SetKWinOutputProfile("DP-1", "/icc/zeph.icc", &detail)),
              "NoCompositor");
    EXPECT_NE(detail.find("version 7"), std::string::npos) << detail;
    EXPECT_TRUE(m_standIn->Requests().empty());
}

} // namespace
