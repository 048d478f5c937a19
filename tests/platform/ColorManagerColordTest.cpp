// The display's association against colord itself, run as Debian runs it
// (its own user, a user's profiles in a private folder it cannot open), on a
// private bus with a display device for the simulated monitor's output, as a
// desktop session makes one.

#include "platform/ColorDirectory.h"
#include "platform/ColorManagerBus.h"
#include "platform/ColorManagerClient.h"
#include "platform/ColorManagerFault.h"
#include "platform/FileReplace.h"
#include "platform/IniStore.h"
#include "platform/Md5.h"

#include "tests/support/RealColord.h"
#include "tests/support/StoppedColord.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestProfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <memory>
#include <optional>

#include <chrono>
#include <functional>
#include <pwd.h>
#include <sstream>
#include <thread>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testsupport::PrivateUserFolders;
using testsupport::RealColord;
using testsupport::ScopedEnv;

namespace {

constexpr const char* kDevice = "MONITOR\\QBX1234\\SIM-1";
constexpr const char* kManager = "/org/freedesktop/ColorManager";

class ColordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!colord.SkipReason().empty())
            GTEST_SKIP() << colord.SkipReason();
        device = colord.CreateDisplayDevice("SIM-1");
        ASSERT_FALSE(device.empty());
        std::string folder;
        ASSERT_TRUE(platform::ColorDirectory(folder));
        // The user's folders are private, as a home folder is.
        struct stat info = {};
        ASSERT_EQ(::stat(folders.Path().c_str(), &info), 0);
        ASSERT_EQ(info.st_mode & 0777, 0700u);
    }

    // A profile in the colour directory; its full path.
    std::string Install(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = platform::ResolveProfilePath(name);
        testsupport::WriteBinaryFile(path, bytes);
        return path;
    }

    std::vector<std::string> OnDevice() const { return colord.DeviceProfileFiles(device); }

    // colord's profile objects as colormgr lists them.
    struct ProfileObject
    {
        std::string object;
        std::string id;
        std::string file;
        std::string checksum; // FILE_checksum
    };
    std::vector<ProfileObject> Profiles() const
    {
        std::vector<ProfileObject> objects;
        std::istringstream lines(colord.Colormgr({"get-profiles"}));
        std::string line;
        const auto value = [&line](const std::string& label) {
            if (line.rfind(label, 0) != 0)
                return std::optional<std::string>();
            const std::size_t at = line.find_first_not_of(' ', label.size());
            return std::optional<std::string>(at == std::string::npos ? "" : line.substr(at));
        };
        while (std::getline(lines, line))
        {
            if (const auto object = value("Object Path:"))
                objects.push_back({*object, "", "", ""});
            else if (objects.empty())
                continue;
            else if (const auto id = value("Profile ID:"))
                objects.back().id = *id;
            else if (const auto file = value("Filename:"))
                objects.back().file = *file;
            else if (const auto meta = value("Metadata:"); meta && meta->rfind("FILE_checksum=", 0) == 0)
                objects.back().checksum = meta->substr(14);
        }
        return objects;
    }
    // The objects of one file.
    std::vector<ProfileObject> ObjectsOf(const std::string& path) const
    {
        std::vector<ProfileObject> found;
        for (const ProfileObject& p : Profiles())
            if (p.file == path)
                found.push_back(p);
        return found;
    }
    static std::string Checksum(const std::string& path)
    {
        std::string bytes;
        EXPECT_TRUE(platform::ReadFileContents(path, &bytes)) << path;
        return platform::Md5Hex(bytes);
    }
    std::string Default() const
    {
        const std::vector<std::string> files = OnDevice();
        return files.empty() ? std::string() : files.front();
    }

    std::string Why() const { return "colord's log:\n" + colord.Log(); }

    PrivateUserFolders folders;
    RealColord colord;
    std::string device;
};

// 6500K -> 7500K -> 6500K as the agent does it (the new profile on, then the
// old one off): colord's device holds what the association store holds,
// with the same default, also when the device had the profile before.
TEST_F(ColordTest, ReplacingTheProfileKeepsColordsDeviceAndTheStoreAlike)
{
    const std::string warm = Install("6500K_22_QBX1234.icm", testsupport::P3LikeProfileBytes());
    const std::string cool = Install("7500K_22_QBX1234.icm", testsupport::WideGamutProfileBytes());

    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, warm, &report)) << report.detail;
    EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::Done) << report.detail;
    EXPECT_EQ(OnDevice(), std::vector<std::string>{warm}) << Why();
    // What the desktop's colour settings show.
    EXPECT_NE(colord.Colormgr({"device-get-default-profile", device}).find(warm), std::string::npos)
        << colord.Colormgr({"device-get-default-profile", device});

    const struct
    {
        std::string on;
        std::string off;
    } steps[] = {{cool, warm}, {warm, cool}};
    for (const auto& step : steps)
    {
        ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, step.on, &report)) << report.detail;
        ASSERT_TRUE(platform::DisassociateDisplayProfile(kDevice, step.off, &report))
            << report.detail;
        EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::Done);
        EXPECT_EQ(OnDevice(), std::vector<std::string>{step.on}) << Why();
        EXPECT_EQ(platform::DisplayProfiles(kDevice),
                  std::vector<std::string>{step.on.substr(step.on.rfind('/') + 1)});
        EXPECT_EQ(platform::ColorManagerDefaultProfile(kDevice), step.on);
    }

    // Taking off a profile the device does not hold, or one colord never
    // had, is no failure.
    ASSERT_TRUE(platform::DisassociateDisplayProfile(kDevice, cool, &report)) << report.detail;
    ASSERT_TRUE(platform::DisassociateDisplayProfile(kDevice, platform::ResolveProfilePath("x.icm"),
                                                     &report))
        << report.detail;
    EXPECT_EQ(OnDevice(), std::vector<std::string>{warm});
}

// colord keeps no profiles across a restart (an update, a new boot), only
// which profiles each device had: the display falls back to none until the
// profiles are made again, as the program does when it sees colord start.
// colord then gives the device its profiles back in their order, whether
// the session made the device again before or after.
TEST_F(ColordTest, AColordRestartKeepsTheAssociation)
{
    const std::string other = Install("Other.icm", testsupport::WideGamutProfileBytes());
    const std::string mine = Install("Mine.icm", testsupport::P3LikeProfileBytes());
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, other, &report)) << report.detail;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, mine, &report)) << report.detail;
    ASSERT_EQ(platform::ColorManagerDefaultProfile(kDevice), mine) << Why();

    for (const bool deviceFirst : {true, false})
    {
        ASSERT_TRUE(colord.Restart(deviceFirst));
        if (deviceFirst)
        {
            EXPECT_TRUE(OnDevice().empty()) << "colord kept profiles across its restart";
        }
        EXPECT_EQ(platform::OfferDisplayProfilesToColorManager(), 0);
        if (!deviceFirst)
        {
            ASSERT_FALSE(colord.CreateDisplayDevice("SIM-1").empty());
        }
        EXPECT_EQ(platform::ColorManagerDefaultProfile(kDevice), mine) << Why();
        EXPECT_EQ(OnDevice(), (std::vector<std::string>{mine, other})) << Why();
    }

    // And the next association after the restart finds colord's objects
    // working.
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, other, &report)) << report.detail;
    EXPECT_EQ(platform::ColorManagerDefaultProfile(kDevice), other) << Why();
}

// A profile colord refuses to make: the association fails, reports colord's
// reason, and neither colord's device nor the store takes it; the display
// keeps the profile it had.
TEST_F(ColordTest, ARefusedProfileIsAFailureAndLeavesTheDefaultAlone)
{
    const std::string good = Install("Good.icm", testsupport::P3LikeProfileBytes());
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, good, &report)) << report.detail;

    std::vector<std::uint8_t> broken(2000, 0x5a); // no ICC header at all
    const std::string bad = Install("Broken.icm", broken);
    EXPECT_FALSE(platform::AssociateDisplayProfile(kDevice, bad, &report));
    EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::Failed);
    EXPECT_FALSE(report.detail.empty());
    EXPECT_EQ(OnDevice(), std::vector<std::string>{good}) << Why();
    EXPECT_EQ(platform::DisplayProfiles(kDevice), std::vector<std::string>{"Good.icm"});

    // A second try (the agent started again) is refused the same way.
    EXPECT_FALSE(platform::AssociateDisplayProfile(kDevice, bad, &report));
    EXPECT_EQ(OnDevice(), std::vector<std::string>{good}) << Why();
    EXPECT_EQ(colord.Colormgr({"device-get-default-profile", device}).find("missing"),
              std::string::npos);
}

