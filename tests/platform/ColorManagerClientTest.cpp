// The colord worker: answers kept per display, and the change callback's
// end, which its owner relies on before it goes.

#include "platform/ColorManagerClient.h"

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using testsupport::PrivateUserFolders;
using testsupport::ScopedEnv;

namespace {

// Without a bus colord has nothing to say: "" once asked, nothing before.
// A callback being removed is not running once the removal returns (its
// owner may be destroyed right after).
TEST(ColorManagerClient, ARemovedCallbackIsNotRunningOnceTheRemovalReturns)
{
    PrivateUserFolders folders;
    ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folders.File("no-bus-here"));
    const std::string device = "MONITOR\\QBX1234\\card0-CALLBACK-1";
    EXPECT_FALSE(platform::CachedColorManagerDefault(device).has_value());

    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    platform::SetColorManagerChangeCallback([&] {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        left = true;
    });
    platform::RequestColorManagerDefault(device);
    for (int i = 0; i < 500 && !entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(entered.load());
    platform::SetColorManagerChangeCallback({});
    EXPECT_TRUE(left.load()) << "the callback still ran after it was removed";
    ASSERT_TRUE(platform::WaitForColorManagerWork(10000));
    EXPECT_EQ(platform::CachedColorManagerDefault(device), std::string());
}

} // namespace
