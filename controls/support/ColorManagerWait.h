#pragma once
// Work that talks to colord, done for a window that needs its outcome:
// it runs on colord's worker (platform/ColorManagerClient.h), after what
// is queued there, while the calling thread's event loop keeps running, so
// that a colord that is slow or does not answer (each call waits up to its
// time limit) never freezes the window. User input is held back until the
// work is done (the window repaints but takes no clicks or keys meanwhile),
// so nothing the user does runs in the middle of it. When the program is
// told to end meanwhile (QCoreApplication::exit, as a signal's end does),
// the event loop stops running and the work's end is waited for without it:
// the wait never outlasts the work.

#include <functional>

// Runs work on colord's worker and returns once it has run.
void RunColorManagerWork(const std::function<void()>& work);