// colord as its own user cannot open a file in a private folder: asked to
// make a profile from the file's name (as a program passing names does), it
// fails and keeps a half-made profile object that FindProfileByFilename
// returns. The association never makes that object the default: it makes
// the profile anew from the open file.
TEST_F(ColordTest, AHalfMadeProfileOfColordsIsNeverMadeTheDefault)
{
    if (!colord.AsColordUser())
        GTEST_SKIP() << "colord runs as root here (no user colord): it can open every file";
    const std::string mine = Install("Mine.icm", testsupport::P3LikeProfileBytes());
    const std::string refused =
        colord.Call(kManager, "org.freedesktop.ColorManager", "CreateProfile",
                    {"chromivel-Mine.icm", "normal"}, {}, RealColord::StringMap{{"Filename", mine}});
    ASSERT_NE(refused.find("FailedToRead"), std::string::npos) << refused;
    // What colord left behind.
    ASSERT_EQ(colord.Call(kManager, "org.freedesktop.ColorManager", "FindProfileByFilename",
                          {mine}),
              "");

    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, mine, &report)) << report.detail;
    EXPECT_EQ(OnDevice(), std::vector<std::string>{mine}) << Why();
    const std::string shown = colord.Colormgr({"device-get-default-profile", device});
    EXPECT_NE(shown.find(mine), std::string::npos) << shown;
    EXPECT_EQ(shown.find("missing"), std::string::npos) << shown;
}

// A caller that is not root is checked by colord with polkit; where there is
// no polkit to ask (as here) or it says no, colord refuses for want of
// authority, and that is told apart from a refusal of the profile: the
// association store alone holds the association.
TEST_F(ColordTest, ACallerWithoutAuthorityIsToldSo)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        GTEST_SKIP() << "no user nobody to call colord as";
    // A file the other user can read.
    const std::string path = colord.ReadableFolder() + "Theirs.icm";
    testsupport::WriteBinaryFile(path, testsupport::P3LikeProfileBytes());
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(pipeEnds[0]);
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(100);
        std::string detail;
        const platform::ColorManagerOutcome outcome =
            platform::MakeColorManagerDefault(kDevice, path, &detail);
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], detail.data(), detail.size());
        ::_exit(static_cast<int>(outcome));
    }
    ::close(pipeEnds[1]);
    std::string detail;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        detail.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "cannot become user nobody";
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(platform::ColorManagerOutcome::NotAuthorized))
        << detail;
    EXPECT_TRUE(OnDevice().empty()) << Why();
}

// The objects the program makes are named as the desktop names them:
// "icc-<MD5 of the bytes>" with FILE_checksum; names that differ only in
// characters outside ASCII letters and digits are two files and two
// objects, and both come back after a colord restart.
TEST_F(ColordTest, EveryFileIsAnObjectOfItsBytesAndNoneTakesAnothersPlace)
{
    const std::vector<std::string> names = {"a b.icm", "a_b.icm", "標準.icm", "写真.icm"};
    std::vector<std::string> paths;
    std::vector<std::uint8_t> bytes = testsupport::P3LikeProfileBytes();
    for (const std::string& name : names)
    {
        bytes.push_back(static_cast<std::uint8_t>(paths.size())); // bytes of its own
        paths.push_back(Install(name, bytes));
    }
    platform::ColorManagerReport report;
    for (const std::string& path : paths)
        ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, path, &report)) << report.detail;

    const auto expectEachOnce = [&](const char* when) {
        for (const std::string& path : paths)
        {
            const std::vector<ProfileObject> objects = ObjectsOf(path);
            ASSERT_EQ(objects.size(), 1u) << path << " " << when << "\n" << Why();
            EXPECT_EQ(objects[0].id, "icc-" + Checksum(path)) << when;
            EXPECT_EQ(objects[0].checksum, Checksum(path)) << when;
        }
        EXPECT_EQ(OnDevice(), (std::vector<std::string>{paths[3], paths[2], paths[1], paths[0]}))
            << when << "\n" << Why();
    };
    expectEachOnce("after the associations");

    ASSERT_TRUE(colord.Restart(true));
    EXPECT_EQ(platform::OfferDisplayProfilesToColorManager(), 0);
    expectEachOnce("after colord's restart");
}

// The desktop came first: the user's ICC folder registered under the
// desktop's IDs, and an EDID-made profile made the display's default. The
// association uses the desktop's object for its file (one object per file)
// and makes it the default; so does the restore of the agent's start.
TEST_F(ColordTest, TheDesktopsObjectsAreUsedAndOursBecomesTheDefault)
{
    const std::string mine = Install("Mine.icm", testsupport::P3LikeProfileBytes());
    const std::string other = Install("Other.icm", testsupport::WideGamutProfileBytes());
    // As GNOME's colour plugin registers the folder (colord runs as its own
    // user here and cannot read it: the test reads a copy colord can). The
    // plugin's scope "temp" lasts as long as its connection; the test's
    // call has none that lasts, so "normal" stands in.
    const auto registerAsDesktop = [&](const std::string& path) {
        const std::string copy = colord.ReadableFolder() + path.substr(path.rfind('/') + 1);
        std::string data;
        ASSERT_TRUE(platform::ReadFileContents(path, &data));
        ASSERT_TRUE(platform::ReplaceFileContents(copy, data));
        ASSERT_EQ(colord.Call(kManager, "org.freedesktop.ColorManager", "CreateProfile",
                              {"icc-" + Checksum(path), "normal"}, {},
                              RealColord::StringMap{{"Filename", copy},
                                                    {"FILE_checksum", Checksum(path)}}),
                  "");
    };
    registerAsDesktop(mine);
    registerAsDesktop(other);
    const std::vector<std::uint8_t> srgb = testsupport::WideGamutProfileBytes();
    const std::string edid = colord.ReadableFolder() + "edid-0123456789abcdef.icc";
    std::vector<std::uint8_t> edidBytes = testsupport::P3LikeProfileBytes();
    edidBytes.push_back('E');
    testsupport::WriteBinaryFile(edid, edidBytes);
    ASSERT_EQ(colord.Call(kManager, "org.freedesktop.ColorManager", "CreateProfile",
                          {"icc-edid", "normal"}, {}, RealColord::StringMap{{"Filename", edid}}),
              "");
    colord.Colormgr({"device-add-profile", device, "/org/freedesktop/ColorManager/profiles/icc_edid"});
    colord.Colormgr({"device-make-profile-default", device,
                     "/org/freedesktop/ColorManager/profiles/icc_edid"});
    ASSERT_EQ(Default(), edid);

    // Associations kept from before (a reboot), restored as the agent
    // does at its start.
    {
        ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent");
        ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, other));
        ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, mine));
    }
    EXPECT_EQ(platform::RestoreDisplayProfilesToColorManager(), 0) << Why();
    const std::string mineCopy = colord.ReadableFolder() + "Mine.icm";
    EXPECT_EQ(Default(), mineCopy) << "the desktop's object of the bytes is used as it is\n" << Why();
    for (const std::string& path : {mine, other})
    {
        int objects = 0;
        for (const ProfileObject& p : Profiles())
            objects += p.checksum == Checksum(path) ? 1 : 0;
        EXPECT_EQ(objects, 1) << path;
    }

    // An association now: the same object, one per file.
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, other, &report)) << report.detail;
    EXPECT_EQ(Default(), colord.ReadableFolder() + "Other.icm") << Why();
    EXPECT_TRUE(ObjectsOf(other).empty());
}

// A profile rewritten under its name: colord's object of the file is that
// of the new bytes, on the device where the old one was; the old bytes'
// object is gone.
TEST_F(ColordTest, RewrittenBytesReplaceTheirObject)
{
    const std::string path = Install("6500K.icm", testsupport::P3LikeProfileBytes());
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, path, &report)) << report.detail;
    const std::string oldChecksum = Checksum(path);
    std::vector<std::uint8_t> next = testsupport::P3LikeProfileBytes();
    next.push_back('2');
    testsupport::WriteBinaryFile(path, next);
    ASSERT_NE(Checksum(path), oldChecksum);

    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, path, &report)) << report.detail;
    const std::vector<ProfileObject> objects = ObjectsOf(path);
    ASSERT_EQ(objects.size(), 1u) << Why();
    EXPECT_EQ(objects[0].checksum, Checksum(path));
    EXPECT_EQ(objects[0].id, "icc-" + Checksum(path));
    for (const ProfileObject& p : Profiles())
        EXPECT_NE(p.id, "icc-" + oldChecksum);
    EXPECT_EQ(OnDevice(), std::vector<std::string>{path}) << Why();
}

