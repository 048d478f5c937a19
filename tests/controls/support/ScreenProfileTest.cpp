#include "controls/support/ScreenProfile.h"

#include "core/CIEColor.h"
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

// The decision reaches every follower: on an output whose compositor
// converts windows itself, the view converts to the output's description
// (a profile made in memory, said as the desktop's) or to sRGB as the
// compositor reads it, never to the display's profile; where it passes
// pixels through, to the named profile as before. A change of the output's
// state alone is a change.
TEST_F(ScreenProfileTest, FollowerConvertsToWhatTheOutputsStateDecides)
{
    const std::string p3 = folders.File("p3.icc");
    testsupport::WriteBinaryFile(p3, testsupport::P3LikeProfileBytes());

    struct Source : IScreenProfileSource, IScreenColorStateSource
    {
        std::string name;
        OutputColorState state;
        std::string ProfileNameOfScreen(const QScreen*) override { return name; }
        OutputColorState ColorStateOfScreen(const QScreen* screen) override
        {
            EXPECT_NE(screen, nullptr);
            return state;
        }
    } source;
    source.name = p3;
    const ScopedScreenProfileSource registered(source);
    SetScreenColorStateSource(&source);

    QWidget window;
    CScreenProfileFollower follower(&window);
    QSignalSpy changed(&follower, &CScreenProfileFollower::changed);
    ASSERT_TRUE(follower.Follow());
    EXPECT_EQ(follower.Current().Name(), p3);
    EXPECT_EQ(follower.Current().Target().kind, ViewTargetKind::DisplayProfile);

    // KWin with an ICC profile on the output, the protocol offered: the
    // output's own (wide) description.
    source.state.compositor = DesktopCompositor::KWin;
    source.state.kwinSource = KWinColorSource::ICC;
    source.state.kwinIccPath = folders.File("wide.icc");
    source.state.kwinIccDescription = "Wide Gamut RGB";
    source.state.colorManagerOffered = true;
    source.state.outputDescription.primaries =
        ColorPrimaries{0.7347, 0.2653, 0.1152, 0.8264, 0.1566, 0.0177, 0.3457, 0.3585};
    source.state.outputDescription.transfer = ColorTransfer::Gamma22;
    ASSERT_TRUE(follower.Follow());
    EXPECT_EQ(changed.count(), 2);
    const CScreenProfile& described = follower.Current();
    ASSERT_NE(described.Get(), nullptr);
    EXPECT_EQ(described.Target().kind, ViewTargetKind::Parametric);
    EXPECT_TRUE(described.Target().describeSurface);
    std::string text;
    ASSERT_TRUE(described.Get()->GetDescription(text));
    EXPECT_EQ(text, "KWin: Wide Gamut RGB");
    CCIEXYZ red, green, blue, white;
    ASSERT_TRUE(described.Get()->ReadColorants(red, green, blue, white));
    // Wide Gamut RGB's red has almost no green: far from P3's.
    const double redX = red[0] / (red[0] + red[1] + red[2]);
    EXPECT_GT(redX, 0.69);

    // The same without the protocol (or through XWayland): sRGB as KWin
    // reads it, sRGB's primaries with gamma 2.2 (made in memory).
    source.state.colorManagerOffered = false;
    ASSERT_TRUE(follower.Follow());
    EXPECT_EQ(follower.Current().Target().kind, ViewTargetKind::Parametric);
    EXPECT_FALSE(follower.Current().Target().describeSurface);
    EXPECT_EQ(follower.Current().Target().description, KWinSRGBDescription());
    EXPECT_EQ(follower.Current().Target().text, "KWin: sRGB (gamma 2.2)");
    ASSERT_NE(follower.Current().Get(), nullptr);
    ASSERT_TRUE(follower.Current().Get()->GetDescription(text));
    EXPECT_EQ(text, "KWin: sRGB (gamma 2.2)");

    // mutter's HDR mode, no profile named at all: still sRGB, said so.
    source.name.clear();
    source.state = OutputColorState{};
    source.state.compositor = DesktopCompositor::Mutter;
    source.state.mutterColorMode = kMutterColorModeBT2100;
    ASSERT_TRUE(follower.Follow());
    ASSERT_NE(follower.Current().Get(), nullptr);
    EXPECT_EQ(follower.Current().Target().kind, ViewTargetKind::SRGB);
    EXPECT_NE(follower.Current().Target().text.find("HDR"), std::string::npos);

    // Back in the default mode: the display's profile as named.
    source.name = p3;
    source.state.mutterColorMode = 0;
    ASSERT_TRUE(follower.Follow());
    EXPECT_EQ(follower.Current().Name(), p3);
    EXPECT_FALSE(follower.Follow());
    SetScreenColorStateSource(nullptr);
}

} // namespace
