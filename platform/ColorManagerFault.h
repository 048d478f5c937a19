#pragma once
// For tests only: colord's answer to chosen calls goes missing, as when
// colord is busy writing its database, or is stopped, right then. The call
// still reaches colord (which acts on it); the caller hears nothing and
// gets "no reply" at once, as it would after the call's time limit. No
// program sets it: unset, it costs one relaxed atomic load per call.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// `withhold` is asked before each call to colord with the call's method
// name ("MakeProfileDefault", "GetDevicesByKind", "Get"...) and says
// whether the answer to it goes missing. It runs on the calling thread;
// an empty function ends the fault.
void SetColorManagerAnswerWithheld(std::function<bool(std::string_view method)> withhold);

// The folder of DRM connectors (platform/DisplayDevices.h) whose EDIDs
// colord's display devices are looked up by, for connectors a test lays
// out; empty: /sys/class/drm again.
void SetColorManagerDrmFolder(const std::string& root);

} // namespace platform
