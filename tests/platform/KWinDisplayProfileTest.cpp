// The display's profile on Plasma 6, where KWin 6 holds each output's ICC
// profile itself: our association makes it the output's, the restore
// gives it back where ours is the newest decision, and a choice made in
// System Settings afterwards stays. KWin is a stand-in here (its outputs'
// state, as kde_output_device_v2 tells it, and the answer to a
// configuration); the real KWin 6 is tested in tests/platform/wayland.
// No colord: the system bus points nowhere.

#include "platform/ColorDirectory.h"
#include "platform/IniStore.h"
#include "platform/KWinOutputs.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using platform::KWinColorSource;
using platform::KWinOutcome;
using platform::KWinOutputState;

constexpr const char* kDisplay = "MONITOR\\ABC1234\\DP-1";

// KWin as its protocols show it to a client.
struct FakeKWin
{
    bool running = true;
    bool answers = true;
    std::vector<KWinOutputState> outputs;
    // What KWin answers a configuration: Done (applied), Failed.
    KWinOutcome apply = KWinOutcome::Done;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> sets;

    KWinOutputState* Output(const std::string& name)
    {
        for (KWinOutputState& output : outputs)
            if (output.name == name)
                return &output;
        return nullptr;
    }
};

FakeKWin* g_kwin = nullptr;

KWinOutcome FakeRead(std::vector<KWinOutputState>& outputs)
{
    if (!g_kwin->running)
        return KWinOutcome::NoCompositor;
    if (!g_kwin->answers)
        return KWinOutcome::NoAnswer;
    outputs = g_kwin->outputs;
    return KWinOutcome::Done;
}

KWinOutcome FakeSet(const std::string& name, const std::string& path, std::string* detail)
{
    if (!g_kwin->running)
        return KWinOutcome::NoCompositor;
    if (!g_kwin->answers)
        return KWinOutcome::NoAnswer;
    KWinOutputState* output = g_kwin->Output(name);
    if (output == nullptr)
        return KWinOutcome::NoOutput;
    g_kwin->sets.emplace_back(name, path);
    if (g_kwin->apply != KWinOutcome::Done)
    {
        if (detail)
            *detail = g_kwin->reason;
        return g_kwin->apply;
    }
    output->source = KWinColorSource::ICC;
    output->iccProfilePath = path;
    return KWinOutcome::Done;
}

const platform::KWinOutputOps kFakeOps{FakeRead, FakeSet};

class KWinDisplayProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetKWin();
        g_kwin = &m_kwin;
        platform::SetKWinOutputOpsForTesting(&kFakeOps);
        std::string folder;
        ASSERT_TRUE(platform::ColorDirectory(folder));
        for (const char* name : {"Ours.icc", "Next.icc", "Chosen.icc"})
            testsupport::WriteTextFile(Profile(name), std::string("bytes of ") + name);
    }
    void TearDown() override
    {
        platform::SetKWinOutputOpsForTesting(nullptr);
        g_kwin = nullptr;
    }

    // KWin as a session starts it: two outputs without a profile.
    void ResetKWin()
    {
        m_kwin = FakeKWin{};
        m_kwin.outputs = {{"DP-1", "", "", "", KWinColorSource::SRGB, "", true},
                          {"HDMI-A-1", "", "", "", KWinColorSource::SRGB, "", true}};
    }

    std::string Profile(const std::string& name) const { return m_dir.Path() + "data/icc/" + name; }
    std::string Stored(const std::string& key) const
    {
        return platform::IniStore(platform::DisplayProfileStorePath())
            .Read(kDisplay, key)
            .value_or("(none)");
    }
    KWinOutputState& Output() { return *m_kwin.Output("DP-1"); }
    // What System Settings does: the output's profile set by somebody else.
    void ChooseInSystemSettings(KWinColorSource source, const std::string& path)
    {
        Output().source = source;
        Output().iccProfilePath = path;
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_data{"XDG_DATA_HOME", m_dir.Path() + "data"};
    testsupport::ScopedEnv m_config{"XDG_CONFIG_HOME", m_dir.Path() + "config"};
    testsupport::ScopedEnv m_bus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_dir.Path() + "no-bus"};
    FakeKWin m_kwin;
};