// One profile the first of two displays (two units of one model: one name
// for both), written again under its name with other bytes and announced:
// colord's object of the new bytes takes the old one's place on both
// devices, each keeping its default, and both displays' record of the
// bytes changes in the store. Unchanged bytes announce nothing, before and
// after.
TEST_F(ColordTest, ARewrittenProfileIsAnnouncedWhereverItWasKnown)
{
    constexpr const char* kSecond = "MONITOR\\QBX1234\\SIM-2";
    const std::string second = colord.CreateDisplayDevice("SIM-2");
    ASSERT_FALSE(second.empty());
    const std::string other = Install("Other.icm", testsupport::WideGamutProfileBytes());
    const std::string path = Install("6500K_22_QBX1234.icm", testsupport::P3LikeProfileBytes(1.8));
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, path, &report)) << report.detail;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kSecond, other, &report)) << report.detail;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kSecond, path, &report)) << report.detail;
    bool announced = true;
    ASSERT_TRUE(platform::AnnounceRewrittenProfile(path, &announced, &report));
    EXPECT_FALSE(announced);
    const std::string store = platform::DisplayProfileStorePath();
    std::string before;
    ASSERT_TRUE(platform::ReadFileContents(store, &before));
    const std::string oldChecksum = Checksum(path);

    testsupport::WriteBinaryFile(path, testsupport::P3LikeProfileBytes());
    ASSERT_NE(Checksum(path), oldChecksum);
    ASSERT_TRUE(platform::AnnounceRewrittenProfile(path, &announced, &report)) << report.detail;
    EXPECT_TRUE(announced);
    EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::Done) << report.detail;
    const std::vector<ProfileObject> objects = ObjectsOf(path);
    ASSERT_EQ(objects.size(), 1u) << Why();
    EXPECT_EQ(objects[0].id, "icc-" + Checksum(path));
    EXPECT_EQ(OnDevice(), std::vector<std::string>{path}) << Why();
    EXPECT_EQ(colord.DeviceProfileFiles(second), (std::vector<std::string>{path, other})) << Why();
    const platform::IniStore ini(store);
    for (const char* display : {kDevice, kSecond})
        EXPECT_EQ(ini.Read(display, "ProfileMd5"), Checksum(path)) << display;
    EXPECT_EQ(platform::DisplayProfiles(kSecond),
              (std::vector<std::string>{"6500K_22_QBX1234.icm", "Other.icm"}));

    std::string after;
    ASSERT_TRUE(platform::ReadFileContents(store, &after));
    EXPECT_NE(after, before);
    ASSERT_TRUE(platform::AnnounceRewrittenProfile(path, &announced, &report));
    EXPECT_FALSE(announced);
    std::string again;
    ASSERT_TRUE(platform::ReadFileContents(store, &again));
    EXPECT_EQ(again, after);
}

// An object of the ID earlier versions gave the file ("chromivel-<name>"),
// on the device as its default: replaced once by the object of the bytes,
// which takes its place on the device.
TEST_F(ColordTest, TheOldIdsObjectIsReplacedOnce)
{
    const std::string path = colord.ReadableFolder() + "Old.icm";
    testsupport::WriteBinaryFile(path, testsupport::P3LikeProfileBytes());
    ASSERT_EQ(colord.Call(kManager, "org.freedesktop.ColorManager", "CreateProfile",
                          {"chromivel-Old.icm", "normal"}, {}, RealColord::StringMap{{"Filename", path}}),
              "");
    const std::string legacy = "/org/freedesktop/ColorManager/profiles/chromivel_Old_icm";
    colord.Colormgr({"device-add-profile", device, legacy});
    ASSERT_EQ(Default(), path) << Why();

    EXPECT_EQ(platform::OfferColorManagerProfile(path), platform::ColorManagerOutcome::Done);
    const std::vector<ProfileObject> objects = ObjectsOf(path);
    ASSERT_EQ(objects.size(), 1u) << Why();
    EXPECT_EQ(objects[0].id, "icc-" + Checksum(path));
    EXPECT_EQ(OnDevice(), std::vector<std::string>{path}) << Why();
}

// Two programs associating at once, each alternating two profiles, started
// together 50 times: the association lock keeps colord's call and the
// store's change together, so that after each round colord's default and
// the store's first entry agree.
TEST_F(ColordTest, TwoProgramsAssociatingAtOnceLeaveColordAndTheStoreAlike)
{
    const std::string a = Install("A.icm", testsupport::P3LikeProfileBytes());
    const std::string b = Install("B.icm", testsupport::WideGamutProfileBytes());
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, a, &report)) << report.detail;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, b, &report)) << report.detail;
    constexpr int kRounds = 50;
    std::barrier start(3);
    std::barrier done(3);
    std::atomic<int> failures{0};
    const auto program = [&](const std::string& first, const std::string& second) {
        for (int round = 0; round < kRounds; ++round)
        {
            start.arrive_and_wait();
            failures += platform::AssociateDisplayProfile(kDevice, round % 2 ? second : first) ? 0 : 1;
            done.arrive_and_wait();
        }
    };
    std::thread one(program, a, b);
    std::thread two(program, b, a);
    int disagreements = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        start.arrive_and_wait();
        done.arrive_and_wait();
        disagreements +=
            platform::ResolveProfilePath(platform::DefaultDisplayProfile(kDevice)) == Default() ? 0 : 1;
    }
    one.join();
    two.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(disagreements, 0) << "rounds after which colord and the store disagreed\n" << Why();
}

// colord's display devices as the program lists them: each display's
// output with its EDID's MD5 where the device carries one, no device of
// another kind; the worker's one display named by its output while there
// is one, none when there are two, and a colord that does not answer
// leaves the last listing as it was.
TEST_F(ColordTest, TheDisplayDevicesAreListedByTheirOutputsAndOneStandsForTheDisplay)
{
    ASSERT_EQ(colord.Call(kManager, "org.freedesktop.ColorManager", "CreateDevice",
                          {"cups-printer", "normal"}, {},
                          RealColord::StringMap{{"Kind", "printer"}, {"Colorspace", "rgb"}}),
              "")
        << Why();
    std::vector<platform::ColorManagerDisplayOutput> outputs;
    std::string detail;
    ASSERT_EQ(platform::ListColorManagerDisplayOutputs(outputs, &detail),
              platform::ColorManagerOutcome::Done)
        << detail;
    EXPECT_EQ(outputs, (std::vector<platform::ColorManagerDisplayOutput>{{"SIM-1", ""}}));
    platform::RequestColorManagerDisplays();
    ASSERT_TRUE(platform::WaitForColorManagerWork(20000));
    const std::string sole = platform::SoleColorManagerDisplayId();
    EXPECT_EQ(sole, "MONITOR\\Default_Monitor\\SIM-1");
    EXPECT_EQ(platform::OutputNameOfDevice(sole), "SIM-1");

    // A device as the desktop makes it: the output and its EDID's MD5.
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    ASSERT_FALSE(colord.CreateDisplayDevice("SIM-2", "normal", {{"OutputEdidMd5", md5}}).empty());
    {
        testsupport::StoppedColord stopped;
        ASSERT_TRUE(stopped.Stopped());
        EXPECT_EQ(platform::ListColorManagerDisplayOutputs(outputs, &detail),
                  platform::ColorManagerOutcome::Failed);
        EXPECT_TRUE(platform::ColorManagerDidNotAnswer(detail)) << detail;
        platform::RequestColorManagerDisplays();
        ASSERT_TRUE(platform::WaitForColorManagerWork(20000));
        EXPECT_EQ(platform::SoleColorManagerDisplayId(), sole);
    }
    ASSERT_EQ(platform::ListColorManagerDisplayOutputs(outputs, &detail),
              platform::ColorManagerOutcome::Done)
        << detail;
    const auto byOutput = [](const platform::ColorManagerDisplayOutput& a,
                             const platform::ColorManagerDisplayOutput& b) {
        return a.output < b.output;
    };
    std::sort(outputs.begin(), outputs.end(), byOutput);
    const std::vector<platform::ColorManagerDisplayOutput> both = {{"SIM-1", ""}, {"SIM-2", md5}};
    EXPECT_EQ(outputs, both);
    platform::RequestColorManagerDisplays();
    ASSERT_TRUE(platform::WaitForColorManagerWork(20000));
    EXPECT_EQ(platform::SoleColorManagerDisplayId(), "");
    std::vector<platform::ColorManagerDisplayOutput> cached =
        platform::CachedColorManagerDisplayOutputs();
    std::sort(cached.begin(), cached.end(), byOutput);
    EXPECT_EQ(cached, both);
}

