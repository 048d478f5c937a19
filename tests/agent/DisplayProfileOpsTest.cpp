/*
 * Tests ReplaceDisplayProfile and TracePreviousProfile, first against a recording fake of
 * DisplayProfileOps and then against DisplayProfileOps::Platform() working in a temporary
 * directory. The fixture gives its CTraceLog a debug.ini it writes itself, so each test can search
 * trace.txt for the lines the functions write. The fake turns every operation into one string in
 * call order, so a test checks the exact install, associate and disassociate sequence with a
 * single comparison. The platform tests point XDG_DATA_HOME and XDG_CONFIG_HOME into the temporary
 * directory, so installed copies and association lists land there, and one test also points the
 * system bus at a socket that does not exist.
 */
#include "agent/DisplayProfileOps.h"

#include "platform/ColorDirectory.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::ReadTextFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteTextFile;

constexpr const char* kDevice = "MONITOR\\QBX1234\\card0-DP-1";
// The trailing slash lets install build the installed path by plain concatenation, so
// /work/new.icm becomes /colour/new.icm.
constexpr const char* kColourFolder = "/colour/";

// Ops that record their calls and fail on demand; install puts the file
// into kColourFolder under its own name.
struct FakeOps
{
    // Each call's arguments are joined with spaces into one entry, so the whole ordered sequence
    // compares at once.
    std::vector<std::string> calls;
    bool failInstall = false;
    bool failAssociate = false;
    bool failDisassociate = false;

    DisplayProfileOps Make()
    {
        DisplayProfileOps ops;
        // The lambdas capture this and read the fail flags when called, so the FakeOps must
        // outlive the ops it returns, and a flag changed later still affects ops made earlier.
        ops.install = [this](const std::string& source, std::string* installed) {
            calls.push_back("install " + source);
            // On failure installed is never written. Otherwise it takes the text after the last
            // slash; with no slash, rfind gives npos, npos + 1 wraps to 0, and the whole name is
            // kept.
            if (failInstall)
                return false;
            *installed = kColourFolder + source.substr(source.rfind('/') + 1);
            return true;
        };
        ops.associate = [this](const std::string& device, const std::string& profile,
                               std::string& /*note*/) {
            calls.push_back("associate " + device + " " + profile);
            // The note argument is ignored; the result is just the inverse of failAssociate.
            return !failAssociate;
        };
        ops.disassociate = [this](const std::string& device, const std::string& profile) {
            calls.push_back("disassociate " + device + " " + profile);
            return !failDisassociate;
        };
        return ops;
    }
};

class ReplaceDisplayProfileTest : public ::testing::Test
{
protected:
    TempDir m_dir;
    // Members initialise in declaration order, so m_dir exists before TraceOnIni writes debug.ini
    // into it.
    CTraceLog m_trace{TraceOnIni(), m_dir.File("trace.txt")};

    std::string TraceOnIni() const
    {
        // The log takes its settings from this ini, and the Traced checks rely on trace.txt
        // receiving lines.
        WriteTextFile(m_dir.File("debug.ini"), "[FILEOUT]\nFILEOUT_FLG=1\n");
        return m_dir.File("debug.ini");
    }
    bool Traced(const std::string& text) const
    {
        // Matching after a leading '-' keeps a phrase such as "associated" from also matching
        // inside "not associated".
        return ReadTextFile(m_dir.File("trace.txt")).find("-" + text) != std::string::npos;
    }
};

