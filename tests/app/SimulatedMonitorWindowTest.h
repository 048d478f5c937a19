#pragma once
// A fixture for tests of the whole main window over a simulated monitor:
// private user folders (settings, colour directory, cache, images and an
// empty DRM folder), the simulated monitor's file, a virtual clock for its
// exchanges, the message sink recorded, no introduction dialog, and the
// monitor profile loaded as the application's start-up loads it.

#include "app/shell/MainFrame.h"
#include "core/GlobalSettings.h"
#include "core/ProfileStore.h"
#include "core/SRGBProfile.h"
#include "imagefile/DNGFile.h"
#include "imagefile/ReloadCache.h"
#include "platform/Clock.h"
#include "platform/ddc/SimulatedMonitors.h"
#include "tests/app/SimulatedMonitorFrame.h"
#include "tests/support/DngBuilder.h"
#include "tests/support/RecordingMessageSink.h"
#include "tests/support/TestEnv.h"
#include "tests/support/qt/WaitFor.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

class SimulatedMonitorWindowTest : public ::testing::Test
{
protected:
    SimulatedMonitorWindowTest()
        : simulated("QUILLBRAKE_SIMULATED_MONITORS", folders.File("monitors.ini")),
          monitorFile(folders.File("monitors.ini"))
    {
        for (const char* sub : {"config", "data", "cache", "images", "no-drm"})
            std::filesystem::create_directories(folders.File(sub));
        EXPECT_TRUE(monitorFile.Write());
        previousSkip = GetSkipInitMsg();
        SetSkipInitMsg(1);
        EnsureSRGBProfileInstalled();
        EXPECT_TRUE(InitMonitorProfile());
    }

    ~SimulatedMonitorWindowTest() override
    {
        frame.reset();
        FreeMonitorProfile();
        ClearReloadImageCache();
        SetSkipInitMsg(previousSkip);
    }

    // Builds, shows and starts the frame (the deferred start-up has run);
    // options without a monitor or DRM folder get the simulated ones.
    CMainFrame& Start(MainFrameOptions options = {})
    {
        if (!options.makeDisplay)
        {
            options.makeDisplay =
                SimulatedMonitorFrameOptions(monitorFile.Path(), clock, folders.File("no-drm"))
                    .makeDisplay;
        }
        if (options.drmRoot.empty())
            options.drmRoot = folders.File("no-drm");
        frame = std::make_unique<CMainFrame>(std::move(options));
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        EXPECT_TRUE(testsupport::WaitFor([this] { return frame->IsStarted(); }));
        return *frame;
    }

    // Starts the frame with `shown` (an 80 x 60 image already written) as
    // a DNG's development: the list takes no DNG file in this edition, so
    // its decoded picture and colour description come from the reload
    // cache, as the loader keeps a developed DNG there. The cache is filled
    // after the start, which clears the work folder.
    void StartWithDevelopedDng(const std::string& shown)
    {
        testsupport::DngRecipe recipe;
        recipe.samples = 3;
        recipe.width = 80;
        recipe.height = 60;
        const std::string dngPath = folders.File("warm.dng");
        ASSERT_TRUE(testsupport::DngBuilder(recipe).WriteFile(dngPath));
        CDNGFile dng;
        ASSERT_TRUE(dng.Open(dngPath));
        CDNGTranspose transform;
        dng.GetColorInfo(transform);

        Start();
        CRGBImage developed(80, 60);
        ASSERT_TRUE(StoreReloadImage(developed, shown,
                                     ReloadImageInfo{kImageFileDng, 80, 60, 240.0f, 240.0f},
                                     &transform));
    }

    testsupport::PrivateUserFolders folders;
    testsupport::ScopedEnv simulated;
    platform::SimulatedMonitorFile monitorFile;
    platform::VirtualClock clock;
    testsupport::RecordingMessageSink messages;
    int previousSkip = 0;
    std::unique_ptr<CMainFrame> frame;
};