// ---- The display's profile is the newest decision, whoever made it.

class NewestDecisionTest : public ColordTest
{
protected:
    NewestDecisionTest() { platform::SetColorManagerLookup(true); }
    ~NewestDecisionTest() override
    {
        EXPECT_TRUE(platform::WaitForColorManagerWork(60000));
        platform::SetColorManagerLookup(false);
    }

    // A profile of the desktop's, registered as GNOME's colour plugin
    // registers the user's profiles (ID icc-<MD5>, a file colord can read)
    // at every login and after colord started again; its object.
    std::string RegisterAsDesktop(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = colord.ReadableFolder() + name;
        testsupport::WriteBinaryFile(path, bytes);
        const std::string md5 = Checksum(path);
        const std::string failure =
            colord.Call(kManager, "org.freedesktop.ColorManager", "CreateProfile",
                        {"icc-" + md5, "normal"}, {},
                        RealColord::StringMap{{"Filename", path}, {"FILE_checksum", md5}});
        EXPECT_TRUE(failure.empty() || failure.find("AlreadyExists") != std::string::npos)
            << failure;
        return "/org/freedesktop/ColorManager/profiles/icc_" + md5;
    }
    // A profile that comes to the device softly, as a session gives a
    // monitor one: added by colord itself for the profile's metadata
    // (byMetadata), or by the desktop's EDID plug-in. Its object and file.
    std::pair<std::string, std::string> AddSoftly(const std::string& name, char tag,
                                                  bool byMetadata)
    {
        const std::string file = colord.ReadableFolder() + name;
        testsupport::WriteBinaryFile(file, Bytes(tag));
        const std::string md5 = Checksum(file);
        RealColord::StringMap metadata{{"Filename", file}, {"FILE_checksum", md5}};
        if (byMetadata)
            metadata.emplace_back("MAPPING_device_id", "xrandr-SIM-1");
        else
            metadata.emplace_back("DATA_source", "edid");
        const std::string made = colord.Call(kManager, "org.freedesktop.ColorManager",
                                             "CreateProfile", {"icc-" + md5, "normal"}, {},
                                             metadata);
        EXPECT_TRUE(made.empty() || made.find("AlreadyExists") != std::string::npos) << made;
        const std::string object = "/org/freedesktop/ColorManager/profiles/icc_" + md5;
        if (!byMetadata)
        {
            const std::string added = colord.Call(device, "org.freedesktop.ColorManager.Device",
                                                  "AddProfile", {"soft"}, {object});
            EXPECT_TRUE(added.empty() || added.find("AlreadyAdded") != std::string::npos) << added;
        }
        return {object, file};
    }
    // The desktop's colour settings choosing the display's default.
    void ChooseInColord(const std::string& object)
    {
        colord.Colormgr({"device-add-profile", device, object});
        colord.Colormgr({"device-make-profile-default", device, object});
    }
    // The profile the display shows (what the preview uses), with colord's
    // answer as the worker has it now.
    std::string Shown()
    {
        platform::RequestColorManagerDefault(kDevice);
        EXPECT_TRUE(platform::WaitForColorManagerWork(60000));
        return platform::ResolveProfilePath(platform::MonitorProfileName(kDevice));
    }
    // Runs `work` on a thread whose effective user is not root, as a user's
    // program that colord (without polkit to ask) refuses to let change its
    // devices; the thread keeps its capabilities for the user's files.
    static void AsUserWithoutAuthority(const std::function<void()>& work)
    {
        std::thread thread([&] {
            constexpr unsigned long kNoSetuidFixup = 1UL << 2; // SECBIT_NO_SETUID_FIXUP
            if (::prctl(PR_SET_SECUREBITS, kNoSetuidFixup, 0, 0, 0) != 0 ||
                ::syscall(SYS_setresuid, -1, 65534, -1) != 0)
            {
                ADD_FAILURE() << "cannot leave root on a thread";
                return;
            }
            work();
            ::syscall(SYS_setresuid, -1, 0, -1);
        });
        thread.join();
    }
    // colord's log and the association store, for a failure's message.
    std::string WhyNow() const
    {
        std::string store;
        platform::ReadFileContents(platform::DisplayProfileStorePath(), &store);
        return "the association store:\n" + store + "\ncolord's device: " +
               colord.Colormgr({"get-devices"}) + "\n" + Why();
    }
    // A profile's own bytes: the P3-like profile with `tag` appended, the
    // same bytes for the same tag (a profile made anew carries the time it
    // was made).
    std::vector<std::uint8_t> Bytes(char tag)
    {
        if (p3.empty())
            p3 = testsupport::P3LikeProfileBytes();
        std::vector<std::uint8_t> bytes = p3;
        bytes.push_back(static_cast<std::uint8_t>(tag));
        return bytes;
    }

    // The restore of a program's start, as the user whose program it is
    // (one colord refuses for want of authority, or root).
    void Restore(bool withoutAuthority)
    {
        if (withoutAuthority)
            AsUserWithoutAuthority([] { platform::RestoreDisplayProfilesToColorManager(); });
        else
            platform::RestoreDisplayProfilesToColorManager();
    }
    // The display shows `expected` through the three events that may give
    // it another profile without anybody choosing one: a restore (a
    // program's start), colord starting again (the session then makes the
    // device and registers its profiles again: `session`; our programs
    // restore), and the device made anew (the monitor replugged: colord
    // gives it its database back; `session` again, then a restore).
    void ExpectShownThroughRestoreRestartAndReturn(const std::string& expected,
                                                   const std::function<void()>& session,
                                                   bool withoutAuthority)
    {
        Restore(withoutAuthority);
        EXPECT_EQ(Shown(), expected) << "a restore\n" << WhyNow();

        ASSERT_TRUE(colord.Restart(true));
        session();
        Restore(withoutAuthority);
        EXPECT_EQ(Shown(), expected) << "colord started again\n" << WhyNow();

        ASSERT_EQ(
            colord.Call(kManager, "org.freedesktop.ColorManager", "DeleteDevice", {}, {device}), "");
        device = colord.CreateDisplayDevice("SIM-1");
        ASSERT_FALSE(device.empty());
        session();
        EXPECT_EQ(Shown(), expected) << "the device back, before a restore\n" << WhyNow();
        Restore(withoutAuthority);
        EXPECT_EQ(Shown(), expected) << "the device back\n" << WhyNow();
    }

    std::vector<std::uint8_t> p3;
};

// colord's answer to one kind of call withheld for the object's lifetime,
// once after each call of another kind (the answer to `after`'s next
// `withheld`), as a colord busy writing its database or stopped right then.
class WithheldAnswer
{
public:
    WithheldAnswer(std::string after, std::string withheld)
    {
        platform::SetColorManagerAnswerWithheld(
            [after = std::move(after), withheld = std::move(withheld),
             armed = std::make_shared<bool>(false), count = m_count](std::string_view method) {
                if (method == after)
                    *armed = true;
                else if (*armed && method == withheld)
                {
                    *armed = false;
                    ++*count;
                    return true;
                }
                return false;
            });
    }
    ~WithheldAnswer() { platform::SetColorManagerAnswerWithheld({}); }
    WithheldAnswer(const WithheldAnswer&) = delete;
    WithheldAnswer& operator=(const WithheldAnswer&) = delete;
    int Count() const { return *m_count; }

private:
    std::shared_ptr<int> m_count = std::make_shared<int>(0);
};