// The old profile is only ever taken off after the new one is associated;
// any failure before that leaves it alone.
TEST_F(ReplaceDisplayProfileTest, OldProfileComesOffOnlyAfterTheNewOneIsOn)
{
    const std::string install = "install /work/new.icm";
    const std::string associate = std::string("associate ") + kDevice + " /colour/new.icm";
    const std::string disassociate = std::string("disassociate ") + kDevice + " /colour/old.icm";
    const std::string old = "/colour/old.icm";
    enum class Fail
    {
        Nothing,
        Install,
        Associate,
        Disassociate
    };
    struct Case
    {
        const char* what;
        std::string previous;
        Fail fail;
        bool result;
        std::vector<std::string> calls;
    };
    // In "the same file stays" the previous path has another folder but the same file name as the
    // installed /colour/new.icm, and nothing is disassociated. A failed removal still returns
    // true, because the new profile is already on by then.
    const Case cases[] = {
        {"replaced", old, Fail::Nothing, true, {install, associate, disassociate}},
        {"nothing to take off", "", Fail::Nothing, true, {install, associate}},
        {"the same file stays", "/elsewhere/new.icm", Fail::Nothing, true, {install, associate}},
        {"failed removal", old, Fail::Disassociate, true, {install, associate, disassociate}},
        {"install fails", old, Fail::Install, false, {install}},
        {"association fails", old, Fail::Associate, false, {install, associate}},
    };
    // A fresh FakeOps per case keeps the call lists apart, while m_trace is shared, so the trace
    // collects lines from every case for the checks after the loop.
    for (const Case& c : cases)
    {
        FakeOps fake;
        fake.failInstall = c.fail == Fail::Install;
        fake.failAssociate = c.fail == Fail::Associate;
        fake.failDisassociate = c.fail == Fail::Disassociate;
        // The sentinel shows that associated is written only when the replacement succeeds.
        std::string associated = "untouched";
        EXPECT_EQ(ReplaceDisplayProfile(fake.Make(), kDevice, "/work/new.icm", c.previous, m_trace,
                                        associated),
                  c.result)
            << c.what;
        EXPECT_EQ(fake.calls, c.calls) << c.what;
        EXPECT_EQ(associated, c.result ? "/colour/new.icm" : "untouched") << c.what;
    }
    // Each phrase comes from a different failing case, so all three need the trace accumulated
    // over the whole loop.
    EXPECT_TRUE(Traced("InstallColorProfile error\n"));
    EXPECT_TRUE(Traced("AssociateColorProfileWithDevice success = 0\n"));
    EXPECT_TRUE(Traced("DisassociateColorProfileFromDevice error\n"));
}

// A failed association reads as one: after "success = 0" the trace says
// the profile is not associated.
TEST_F(ReplaceDisplayProfileTest, AFailedAssociationIsTracedAsNotAssociated)
{
    FakeOps fake;
    fake.failAssociate = true;
    std::string associated;
    ASSERT_FALSE(ReplaceDisplayProfile(fake.Make(), kDevice, "/work/new.icm", "/colour/old.icm",
                                       m_trace, associated));
    const std::string trace = ReadTextFile(m_dir.File("trace.txt"));
    // The "not associated" search starts at this position, which proves that line comes after the
    // failure line.
    const std::size_t failed = trace.find("-AssociateColorProfileWithDevice success = 0\n");
    ASSERT_NE(failed, std::string::npos) << trace;
    EXPECT_NE(trace.find("-not associated /colour/new.icm\n", failed), std::string::npos) << trace;
    EXPECT_EQ(trace.find("-associated /colour/new.icm"), std::string::npos) << trace;

    // The same fake is reused, so this run also appends to fake.calls and to the same trace.
    fake.failAssociate = false;
    ASSERT_TRUE(ReplaceDisplayProfile(fake.Make(), kDevice, "/work/new.icm", "/colour/old.icm",
                                      m_trace, associated));
    EXPECT_TRUE(Traced("associated /colour/new.icm\n"));
}

TEST_F(ReplaceDisplayProfileTest, MissingOperationsFailWithoutTouchingTheDisplay)
{
    FakeOps fake;
    DisplayProfileOps noAssociate = fake.Make();
    noAssociate.associate = nullptr;
    std::string associated = "untouched";
    // Default-constructed ops have no operations and no fake behind them, so they can record
    // nothing.
    EXPECT_FALSE(ReplaceDisplayProfile(DisplayProfileOps{}, kDevice, "/work/new.icm",
                                       "/colour/old.icm", m_trace, associated));
    EXPECT_FALSE(ReplaceDisplayProfile(noAssociate, kDevice, "/work/new.icm", "/colour/old.icm",
                                       m_trace, associated));
    EXPECT_EQ(associated, "untouched");
    // The single install comes from noAssociate: install still runs before the missing associate
    // ends the call with false.
    EXPECT_EQ(fake.calls, std::vector<std::string>{"install /work/new.icm"});

    // Without a disassociate operation the new profile still goes on.
    DisplayProfileOps noDisassociate = fake.Make();
    // previous is the path the fake hands back as installed for new.icm, so a missing disassociate
    // does not block success.
    noDisassociate.disassociate = nullptr;
    EXPECT_TRUE(ReplaceDisplayProfile(noDisassociate, kDevice, "/work/new.icm", "/colour/old.icm",
                                      m_trace, associated));
    EXPECT_EQ(associated, "/colour/new.icm");
}

