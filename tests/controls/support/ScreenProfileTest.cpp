#include "controls/support/ScreenProfile.h"

#include "core/ColorProfile.h"
#include "core/SRGBProfile.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestProfiles.h"

#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace {

class ScreenProfileTest : public ::testing::Test
{
protected:
    testsupport::PrivateUserFolders folders;
};

// A screen's profile as opened: the named file; the sRGB profile where the
// named one cannot be used (missing, not a profile), as the preview's own
// monitor profile gives way; none where nothing is named.
TEST_F(ScreenProfileTest, OpensTheNamedProfileOrTheSRGBProfile)
{
    const std::string p3 = folders.File("p3.icc");
    testsupport::WriteBinaryFile(p3, testsupport::P3LikeProfileBytes());
    const std::string broken = folders.File("broken.icc");
    testsupport::WriteTextFile(broken, "not a profile");
    struct Case
    {
        std::string name;
        bool opened;
        bool srgb;
    };
    const Case cases[] = {{"", false, false},
                          {p3, true, false},
                          {folders.File("missing.icc"), true, true},
                          {broken, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CScreenProfile opened = CScreenProfile::Open(c.name);
        ASSERT_EQ(opened.Get() != nullptr, c.opened);
        if (!c.opened)
            continue;
        EXPECT_TRUE(opened.Get()->IsOpen());
        EXPECT_EQ(opened.Name().find(GetSRGBProfileFileName()) != std::string::npos, c.srgb)
            << opened.Name();
    }
}

// Two openings are the same profile only with the same name and the same
// bytes: a profile written again under its name is another one.
TEST_F(ScreenProfileTest, SameNameAndBytesIsTheSameProfile)
{
    const std::string path = folders.File("display.icc");
    testsupport::WriteBinaryFile(path, testsupport::P3LikeProfileBytes());
    const CScreenProfile first = CScreenProfile::Open(path);
    EXPECT_TRUE(first.IsSame(CScreenProfile::Open(path)));
    EXPECT_TRUE(CScreenProfile().IsSame(CScreenProfile()));
    EXPECT_FALSE(first.IsSame(CScreenProfile()));

    testsupport::WriteBinaryFile(path, testsupport::WideGamutProfileBytes());
    EXPECT_FALSE(first.IsSame(CScreenProfile::Open(path)));
}

// A follower names its window's screen's profile through the registered
// source; an announcement makes the shown windows look again, and only a
// profile that is another one is said to have changed. Without a source
// there is none.
TEST_F(ScreenProfileTest, FollowerLooksAgainAtAnnouncementsOfShownWindows)
{
    const std::string p3 = folders.File("p3.icc");
    testsupport::WriteBinaryFile(p3, testsupport::P3LikeProfileBytes());
    const std::string wide = folders.File("wide.icc");
    testsupport::WriteBinaryFile(wide, testsupport::WideGamutProfileBytes());

    QWidget window;
    CScreenProfileFollower follower(&window);
    QSignalSpy changed(&follower, &CScreenProfileFollower::changed);
    EXPECT_FALSE(follower.Follow());
    EXPECT_EQ(follower.Current().Get(), nullptr);

    struct Source : IScreenProfileSource
    {
        std::string name;
        int asked = 0;
        std::string ProfileNameOfScreen(const QScreen* screen) override
        {
            EXPECT_NE(screen, nullptr);
            ++asked;
            return name;
        }
    } source;
    source.name = p3;
    const ScopedScreenProfileSource registered(source);

    // A hidden window does not look at announcements.
    AnnounceScreenProfilesChanged();
    EXPECT_EQ(source.asked, 0);
    EXPECT_TRUE(follower.Follow());
    EXPECT_EQ(follower.Current().Name(), p3);
    EXPECT_EQ(changed.count(), 1);

    window.show();
    source.asked = 0;
    AnnounceScreenProfilesChanged();
    EXPECT_EQ(source.asked, 1);
    EXPECT_EQ(changed.count(), 1);
    source.name = wide;
    AnnounceScreenProfilesChanged();
    EXPECT_EQ(follower.Current().Name(), wide);
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