// ZEPH's P taken by colord, then the desktop's D made the default there:
// ZEPH starting again (every login), colord starting again on the same
// database (the session registering its profiles again), and the device
// removed and made again each leave D the default, and the display shows D.
TEST_F(NewestDecisionTest, ADefaultTheDesktopChoseAfterOursStays)
{
    const std::string mine = Install("Mine.icm", Bytes('P'));
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, mine, &report)) << report.detail;
    ASSERT_EQ(report.outcome, platform::ColorManagerOutcome::Done) << report.detail;
    ASSERT_EQ(Default(), mine) << WhyNow();
    const std::string desktops = RegisterAsDesktop("desktop.icc", Bytes('D'));
    const std::string desktopsFile = colord.ReadableFolder() + "desktop.icc";
    ChooseInColord(desktops);
    ASSERT_EQ(Default(), desktopsFile) << WhyNow();
    EXPECT_EQ(Shown(), desktopsFile);

    // ZEPH starts again.
    EXPECT_EQ(platform::RestoreDisplayProfilesToColorManager(), 0) << WhyNow();
    EXPECT_EQ(Default(), desktopsFile) << "ZEPH's start\n" << WhyNow();
    EXPECT_EQ(Shown(), desktopsFile) << "ZEPH's start";

    // colord starts again; the session registers its profiles and makes the
    // device again, and our programs restore when they hear colord start.
    for (const bool deviceFirst : {true, false})
    {
        SCOPED_TRACE(deviceFirst ? "device made before the profiles" : "device made after");
        ASSERT_TRUE(colord.Restart(deviceFirst));
        RegisterAsDesktop("desktop.icc", Bytes('D'));
        EXPECT_EQ(platform::RestoreDisplayProfilesToColorManager(), 0) << WhyNow();
        if (!deviceFirst)
        {
            device = colord.CreateDisplayDevice("SIM-1");
            ASSERT_FALSE(device.empty());
            EXPECT_EQ(platform::RestoreDisplayProfilesToColorManager(), 0) << WhyNow();
        }
        EXPECT_EQ(Default(), desktopsFile) << WhyNow();
        EXPECT_EQ(Shown(), desktopsFile);
    }

    // The device removed and made again (the monitor unplugged and
    // plugged in): colord gives it its newest default back.
    ASSERT_EQ(colord.Call(kManager, "org.freedesktop.ColorManager", "DeleteDevice", {}, {device}),
              "");
    device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    EXPECT_EQ(platform::RestoreDisplayProfilesToColorManager(), 0) << WhyNow();
    EXPECT_EQ(Default(), desktopsFile) << "the device's return\n" << WhyNow();
    EXPECT_EQ(Shown(), desktopsFile) << "the device's return";

    // Our next association is the newest decision again.
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, mine, &report)) << report.detail;
    EXPECT_EQ(Default(), mine) << WhyNow();
    EXPECT_EQ(Shown(), mine);
}

// An association colord refused for want of authority is the newest
// decision, shown although colord keeps the desktop's default; colord
// starting again (and the user's programs, refused again, restoring) does
// not change that. The desktop choosing that same default again after
// colord's restart is a decision: the desktop's profile is shown.
TEST_F(NewestDecisionTest, TheDesktopChoosingTheSameDefaultAgainAfterARestartCounts)
{
    const std::string desktops = RegisterAsDesktop("desktop.icc", Bytes('D'));
    const std::string desktopsFile = colord.ReadableFolder() + "desktop.icc";
    ChooseInColord(desktops);
    ASSERT_EQ(Default(), desktopsFile) << Why();

    const std::string mine = Install("Mine.icm", Bytes('P'));
    platform::ColorManagerReport report;
    AsUserWithoutAuthority([&] { platform::AssociateDisplayProfile(kDevice, mine, &report); });
    ASSERT_EQ(report.outcome, platform::ColorManagerOutcome::NotAuthorized) << report.detail;
    ASSERT_EQ(platform::DefaultDisplayProfile(kDevice), "Mine.icm");
    ASSERT_EQ(Default(), desktopsFile);
    EXPECT_EQ(Shown(), mine) << "the refused association";

    ASSERT_TRUE(colord.Restart(true));
    RegisterAsDesktop("desktop.icc", Bytes('D'));
    ASSERT_EQ(Default(), desktopsFile) << Why();
    AsUserWithoutAuthority([] { platform::RestoreDisplayProfilesToColorManager(); });
    ASSERT_EQ(Default(), desktopsFile) << Why();
    EXPECT_EQ(Shown(), mine) << "colord came back: nobody chose anything";

    colord.Colormgr({"device-make-profile-default", device, desktops});
    ASSERT_EQ(Default(), desktopsFile) << Why();
    EXPECT_EQ(Shown(), desktopsFile) << "the desktop chose its profile again";
    // ...which ZEPH's next start leaves as it is.
    EXPECT_EQ(platform::RestoreDisplayProfilesToColorManager(), 0) << Why();
    EXPECT_EQ(Default(), desktopsFile) << Why();
    EXPECT_EQ(Shown(), desktopsFile);
}

// Changes of colord's device that choose no default change nothing shown:
// a profile added softly (as the colour settings' "add profile" may), and
// our own replacement of the object of a file whose bytes changed, whether
// our profile is colord's default or colord refused it.
TEST_F(NewestDecisionTest, ASoftAddAndOurReplacementOfAnObjectChangeNothingShown)
{
    const std::string other = Install("Other.icm", Bytes('O'));
    const std::string mine = Install("Mine.icm", Bytes('P'));
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, other, &report)) << report.detail;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, mine, &report)) << report.detail;
    ASSERT_EQ(OnDevice(), (std::vector<std::string>{mine, other})) << Why();
    const std::string soft = RegisterAsDesktop("soft.icc", Bytes('S'));
    const std::string softFile = colord.ReadableFolder() + "soft.icc";
    const auto addSoftly = [&] {
        return colord.Call(device, "org.freedesktop.ColorManager.Device", "AddProfile", {"soft"},
                           {soft});
    };
    int rewrites = 0;
    const auto rewriteOther = [&] {
        std::vector<std::uint8_t> bytes = Bytes('O');
        bytes.push_back(static_cast<std::uint8_t>('0' + ++rewrites));
        testsupport::WriteBinaryFile(other, bytes);
        ASSERT_EQ(platform::OfferColorManagerProfile(other), platform::ColorManagerOutcome::Done);
        ASSERT_EQ(ObjectsOf(other).size(), 1u) << Why();
        ASSERT_EQ(ObjectsOf(other)[0].checksum, Checksum(other));
    };

    // Ours is colord's default.
    EXPECT_EQ(addSoftly(), "");
    EXPECT_EQ(Default(), mine) << Why();
    EXPECT_EQ(Shown(), mine) << "a soft add";
    rewriteOther();
    EXPECT_EQ(Default(), mine) << "our replacement of the other profile's object\n" << Why();
    EXPECT_EQ(Shown(), mine) << "our replacement of the other profile's object";
    EXPECT_EQ(colord.Call(device, "org.freedesktop.ColorManager.Device", "RemoveProfile", {},
                          {soft}),
              "");

    // The desktop's default, and ours refused after it.
    const std::string desktops = RegisterAsDesktop("desktop.icc", Bytes('D'));
    const std::string desktopsFile = colord.ReadableFolder() + "desktop.icc";
    ChooseInColord(desktops);
    const std::string newest = Install("Newest.icm", Bytes('N'));
    AsUserWithoutAuthority([&] { platform::AssociateDisplayProfile(kDevice, newest, &report); });
    ASSERT_EQ(report.outcome, platform::ColorManagerOutcome::NotAuthorized) << report.detail;
    ASSERT_EQ(Default(), desktopsFile);
    EXPECT_EQ(Shown(), newest) << "the refused association";
    EXPECT_EQ(addSoftly(), "");
    EXPECT_EQ(Default(), desktopsFile) << Why();
    EXPECT_EQ(Shown(), newest) << "a soft add after the refused association";
    rewriteOther();
    EXPECT_EQ(Default(), desktopsFile) << Why();
    EXPECT_EQ(Shown(), newest) << "our replacement after the refused association";
    EXPECT_NE(Default(), softFile);
}