TEST_F(ReplaceDisplayProfileTest, PlatformOpsCopyAndReassociateInTheStore)
{
    ScopedEnv data{"XDG_DATA_HOME", m_dir.Path() + "data"};
    ScopedEnv config{"XDG_CONFIG_HOME", m_dir.Path() + "config"};
    // other.icm is associated first and must survive; only old.icm, named as previous, is taken
    // off.
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, "other.icm"));
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, "old.icm"));
    WriteTextFile(m_dir.File("new.icm"), "new profile");

    std::string associated;
    ASSERT_TRUE(ReplaceDisplayProfile(DisplayProfileOps::Platform(), kDevice, m_dir.File("new.icm"),
                                      m_dir.Path() + "data/icc/old.icm", m_trace, associated));
    // Platform install copies the source into the icc folder under XDG_DATA_HOME, keeping its file
    // name.
    EXPECT_EQ(associated, m_dir.Path() + "data/icc/new.icm");
    EXPECT_EQ(ReadTextFile(associated), "new profile");
    EXPECT_EQ(platform::DisplayProfiles(kDevice),
              (std::vector<std::string>{"new.icm", "other.icm"}));

    // A source that cannot be read changes nothing.
    EXPECT_FALSE(ReplaceDisplayProfile(DisplayProfileOps::Platform(), kDevice,
                                       m_dir.File("absent.icm"), associated, m_trace, associated));
    // The previous argument names the installed new.icm itself, and the list is unchanged, so an
    // unreadable source stops the call before any association change.
    EXPECT_EQ(platform::DisplayProfiles(kDevice),
              (std::vector<std::string>{"new.icm", "other.icm"}));
}

// Where colord is not reached the trace says so, and that the association
// file alone holds the display's profile: never a bare success.
TEST_F(ReplaceDisplayProfileTest, ATraceWithoutColordSaysTheAssociationFileAloneHoldsIt)
{
    ScopedEnv data{"XDG_DATA_HOME", m_dir.Path() + "data"};
    ScopedEnv config{"XDG_CONFIG_HOME", m_dir.Path() + "config"};
    // The address names a socket that does not exist, so colord cannot be reached, yet both calls
    // must still succeed.
    ScopedEnv bus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_dir.File("no-bus-here")};
    WriteTextFile(m_dir.File("new.icm"), "new profile");
    // An empty device id produces a different message from a named device, although both end with
    // the same clause about the association file.
    const struct
    {
        const char* deviceId;
        const char* said;
    } cases[] = {
        {kDevice, "no system bus, colord not reached: the association file alone holds the "
                  "display's profile\n"},
        {"", "colord has no device for the default display: the association file alone holds "
             "the display's profile\n"},
    };
    for (const auto& c : cases)
    {
        std::string associated;
        ASSERT_TRUE(ReplaceDisplayProfile(DisplayProfileOps::Platform(), c.deviceId,
                                          m_dir.File("new.icm"), "", m_trace, associated));
        EXPECT_TRUE(Traced(c.said)) << ReadTextFile(m_dir.File("trace.txt"));
    }
}