TEST_F(KWinDisplayProfileTest, AnAssociationBecomesTheOutputsProfileAndTheRestoreKeepsIt)
{
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDisplay, "Ours.icc", &report));
    EXPECT_EQ(report.kwin, KWinOutcome::Done);
    EXPECT_EQ(Output().source, KWinColorSource::ICC);
    EXPECT_EQ(Output().iccProfilePath, Profile("Ours.icc"));
    // The other output is left alone.
    EXPECT_EQ(m_kwin.Output("HDMI-A-1")->source, KWinColorSource::SRGB);
    EXPECT_EQ(Stored("KWinShownThen"), "ours");
    EXPECT_EQ(Stored("KWinNewest"), "ours");

    // A restore of what the output shows already asks nothing of KWin.
    m_kwin.sets.clear();
    platform::RestoreDisplayProfilesToColorManager();
    EXPECT_TRUE(m_kwin.sets.empty());
}

TEST_F(KWinDisplayProfileTest, AChoiceInSystemSettingsAfterOursIsTheNewestUntilOurNextDecision)
{
    const struct
    {
        const char* what;
        KWinColorSource source;
        std::string path;
    } choices[] = {
        {"another profile", KWinColorSource::ICC, Profile("Chosen.icc")},
        {"the built-in profile", KWinColorSource::EDID, ""},
        {"no profile", KWinColorSource::SRGB, ""},
    };
    for (const auto& choice : choices)
    {
        SCOPED_TRACE(choice.what);
        ASSERT_TRUE(platform::AssociateDisplayProfile(kDisplay, "Ours.icc"));
        ChooseInSystemSettings(choice.source, choice.path);

        // Restores (ZEPH's start, the next login) leave the desktop's
        // choice, and record it as the newest.
        m_kwin.sets.clear();
        std::vector<platform::ColorManagerRestored> made;
        platform::RestoreDisplayProfilesToColorManager(nullptr, &made);
        platform::RestoreDisplayProfilesToColorManager(nullptr, &made);
        EXPECT_TRUE(m_kwin.sets.empty());
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(Output().source, choice.source);
        EXPECT_EQ(Stored("KWinNewest"), "kwin");

        // Our next decision is the newest again.
        ASSERT_TRUE(platform::AssociateDisplayProfile(kDisplay, "Next.icc"));
        EXPECT_EQ(Output().iccProfilePath, Profile("Next.icc"));
        EXPECT_EQ(Stored("KWinNewest"), "ours");
    }
}

TEST_F(KWinDisplayProfileTest, AnAssociationKWinDidNotTakeReachesTheOutputAtTheRestore)
{
    const struct
    {
        const char* what;
        void (*before)(FakeKWin&);
        void (*after)(FakeKWin&);
        KWinOutcome told;
    } cases[] = {
        {"KWin did not answer", [](FakeKWin& k) { k.answers = false; },
         [](FakeKWin& k) { k.answers = true; }, KWinOutcome::NoAnswer},
        {"the output was unplugged",
         [](FakeKWin& k) { k.outputs.erase(k.outputs.begin()); },
         [](FakeKWin& k) { k.outputs.insert(k.outputs.begin(), {"DP-1", "", "", "", KWinColorSource::EDID, "", true}); },
         KWinOutcome::NoOutput},
        {"KWin refused the profile",
         [](FakeKWin& k) {
             k.apply = KWinOutcome::Failed;
             k.reason = "the profile could not be loaded";
         },
         [](FakeKWin& k) { k.apply = KWinOutcome::Done; }, KWinOutcome::Failed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ResetKWin();
        c.before(m_kwin);
        platform::ColorManagerReport report;
        // The association is made all the same: the store holds it.
        ASSERT_TRUE(platform::AssociateDisplayProfile(kDisplay, "Ours.icc", &report));
        EXPECT_EQ(report.kwin, c.told);
        EXPECT_EQ(report.kwinDetail,
                  c.told == KWinOutcome::Failed ? "the profile could not be loaded" : "");
        EXPECT_EQ(platform::DefaultDisplayProfile(kDisplay), "Ours.icc");
        EXPECT_EQ(Stored("KWinShownThen"), "away");

        c.after(m_kwin);
        std::vector<platform::ColorManagerRestored> made;
        platform::RestoreDisplayProfilesToColorManager(nullptr, &made);
        EXPECT_EQ(Output().source, KWinColorSource::ICC);
        EXPECT_EQ(Output().iccProfilePath, Profile("Ours.icc"));
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].kwinOutput, "DP-1");
        EXPECT_EQ(Stored("KWinShownThen"), "ours");
    }
}

