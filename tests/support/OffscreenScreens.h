#pragma once
// Qt's offscreen platform with screens of a test's own (name, size,
// logical dpi: a dpi of 144 on a base of 96 is a scale of 1.5): Qt reads
// them once, when the application starts, so a test that needs them runs
// in a run of its test program of its own.

#include <string>

namespace testsupport {

struct OffscreenScreen
{
    std::string name;
    int width = 1920;
    int height = 1080;
    int logicalDpi = 96;
};

// Whether this is the run RunOnOffscreenScreen started (its `flag` is set).
bool InOffscreenScreenRun(const char* flag);

// Runs this test program again for the one test `test` ("Suite.Name"), on
// the offscreen platform with that screen, with the environment variable
// `flag` set to 1; the configuration is written under `folder`. True when
// that run passed.
bool RunOnOffscreenScreen(const OffscreenScreen& screen, const std::string& test, const char* flag,
                          const std::string& folder);

} // namespace testsupport