// colord stopped (SIGSTOP: a hung colord, or one still being started)
// during an association and during a removal: each reports the failure and
// leaves the store as it was, and once colord answers again (within 10 s)
// colord's default, the store's first profile and the display's profile
// agree.
TEST_F(NewestDecisionTest, AColordThatDoesNotAnswerFailsTheChangeAndTheStoreStaysAsItWas)
{
    const std::string first = Install("9300K.icm", Bytes('9'));
    const std::string second = Install("7500K.icm", Bytes('7'));
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, second, &report)) << report.detail;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, first, &report)) << report.detail;
    const std::vector<std::string> stored = platform::DisplayProfiles(kDevice);
    ASSERT_EQ(stored, (std::vector<std::string>{"9300K.icm", "7500K.icm"}));
    ASSERT_EQ(Shown(), first);

    const struct
    {
        const char* what;
        std::function<bool()> change;
    } changes[] = {
        {"an association",
         [&] { return platform::AssociateDisplayProfile(kDevice, second, &report); }},
        {"a removal", [&] { return platform::DisassociateDisplayProfile(kDevice, first, &report); }},
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.what);
        {
            testsupport::StoppedColord stopped;
            ASSERT_TRUE(stopped.Stopped());
            EXPECT_FALSE(c.change());
            EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::Failed);
            EXPECT_TRUE(platform::ColorManagerDidNotAnswer(report.detail)) << report.detail;
            EXPECT_EQ(platform::DisplayProfiles(kDevice), stored);
        }
        const auto agree = [&] {
            const std::string stores = platform::ResolveProfilePath(platform::DefaultDisplayProfile(kDevice));
            return Default() == stores && Shown() == stores;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!agree() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(agree()) << "colord: " << Default() << ", store: "
                             << platform::DefaultDisplayProfile(kDevice) << ", shown: " << Shown()
                             << "\n"
                             << Why();
        EXPECT_EQ(platform::DisplayProfiles(kDevice), stored);
    }
    // And colord answering again, the changes are made.
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, second, &report)) << report.detail;
    ASSERT_TRUE(platform::DisassociateDisplayProfile(kDevice, first, &report)) << report.detail;
    EXPECT_EQ(OnDevice(), std::vector<std::string>{second}) << Why();
    EXPECT_EQ(Shown(), second);
}

// Two files with the same bytes are one object in colord (the object of
// the bytes, named after the file first made): associated one after the
// other, the older then taken off, the device keeps the object, which is
// the store's first profile, and the display shows the store's first.
TEST_F(NewestDecisionTest, TwoFilesWithTheSameBytesAreOneObjectThatStaysWhileTheStoreHoldsOne)
{
    const std::string other = Install("Other.icm", Bytes('O'));
    const std::string a = Install("A.icm", Bytes('S'));
    const std::string b = Install("B.icm", Bytes('S'));
    platform::ColorManagerReport report;
    for (const std::string& path : {other, a, b})
        ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, path, &report)) << report.detail;
    ASSERT_EQ(OnDevice(), (std::vector<std::string>{a, other})) << Why();

    ASSERT_TRUE(platform::DisassociateDisplayProfile(kDevice, a, &report)) << report.detail;
    EXPECT_EQ(platform::DisplayProfiles(kDevice), (std::vector<std::string>{"B.icm", "Other.icm"}));
    EXPECT_EQ(OnDevice(), (std::vector<std::string>{a, other}))
        << "the object of B's bytes stays\n" << Why();
    EXPECT_EQ(Shown(), b);

    // Taking the last of them off takes the object off.
    ASSERT_TRUE(platform::DisassociateDisplayProfile(kDevice, b, &report)) << report.detail;
    EXPECT_EQ(OnDevice(), std::vector<std::string>{other}) << Why();
    EXPECT_EQ(Shown(), other);
}

// An association made while colord has no device for the display (the
// monitor unplugged) is newer than the default the device comes back
// with: it is shown at once, and the restore on the device's return (in
// either program) makes it colord's default.
TEST_F(NewestDecisionTest, AnAssociationWhileTheDeviceWasAwayIsNewerThanItsReturn)
{
    const std::string older = Install("Older.icm", Bytes('O'));
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, older, &report)) << report.detail;
    const std::string desktops = RegisterAsDesktop("desktop.icc", Bytes('D'));
    const std::string desktopsFile = colord.ReadableFolder() + "desktop.icc";
    ChooseInColord(desktops);
    ASSERT_EQ(Default(), desktopsFile);

    ASSERT_EQ(colord.Call(kManager, "org.freedesktop.ColorManager", "DeleteDevice", {}, {device}),
              "");
    const std::string mine = Install("Mine.icm", Bytes('P'));
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, mine, &report)) << report.detail;
    EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::NoDevice);

    device = colord.CreateDisplayDevice("SIM-1");
    ASSERT_FALSE(device.empty());
    ASSERT_EQ(Default(), desktopsFile) << "colord gives the device its own newest default back";
    EXPECT_EQ(Shown(), mine) << "the device back, before any restore";
    EXPECT_EQ(platform::RestoreDisplayProfilesToColorManager(), 0) << Why();
    EXPECT_EQ(Default(), mine) << Why();
    EXPECT_EQ(Shown(), mine);
    // A default chosen in colord after that is newer again.
    ChooseInColord(desktops);
    EXPECT_EQ(Shown(), desktopsFile);
    EXPECT_EQ(platform::RestoreDisplayProfilesToColorManager(), 0) << Why();
    EXPECT_EQ(Default(), desktopsFile) << Why();
}

// colord took our association (MakeProfileDefault answered), but the read
// of its device right after went unanswered. Ours is the newest decision
// as long as colord shows it, through restores, colord's restarts and the
// device's return; a default the desktop chooses after it, before any
// further read, is newer, and stays.
TEST_F(NewestDecisionTest, ADefaultColordTookButDidNotConfirmIsOursUntilTheDesktopChoosesAnother)
{
    const std::string desktops = RegisterAsDesktop("desktop.icc", Bytes('D'));
    const std::string desktopsFile = colord.ReadableFolder() + "desktop.icc";
    ChooseInColord(desktops);
    const std::string mine = Install("Mine.icm", Bytes('P'));
    const auto session = [&] { RegisterAsDesktop("desktop.icc", Bytes('D')); };

    const struct
    {
        const char* what;
        bool desktopChoosesAfter;
    } cases[] = {{"the desktop chooses its profile after", true},
                 {"nobody chooses anything after", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        platform::ColorManagerReport report;
        {
            WithheldAnswer withheld("MakeProfileDefault", "GetDevicesByKind");
            ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, mine, &report)) << report.detail;
            ASSERT_EQ(withheld.Count(), 1) << "the read after the association was not withheld";
        }
        EXPECT_EQ(report.outcome, platform::ColorManagerOutcome::Done) << report.detail;
        ASSERT_EQ(Default(), mine) << WhyNow();
        const std::string expected = c.desktopChoosesAfter ? desktopsFile : mine;
        if (c.desktopChoosesAfter)
            ChooseInColord(desktops);
        EXPECT_EQ(Shown(), expected) << WhyNow();
        ExpectShownThroughRestoreRestartAndReturn(expected, session, false);
        EXPECT_EQ(Default(), expected) << WhyNow();
    }
}

// Our association refused for want of authority on a device holding
// nothing; then a profile comes to the device softly and, being its only
// one, becomes colord's default by itself: added by colord for the
// profile's metadata, or by the desktop's EDID plug-in. Nobody chose it:
// ours is shown, through restores, colord's restarts and the device's
// return. Made the default by someone (colormgr), it is a choice.
TEST_F(NewestDecisionTest, ASoftProfileThatIsTheDefaultByItselfIsNobodysChoice)
{
    const std::string mine = Install("Mine.icm", Bytes('P'));
    // Each way its own profile: one made the default by colormgr is in
    // colord's database, and would come back hard.
    const auto makeSoft = [&](bool byMetadata) {
        return AddSoftly(byMetadata ? "metadata.icc" : "edid.icc", byMetadata ? 'M' : 'E',
                         byMetadata);
    };

    for (const bool byMetadata : {true, false})
    {
        SCOPED_TRACE(byMetadata ? "added by colord for its metadata" : "added by the EDID plug-in");
        // A device holding nothing, as a new monitor's (colord keeps no
        // profiles across its restart).
        if (!OnDevice().empty())
        {
            ASSERT_TRUE(colord.Restart(true));
        }
        ASSERT_TRUE(OnDevice().empty()) << WhyNow();
        platform::ColorManagerReport report;
        AsUserWithoutAuthority([&] { platform::AssociateDisplayProfile(kDevice, mine, &report); });
        ASSERT_EQ(report.outcome, platform::ColorManagerOutcome::NotAuthorized) << report.detail;
        EXPECT_EQ(Shown(), mine);

        const auto [soft, softFile] = makeSoft(byMetadata);
        ASSERT_EQ(Default(), softFile) << "colord's only profile is its default\n" << WhyNow();
        EXPECT_EQ(Shown(), mine) << "a soft profile that is the default by itself";
        ExpectShownThroughRestoreRestartAndReturn(mine, [&] { makeSoft(byMetadata); }, true);
        ASSERT_EQ(Default(), softFile) << WhyNow();

        colord.Colormgr({"device-make-profile-default", device, soft});
        EXPECT_EQ(Shown(), softFile) << "made the default by someone\n" << WhyNow();
        Restore(true);
        EXPECT_EQ(Shown(), softFile) << "made the default by someone, then a restore\n"
                                     << WhyNow();
    }
}

