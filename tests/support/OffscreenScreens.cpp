/*
 * Runs the test binary again for one test on Qt's offscreen platform, with its screen described in
 * a JSON file. The environment variable named by flag tells that run it is the rerun.
 */
#include "tests/support/OffscreenScreens.h"

#include "tests/support/TestEnv.h"

#include <cstdlib>
#include <filesystem>

namespace testsupport {

bool InOffscreenScreenRun(const char* flag)
{
    return std::getenv(flag) != nullptr;
}

bool RunOnOffscreenScreen(const OffscreenScreen& screen, const std::string& test, const char* flag,
                          const std::string& folder)
{
    const std::string config = folder + "/offscreen-screens.json";
    // logicalBaseDpi is fixed at 96 and the screen sits at 0,0, so only the size and logicalDpi
    // change the layout.
    WriteTextFile(config, R"({"screens": [{"name": ")" + screen.name +
                              R"(", "x": 0, "y": 0, "width": )" + std::to_string(screen.width) +
                              R"(, "height": )" + std::to_string(screen.height) +
                              R"(, "logicalDpi": )" + std::to_string(screen.logicalDpi) +
                              R"(, "logicalBaseDpi": 96}]})");
    // /proc/self/exe resolves to the running binary. The config path and the binary are
    // single-quoted for the shell, and a shell exit status of 0 means the one filtered test
    // passed.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = std::string(flag) +
                                "=1 QT_QPA_PLATFORM='offscreen:configfile=" + config + "' '" +
                                self + "' --gtest_filter=" + test;
    return std::system(command.c_str()) == 0;
}

} // namespace testsupport