TEST_F(KWinDisplayProfileTest, AStoreWithoutARecordGivesAnOutputWithoutAProfileOursOnly)
{
    // A display list written before KWin was told (an earlier version).
    std::filesystem::create_directories(
        std::filesystem::path(platform::DisplayProfileStorePath()).parent_path());
    platform::IniStore(platform::DisplayProfileStorePath()).Write(kDisplay, "Profiles", "Ours.icc");
    ChooseInSystemSettings(KWinColorSource::ICC, Profile("Chosen.icc"));
    platform::RestoreDisplayProfilesToColorManager();
    EXPECT_EQ(Output().iccProfilePath, Profile("Chosen.icc"));
    EXPECT_EQ(Stored("KWinNewest"), "kwin");

    platform::IniStore(platform::DisplayProfileStorePath()).DeleteSection(kDisplay);
    platform::IniStore(platform::DisplayProfileStorePath()).Write(kDisplay, "Profiles", "Ours.icc");
    ChooseInSystemSettings(KWinColorSource::SRGB, "");
    platform::RestoreDisplayProfilesToColorManager();
    EXPECT_EQ(Output().source, KWinColorSource::ICC);
    EXPECT_EQ(Output().iccProfilePath, Profile("Ours.icc"));
    EXPECT_EQ(Stored("KWinNewest"), "ours");
}

TEST_F(KWinDisplayProfileTest, RemovingTheFirstProfileGivesTheOutputTheNextAndARewriteIsSetAgain)
{
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDisplay, "Next.icc"));
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDisplay, "Ours.icc"));
    ASSERT_TRUE(platform::DisassociateDisplayProfile(kDisplay, "Ours.icc"));
    EXPECT_EQ(Output().iccProfilePath, Profile("Next.icc"));
    EXPECT_EQ(Stored("KWinRecordFor"), "Next.icc");

    // New bytes under the name: KWin reads a profile when it is set.
    m_kwin.sets.clear();
    testsupport::WriteTextFile(Profile("Next.icc"), "rebuilt bytes");
    bool announced = false;
    ASSERT_TRUE(platform::AnnounceRewrittenProfile("Next.icc", &announced));
    EXPECT_TRUE(announced);
    ASSERT_EQ(m_kwin.sets.size(), 1u);
    EXPECT_EQ(m_kwin.sets[0].second, Profile("Next.icc"));
}

// An output KWin converts nothing on (a virtual one) tells sRGB whatever
// was chosen for it: the association is given to KWin all the same (it
// keeps it), the restore changes nothing there.
TEST_F(KWinDisplayProfileTest, AnOutputThatTakesNoProfileIsLeftToItsChoice)
{
    Output().iccCapable = false;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDisplay, "Ours.icc"));
    EXPECT_EQ(m_kwin.sets.size(), 1u);
    ChooseInSystemSettings(KWinColorSource::SRGB, "");
    m_kwin.sets.clear();
    platform::RestoreDisplayProfilesToColorManager();
    EXPECT_TRUE(m_kwin.sets.empty());
}

TEST_F(KWinDisplayProfileTest, ElsewhereThanKWinNothingOfItIsRecorded)
{
    m_kwin.running = false;
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDisplay, "Ours.icc", &report));
    EXPECT_EQ(report.kwin, KWinOutcome::NoCompositor);
    EXPECT_EQ(Stored("KWinRecordFor"), "(none)");
}

} // namespace