// The device's only profile is a soft one (the desktop's EDID profile, or
// one colord added for its metadata), the default by itself; our
// association is refused for want of authority, and shown. Then the user
// makes that same profile the default in the desktop's colour settings,
// which add it hard first: colord's relation turns hard and Modified
// moves, nothing else. That is the newest decision: the soft profile is
// shown, seen at once and through restores, colord's restarts and the
// device's return.
TEST_F(NewestDecisionTest, TheSoftDefaultMadeTheDefaultInTheDesktopsSettingsIsAChoice)
{
    const std::string mine = Install("Mine.icm", Bytes('P'));
    for (const bool byMetadata : {true, false})
    {
        SCOPED_TRACE(byMetadata ? "added by colord for its metadata" : "added by the EDID plug-in");
        // A device holding nothing, as a new monitor's (colord keeps no
        // profiles across its restart); each way its own profile, as a
        // profile chosen hard stays in colord's database.
        if (!OnDevice().empty())
        {
            ASSERT_TRUE(colord.Restart(true));
        }
        ASSERT_TRUE(OnDevice().empty()) << WhyNow();
        const std::string name = byMetadata ? "metadata.icc" : "edid.icc";
        const char tag = byMetadata ? 'M' : 'E';
        const auto session = [&] { AddSoftly(name, tag, byMetadata); };
        const auto [soft, softFile] = AddSoftly(name, tag, byMetadata);
        ASSERT_EQ(Default(), softFile) << WhyNow();
        const platform::ColorManagerDisplayState added = platform::ColorManagerDisplay(kDevice);
        ASSERT_EQ(added.profiles.size(), 1u) << WhyNow();
        ASSERT_TRUE(added.profiles.front().soft) << WhyNow();

        platform::ColorManagerReport report;
        AsUserWithoutAuthority([&] { platform::AssociateDisplayProfile(kDevice, mine, &report); });
        ASSERT_EQ(report.outcome, platform::ColorManagerOutcome::NotAuthorized) << report.detail;
        ASSERT_EQ(Default(), softFile);
        EXPECT_EQ(Shown(), mine) << "the refused association\n" << WhyNow();

        ChooseInColord(soft);
        ASSERT_EQ(Default(), softFile) << WhyNow();
        const platform::ColorManagerDisplayState chosen = platform::ColorManagerDisplay(kDevice);
        ASSERT_FALSE(chosen.profiles.empty()) << WhyNow();
        ASSERT_FALSE(chosen.profiles.front().soft)
            << "the desktop's choice turns the relation hard\n"
            << WhyNow();
        EXPECT_EQ(Shown(), softFile) << "chosen in the desktop's settings\n" << WhyNow();
        ExpectShownThroughRestoreRestartAndReturn(softFile, session, true);
    }
}

// colord's default of the display is a profile held softly (c), the
// desktop's EDID profile or one colord added for its metadata; the user
// makes that same profile the default in the desktop's colour settings;
// colord stops and starts again. Until the session has made the display's
// device again nothing says what the display shows (colord has no device,
// the store nothing of ours): sRGB. Once the session has made the device
// and registered c again, colord gives the device its database back (the
// desktop's choice, held hard) and the display shows c again, through our
// restores, with or without a refused association of ours in the store.
TEST_F(NewestDecisionTest, TheDesktopsChoiceOfASoftDefaultComesBackAfterColordRestarted)
{
    const std::string mine = Install("Mine.icm", Bytes('P'));
    for (const bool ourAssociation : {false, true})
    {
        for (const auto& [byMetadata, seen] : {std::pair{true, true}, std::pair{false, true},
                                               std::pair{true, false}, std::pair{false, false}})
        {
            SCOPED_TRACE(
                std::string(ourAssociation ? "our association refused" : "nothing of ours") +
                (byMetadata ? ", added by colord for its metadata"
                            : ", added by the EDID plug-in") +
                (seen ? ", the choice seen before colord stopped" : ", not seen"));
            if (!OnDevice().empty())
            {
                ASSERT_TRUE(colord.Restart(true));
            }
            ASSERT_TRUE(OnDevice().empty()) << WhyNow();
            // Each case its own profile: one chosen hard stays in colord's
            // database.
            const std::string name = std::string(ourAssociation ? "ours-" : "") +
                                     (seen ? "seen-" : "") +
                                     (byMetadata ? "metadata.icc" : "edid.icc");
            const char tag = static_cast<char>((ourAssociation ? 'a' : 'A') + (byMetadata ? 0 : 1) +
                                               (seen ? 2 : 0));
            const auto session = [&] { AddSoftly(name, tag, byMetadata); };
            const auto [soft, softFile] = AddSoftly(name, tag, byMetadata);
            ASSERT_EQ(Default(), softFile) << WhyNow();
            if (ourAssociation)
            {
                platform::ColorManagerReport report;
                AsUserWithoutAuthority(
                    [&] { platform::AssociateDisplayProfile(kDevice, mine, &report); });
                ASSERT_EQ(report.outcome, platform::ColorManagerOutcome::NotAuthorized)
                    << report.detail;
            }
            EXPECT_EQ(Shown(), ourAssociation ? mine : softFile) << WhyNow();

            ChooseInColord(soft);
            // Seen by a program of ours before colord stops, or not.
            if (seen)
            {
                EXPECT_EQ(Shown(), softFile) << "chosen in the desktop's settings\n" << WhyNow();
            }

            ASSERT_TRUE(colord.Restart(false));
            EXPECT_EQ(Shown(), ourAssociation
                                   ? mine
                                   : platform::ResolveProfilePath(platform::kSRGBProfileFileName))
                << "colord started again, no device yet\n"
                << WhyNow();
            device = colord.CreateDisplayDevice("SIM-1");
            ASSERT_FALSE(device.empty());
            session();
            EXPECT_EQ(Default(), softFile) << "colord gave the device its choice back\n"
                                           << WhyNow();
            EXPECT_EQ(Shown(), softFile) << "the device and c back\n" << WhyNow();
            Restore(true);
            EXPECT_EQ(Shown(), softFile) << "the device back, then a restore\n" << WhyNow();
            platform::DisassociateDisplayProfile(kDevice, "Mine.icm");
        }
    }
}

// Two files of the store with the same bytes are one object in colord,
// named after the file it was given first (T2), and colord's default; our
// device-model profile (which colord does not take) is then associated,
// the newest decision. colord started again is offered the store's files
// in the store's order and names the object after the other file (T1),
// which its device gets back as its default: the same default as before,
// no choice. Our association is shown, through restores, restarts and the
// device's return.
TEST_F(NewestDecisionTest, ADefaultOfTwinFilesNamedAfterTheOtherOneIsTheSameDefault)
{
    const std::string twin2 = Install("T2.icm", Bytes('S'));
    const std::string twin1 = Install("T1.icm", Bytes('S'));
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, twin2, &report)) << report.detail;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, twin1, &report)) << report.detail;
    ASSERT_EQ(OnDevice(), std::vector<std::string>{twin2}) << "one object of the bytes\n"
                                                          << WhyNow();
    const std::string model = platform::ResolveProfilePath("6500K_QBX1234.cdmp");
    testsupport::WriteTextFile(model, "<?xml version=\"1.0\"?><ColorDeviceModel/>\n");
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, model, &report)) << report.detail;
    ASSERT_EQ(platform::DisplayProfiles(kDevice),
              (std::vector<std::string>{"6500K_QBX1234.cdmp", "T1.icm", "T2.icm"}));
    ASSERT_EQ(Default(), twin2) << WhyNow();
    EXPECT_EQ(Shown(), model);

    ASSERT_TRUE(colord.Restart(true));
    platform::RestoreDisplayProfilesToColorManager();
    ASSERT_EQ(Default(), twin1) << "the object named after the file offered first\n" << WhyNow();
    EXPECT_EQ(Shown(), model) << "colord started again\n" << WhyNow();
    ExpectShownThroughRestoreRestartAndReturn(model, [] {}, false);
}