// On a display nothing was associated with (it shows the sRGB profile only
// by default), the profile named as the display's is not taken off, and
// the trace names no profile as associated: it says none was. Once the
// agent's profile is on, that one is named and comes off at the next change.
TEST_F(ReplaceDisplayProfileTest, NothingAssociatedBeforeIsSaidAndNothingTakenOff)
{
    ScopedEnv data{"XDG_DATA_HOME", m_dir.Path() + "data"};
    ScopedEnv config{"XDG_CONFIG_HOME", m_dir.Path() + "config"};
    WriteTextFile(m_dir.File("first.icm"), "first profile");
    WriteTextFile(m_dir.File("second.icm"), "second profile");
    const DisplayProfileOps ops = DisplayProfileOps::Platform();
    // This is the profile path the store resolves for the device while nothing is associated; the
    // trace must never name its file.
    const std::string srgb = platform::ResolveProfilePath(platform::MonitorProfileName(kDevice));
    ASSERT_TRUE(platform::DisplayProfiles(kDevice).empty());

    // Called before the replacement, as in real use, to write the "current profile" line that the
    // checks below read.
    TracePreviousProfile(ops, kDevice, srgb, m_trace);
    std::string associated;
    ASSERT_TRUE(ReplaceDisplayProfile(ops, kDevice, m_dir.File("first.icm"), srgb, m_trace,
                                      associated));
    std::string trace = ReadTextFile(m_dir.File("trace.txt"));
    // Passing the sRGB path as previous must neither put its file name in the trace nor cause a
    // disassociate.
    EXPECT_EQ(trace.find(platform::kSRGBProfileFileName), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Disassociate"), std::string::npos) << trace;
    EXPECT_TRUE(Traced(std::string("current profile: none associated with device ") + kDevice +
                       "\n"));
    EXPECT_TRUE(Traced(std::string("no profile associated with device ") + kDevice +
                       " before: nothing to take off\n"));
    EXPECT_EQ(platform::DisplayProfiles(kDevice), std::vector<std::string>{"first.icm"});

    // The path is copied because the next call overwrites associated.
    const std::string first = associated;
    TracePreviousProfile(ops, kDevice, first, m_trace);
    ASSERT_TRUE(ReplaceDisplayProfile(ops, kDevice, m_dir.File("second.icm"), first, m_trace,
                                      associated));
    EXPECT_TRUE(Traced("current profile GetICMProfile name = " + first + ",\n"));
    // This time the previous profile is the agent's own, so it is taken off and only second.icm
    // remains.
    EXPECT_TRUE(Traced(std::string("DisassociateColorProfileFromDevice OK from device ") +
                       kDevice + "\n"));
    EXPECT_EQ(platform::DisplayProfiles(kDevice), std::vector<std::string>{"second.icm"});
}

// The agent started again on the monitor's unchanged settings finds the
// display's profile already its default: it is not associated again (that
// would undo a default chosen in the desktop since). One that is
// associated but not the default is made the default.
TEST_F(ReplaceDisplayProfileTest, TheDisplaysDefaultAlreadyIsNotAssociatedAgain)
{
    const std::string install = "install /work/new.icm";
    const std::string associate = std::string("associate ") + kDevice + " /colour/new.icm";
    // Both runs pass the new profile's installed path as previous; only whether it is already the
    // default changes.
    for (const bool isDefault : {true, false})
    {
        FakeOps fake;
        DisplayProfileOps ops = fake.Make();
        // The lambda captures the loop variable by reference, which is fine because it is called
        // only within this iteration.
        ops.isDefault = [&isDefault](const std::string&, const std::string& profile) {
            return isDefault && profile == "/colour/new.icm";
        };
        std::string associated;
        EXPECT_TRUE(ReplaceDisplayProfile(ops, kDevice, "/work/new.icm", "/colour/new.icm",
                                          m_trace, associated));
        EXPECT_EQ(associated, "/colour/new.icm");
        const std::vector<std::string> expected =
            isDefault ? std::vector<std::string>{install}
                      : std::vector<std::string>{install, associate};
        // When the profile is already the default, install still runs but associate is skipped,
        // and the call still succeeds.
        EXPECT_EQ(fake.calls, expected) << isDefault;
    }
    // Only the isDefault run writes this line; the trace is shared across both runs.
    EXPECT_TRUE(Traced(std::string("already the profile of device ") + kDevice +
                       ": nothing to associate\n"));
}

} // namespace
