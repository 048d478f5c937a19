#include "platform/ColorManagerClient.h"

#include "platform/ColorDirectory.h"
#include "platform/ColorManagerBus.h"
#include "platform/DisplayDevices.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

struct Worker
{
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    std::map<std::string, bool> pendingDefaults; // device -> queued
    std::map<std::string, ColorManagerDisplayState> defaults;
    bool pendingDisplays = false;
    std::optional<std::vector<ColorManagerDisplayOutput>> displayOutputs;
    // The change callback is called with its own lock held, so that once
    // SetColorManagerChangeCallback has returned the callback it replaced
    // is not running and never runs again (its owner may go right after).
    std::recursive_mutex callbackMutex;
    std::function<void()> onChanged;
    bool started = false;
    bool stopped = false;
    bool busy = false;

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;)
        {
            wake.wait(lock, [this] { return stopped || !queue.empty(); });
            if (stopped)
                return;
            std::function<void()> work = std::move(queue.front());
            queue.pop_front();
            busy = true;
            lock.unlock();
            work();
            lock.lock();
            busy = false;
            if (queue.empty())
                idle.notify_all();
        }
    }

    // Not under the lock: an answer changed what the worker holds.
    void Changed()
    {
        const std::lock_guard callback(callbackMutex);
        if (onChanged)
            onChanged();
    }

    // Under the lock.
    void Enqueue(std::function<void()> work)
    {
        if (stopped)
            return;
        if (!started)
        {
            started = true;
            // The thread outlives every caller and ends with the process: a
            // colord call in progress at the end is not waited for.
            std::thread([this] { Run(); }).detach();
        }
        queue.push_back(std::move(work));
        wake.notify_one();
    }
};

// Never destroyed: the detached thread may still use it while the process
// ends.
Worker& TheWorker()
{
    static Worker* worker = new Worker;
    return *worker;
}

} // namespace

void SetColorManagerChangeCallback(std::function<void()> onChanged)
{
    Worker& w = TheWorker();
    const std::lock_guard lock(w.callbackMutex);
    w.onChanged = std::move(onChanged);
}

void RequestColorManagerDefault(const std::string& deviceId)
{
    Worker& w = TheWorker();
    const std::lock_guard lock(w.mutex);
    if (w.pendingDefaults[deviceId])
        return;
    w.pendingDefaults[deviceId] = true;
    w.Enqueue([&w, deviceId] {
        {
            const std::lock_guard taken(w.mutex);
            w.pendingDefaults[deviceId] = false;
        }
        ColorManagerDisplayState answer;
        const ColorManagerOutcome read = ReadColorManagerDisplay(deviceId, answer);
        const bool answered = read != ColorManagerOutcome::Failed;
        // The display's record learns what the device shows (a default
        // chosen in colord, or changes that chose nothing) before anybody
        // reads the answer.
        if (read == ColorManagerOutcome::Done)
            NoteColorManagerState(deviceId, answer);
        {
            const std::lock_guard store(w.mutex);
            const auto found = w.defaults.find(deviceId);
            // colord that did not answer (stopped, hung) has changed
            // nothing: its last answer holds.
            if (found != w.defaults.end() && (!answered || found->second == answer))
                return;
            w.defaults[deviceId] = std::move(answer);
        }
        w.Changed();
    });
}

void RequestColorManagerDisplays()
{
    Worker& w = TheWorker();
    const std::lock_guard lock(w.mutex);
    if (w.pendingDisplays)
        return;
    w.pendingDisplays = true;
    w.Enqueue([&w] {
        {
            const std::lock_guard taken(w.mutex);
            w.pendingDisplays = false;
        }
        std::vector<ColorManagerDisplayOutput> outputs;
        if (ListColorManagerDisplayOutputs(outputs) == ColorManagerOutcome::Failed)
            return; // colord that did not answer has changed nothing
        {
            const std::lock_guard store(w.mutex);
            if (w.displayOutputs == outputs)
                return;
            w.displayOutputs = std::move(outputs);
        }
        w.Changed();
    });
}

std::string SoleColorManagerDisplayId()
{
    Worker& w = TheWorker();
    const std::lock_guard lock(w.mutex);
    if (!w.displayOutputs || w.displayOutputs->size() != 1)
        return std::string();
    return MonitorDeviceId({}, w.displayOutputs->front().output);
}

std::vector<ColorManagerDisplayOutput> CachedColorManagerDisplayOutputs()
{
    Worker& w = TheWorker();
    const std::lock_guard lock(w.mutex);
    return w.displayOutputs.value_or(std::vector<ColorManagerDisplayOutput>());
}

std::optional<ColorManagerDisplayState> CachedColorManagerDisplay(const std::string& deviceId)
{
    Worker& w = TheWorker();
    const std::lock_guard lock(w.mutex);
    const auto found = w.defaults.find(deviceId);
    if (found == w.defaults.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> CachedColorManagerDefault(const std::string& deviceId)
{
    if (std::optional<ColorManagerDisplayState> state = CachedColorManagerDisplay(deviceId))
        return std::move(state->defaultProfile);
    return std::nullopt;
}

void PostColorManagerWork(std::function<void()> work)
{
    Worker& w = TheWorker();
    const std::lock_guard lock(w.mutex);
    w.Enqueue(std::move(work));
}

bool WaitForColorManagerWork(int timeoutMs)
{
    Worker& w = TheWorker();
    std::unique_lock lock(w.mutex);
    return w.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&w] { return w.stopped || (w.queue.empty() && !w.busy); });
}

void StopColorManagerClient()
{
    Worker& w = TheWorker();
    const std::lock_guard lock(w.mutex);
    w.stopped = true;
    w.queue.clear();
    w.wake.notify_all();
    w.idle.notify_all();
}

} // namespace platform