// The desktop's S is the default, our C refused for want of authority
// (shown all the same), then the desktop chooses S again: S is the newest
// decision, seen by the main program (its answer from colord) or by ZEPH
// (its look after colord's change signal), and stays so when the device
// comes back, at restores and after colord's restarts.
TEST_F(NewestDecisionTest, TheDesktopsChoiceMadeAgainAfterOurRefusedAssociationStaysWhenTheDeviceComesBack)
{
    const std::string desktops = RegisterAsDesktop("desktop.icc", Bytes('S'));
    const std::string desktopsFile = colord.ReadableFolder() + "desktop.icc";
    const auto session = [&] { RegisterAsDesktop("desktop.icc", Bytes('S')); };
    const std::string mine = Install("Mine.icm", Bytes('C'));
    const struct
    {
        const char* what;
        std::function<void()> seen;
    } seers[] = {
        {"seen by the main program", [&] { EXPECT_EQ(Shown(), desktopsFile); }},
        {"seen by ZEPH", [] { platform::NoteColorManagerStates(); }},
    };
    for (const auto& seer : seers)
    {
        SCOPED_TRACE(seer.what);
        ChooseInColord(desktops);
        ASSERT_EQ(Default(), desktopsFile) << WhyNow();
        platform::ColorManagerReport report;
        AsUserWithoutAuthority([&] { platform::AssociateDisplayProfile(kDevice, mine, &report); });
        ASSERT_EQ(report.outcome, platform::ColorManagerOutcome::NotAuthorized) << report.detail;
        EXPECT_EQ(Shown(), mine) << "the refused association";

        colord.Colormgr({"device-make-profile-default", device, desktops});
        seer.seen();
        ASSERT_EQ(
            colord.Call(kManager, "org.freedesktop.ColorManager", "DeleteDevice", {}, {device}), "");
        device = colord.CreateDisplayDevice("SIM-1");
        ASSERT_FALSE(device.empty());
        ASSERT_EQ(Default(), desktopsFile) << WhyNow();
        EXPECT_EQ(Shown(), desktopsFile) << "the device back\n" << WhyNow();
        ExpectShownThroughRestoreRestartAndReturn(desktopsFile, session, true);
    }
}

// A and A2 of the same bytes associated (one object in colord, named after
// the file made first), then A, the store's first, rewritten with new
// bytes: colord started again gives its device the old object back (alive
// through A2), which is the record's own object, ours: A's new bytes are
// made colord's default and shown, through restores, restarts and the
// device's return.
TEST_F(NewestDecisionTest, TwinFilesOneRewrittenShowTheStoresFirstWhenColordGivesTheOldObjectBack)
{
    const std::string a2 = Install("A2.icm", Bytes('S'));
    const std::string a = Install("A.icm", Bytes('S'));
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, a2, &report)) << report.detail;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, a, &report)) << report.detail;
    ASSERT_EQ(OnDevice(), std::vector<std::string>{a2}) << "one object of the bytes\n" << WhyNow();
    EXPECT_EQ(Shown(), a);

    testsupport::WriteBinaryFile(a, Bytes('T'));
    ASSERT_TRUE(colord.Restart(true));
    platform::RestoreDisplayProfilesToColorManager();
    EXPECT_EQ(Default(), a) << "colord started again\n" << WhyNow();
    EXPECT_EQ(Shown(), a) << "colord started again";
    ExpectShownThroughRestoreRestartAndReturn(a, [] {}, false);
    EXPECT_EQ(Default(), a) << WhyNow();
}

// Our device-model profile (which colord does not take) associated over
// the desktop's D; colord restarts and gives D back: ours is still shown.
// The desktop then making D the default again is a choice: D is shown,
// through restores, restarts and the device's return.
TEST_F(NewestDecisionTest, TheSameDefaultChosenAgainAfterColordRestartedCounts)
{
    const std::string desktops = RegisterAsDesktop("desktop.icc", Bytes('D'));
    const std::string desktopsFile = colord.ReadableFolder() + "desktop.icc";
    const auto session = [&] { RegisterAsDesktop("desktop.icc", Bytes('D')); };
    ChooseInColord(desktops);
    const std::string model = platform::ResolveProfilePath("6500K_QBX1234.cdmp");
    testsupport::WriteTextFile(model, "<?xml version=\"1.0\"?><ColorDeviceModel/>\n");
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, model, &report)) << report.detail;
    EXPECT_EQ(Shown(), model);

    ASSERT_TRUE(colord.Restart(true));
    session();
    platform::RestoreDisplayProfilesToColorManager();
    ASSERT_EQ(Default(), desktopsFile) << WhyNow();
    EXPECT_EQ(Shown(), model) << "colord gave its database back\n" << WhyNow();

    colord.Colormgr({"device-make-profile-default", device, desktops});
    EXPECT_EQ(Shown(), desktopsFile) << "the desktop chose the same default again\n" << WhyNow();
    ExpectShownThroughRestoreRestartAndReturn(desktopsFile, session, false);
}

// colord started again gives the device its profiles back one by one, as
// the session makes them again: the desktop's default first, an older
// profile of the device's after it. Neither is anybody's choice: our
// association colord refused stays the newest decision, seen (and
// restored) in between as after.
TEST_F(NewestDecisionTest, ProfilesGivenBackOneByOneChooseNothing)
{
    const std::string older = RegisterAsDesktop("older.icc", Bytes('X'));
    ChooseInColord(older);
    const std::string desktops = RegisterAsDesktop("desktop.icc", Bytes('S'));
    ChooseInColord(desktops);
    const std::string mine = Install("Mine.icm", Bytes('C'));
    platform::ColorManagerReport report;
    AsUserWithoutAuthority([&] { platform::AssociateDisplayProfile(kDevice, mine, &report); });
    ASSERT_EQ(report.outcome, platform::ColorManagerOutcome::NotAuthorized) << report.detail;
    EXPECT_EQ(Shown(), mine);

    ASSERT_TRUE(colord.Restart(true));
    RegisterAsDesktop("desktop.icc", Bytes('S'));
    EXPECT_EQ(Shown(), mine) << "the default given back\n" << WhyNow();
    Restore(true); // our programs hear colord start before the session is done
    EXPECT_EQ(Shown(), mine) << "a restore with the default given back\n" << WhyNow();
    RegisterAsDesktop("older.icc", Bytes('X'));
    ASSERT_EQ(OnDevice(), (std::vector<std::string>{colord.ReadableFolder() + "desktop.icc",
                                                    colord.ReadableFolder() + "older.icc"}))
        << WhyNow();
    EXPECT_EQ(Shown(), mine) << "an older profile given back after it\n" << WhyNow();
    Restore(true);
    EXPECT_EQ(Shown(), mine) << "a restore\n" << WhyNow();
}

// The desktop chooses its default while a restore of ours runs (between
// the restore's look at the device and its offers of our profiles): that
// choice is newer than our association, and the restore leaves it.
TEST_F(NewestDecisionTest, ADefaultChosenDuringARestoreStays)
{
    const std::string desktops = RegisterAsDesktop("desktop.icc", Bytes('D'));
    const std::string desktopsFile = colord.ReadableFolder() + "desktop.icc";
    ChooseInColord(desktops);
    const std::string mine = Install("Mine.icm", Bytes('P'));
    platform::ColorManagerReport report;
    ASSERT_TRUE(platform::AssociateDisplayProfile(kDevice, mine, &report)) << report.detail;
    ASSERT_EQ(Default(), mine) << WhyNow();

    bool chosen = false;
    platform::SetColorManagerAnswerWithheld([&](std::string_view method) {
        // The restore's offer of our profile: the desktop chooses now.
        if (method == "FindProfileById" && !chosen)
        {
            chosen = true;
            colord.Colormgr({"device-make-profile-default", device, desktops});
        }
        return false;
    });
    platform::RestoreDisplayProfilesToColorManager();
    platform::SetColorManagerAnswerWithheld({});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(Default(), desktopsFile) << WhyNow();
    EXPECT_EQ(Shown(), desktopsFile);
}

} // namespace

