#pragma once
// colord asked from a thread of its own. A call to colord waits for its
// answer (up to the call's time limit), and colord may be slow to start (D-Bus
// activation) or not answer at all; a thread that paints must never wait for
// it. The worker keeps the last answer for each display, which any thread
// reads at once, and says when an answer changed what it holds.
//
// One worker per process, started on first use. Without a system bus or
// colord every answer is "nothing to say" and the association store alone
// decides (platform/ColorDirectory.h).

#include "platform/ColorManagerBus.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Called on the worker's thread after an answer changed what
// CachedColorManagerDisplay gives for some display, or the display devices
// listed (SoleColorManagerDisplayId). It must not block: a GUI
// posts itself a queued call. Replaces an earlier callback; an empty one
// removes it. Once this returns, the callback replaced is not running and is
// never called again (an owner removes it before it goes).
void SetColorManagerChangeCallback(std::function<void()> onChanged);

// Asks colord for the display's default profile, without waiting. Requests
// for one display that the worker has not yet got to are one request. An
// answer is noted in the display's record (NoteColorManagerState,
// platform/ColorDirectory.h) before it is kept.
void RequestColorManagerDefault(const std::string& deviceId);

// The last answer for the display: nothing when colord has not been asked
// for it yet; an empty string when colord has no default profile for it (no
// bus, no colord, no device for the output, or a device without profiles,
// or colord did not answer the first question); else the default profile's
// file (full path). A later question colord does not answer (stopped,
// hung) leaves the last answer as it was.
std::optional<std::string> CachedColorManagerDefault(const std::string& deviceId);
// The same answer with the device's times (ColorManagerDisplay): nothing
// when colord has not been asked for the display yet.
std::optional<ColorManagerDisplayState> CachedColorManagerDisplay(const std::string& deviceId);

// Asks colord which display devices it has (ListColorManagerDisplayOutputs),
// without waiting; a request the worker has not yet got to is one request.
void RequestColorManagerDisplays();

// colord's display devices (each one's output name and EDID MD5) as the
// worker last listed them: empty before the first listing, and where
// colord has none (no bus, no colord, no display device). A listing colord
// does not answer leaves the last one.
std::vector<ColorManagerDisplayOutput> CachedColorManagerDisplayOutputs();

// The device ID of colord's one display device as the worker last listed
// them, for a desktop whose displays cannot be told otherwise:
// MONITOR\Default_Monitor\<its XRANDR_name> (colord does not say the
// monitor's maker and product; its output is what colord's device is found
// by). Empty when colord has not been asked yet, has no display device or
// more than one. A listing colord does not answer leaves the last one.
std::string SoleColorManagerDisplayId();

// Runs work on the worker's thread, after what was queued before. For calls
// to colord that change something (offering profiles, associations) where
// the caller need not wait for the outcome.
void PostColorManagerWork(std::function<void()> work);

// Waits until everything queued so far has run, at most timeoutMs; true when
// it has. For tests and for an orderly end that wants its offers made.
bool WaitForColorManagerWork(int timeoutMs);

// Stops taking work: what has not started is dropped, and a call in progress
// is not waited for (the thread ends with the process). Later requests are
// ignored.
void StopColorManagerClient();

} // namespace platform
