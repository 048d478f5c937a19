#pragma once
// The agent's own calls to colord (its associations and removals), made on
// colord's worker (platform/ColorManagerClient.h) after what is queued there
// (the follower's restores), while the agent's event loop keeps running: a
// colord that is slow or does not answer (each call waits up to its time
// limit) never stalls the tray, nor the agent's answer to a signal. The
// state machine waits for the outcome as before, in a loop of its own that
// holds user input back (no tray command runs in the middle of a
// decision); timers, sockets and signals are served meanwhile.
//
// Once the agent's end has begun (End), a wait in progress returns at once
// without an outcome and later calls are not made: the decision then fails
// as any failed association does (retried at the next poll, should there
// be one). The work left running on the worker ends with the process.

#include "agent/DisplayProfileOps.h"

#include <functional>
#include <memory>
#include <vector>

class QEventLoop;

class CColorManagerCalls
{
public:
    // Runs work on colord's worker and waits until it has run: true then,
    // false when the end came first (or had come before). The work must
    // not refer to the caller's stack: it may outlive the wait (capture by
    // value, results through shared state). Without an application object
    // the wait blocks.
    bool Run(std::function<void()> work);

    // The agent is ending: the wait in progress returns false, later calls
    // are not made.
    void End();
    bool IsEnded() const { return m_ended; }

private:
    bool m_ended = false;
    std::vector<QEventLoop*> m_loops; // the waits in progress, innermost last
};

// The ops with each of their functions run through `calls` (the functions
// and their arguments are copied for the worker). Where the wait ends
// without an outcome, install, associate and disassociate fail (associate
// says why in its note) and isAssociated answers false.
DisplayProfileOps OnColorManagerWorker(DisplayProfileOps ops,
                                       std::shared_ptr<CColorManagerCalls> calls);
