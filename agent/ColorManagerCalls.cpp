#include "agent/ColorManagerCalls.h"

#include "platform/ColorManagerClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// Whether the work has run, set on the worker's thread; whether the wait
// gave up, set on the waiting thread. One mutex, so that the worker tells a
// wait that still runs (and the application it posts to still exists), and
// never one that has given up.
struct Completion
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool givenUp = false;

    bool IsDone()
    {
        const std::lock_guard lock(mutex);
        return done;
    }
    // True when the work has run; else the wait gives up for good.
    bool DoneOrGiveUp()
    {
        const std::lock_guard lock(mutex);
        givenUp = !done;
        return done;
    }
};

// Goes with the posted work: once the work has run, or the worker dropped
// it without running it (it has stopped), the wait is told, through the
// condition and by a queued call that ends the waiting loop.
class Signaller
{
public:
    Signaller(std::shared_ptr<Completion> completion, QPointer<QEventLoop> loop)
        : m_completion(std::move(completion)), m_loop(std::move(loop))
    {
    }
    ~Signaller()
    {
        const std::lock_guard lock(m_completion->mutex);
        m_completion->done = true;
        m_completion->finished.notify_all();
        if (m_completion->givenUp)
            return;
        if (QCoreApplication* app = QCoreApplication::instance())
        {
            QMetaObject::invokeMethod(
                app,
                [loop = m_loop] {
                    if (loop)
                        loop->quit();
                },
                Qt::QueuedConnection);
        }
    }
    Signaller(const Signaller&) = delete;
    Signaller& operator=(const Signaller&) = delete;

private:
    std::shared_ptr<Completion> m_completion;
    QPointer<QEventLoop> m_loop;
};

} // namespace

bool CColorManagerCalls::Run(std::function<void()> work)
{
    if (m_ended)
        return false;
    auto completion = std::make_shared<Completion>();
    // The loop exists before the work is handed over, so that its end can
    // be asked for however soon the work runs.
    QEventLoop loop;
    auto signaller = std::make_shared<Signaller>(completion, QPointer<QEventLoop>(&loop));
    platform::PostColorManagerWork([work = std::move(work), signaller]() mutable {
        work();
        work = nullptr; // what it holds goes before the wait is told
    });
    signaller.reset(); // the work's copy alone tells the wait

    if (QCoreApplication::instance() == nullptr)
    {
        std::unique_lock lock(completion->mutex);
        completion->finished.wait(lock, [&completion] { return completion->done; });
        return true;
    }
    m_loops.push_back(&loop);
    // The loop ends when the work has run or the end came (End quits it);
    // an application told to quit all its loops ends it as well.
    if (!completion->IsDone() && !m_ended)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_loops.erase(std::find(m_loops.begin(), m_loops.end(), &loop));
    return completion->DoneOrGiveUp();
}

void CColorManagerCalls::End()
{
    m_ended = true;
    for (QEventLoop* loop : m_loops)
        loop->quit();
}

namespace {

// Runs `call` on the worker with copies of what it needs and gives back its
// result; `fallback` when the wait ended without one.
template <typename Result, typename Call>
Result OnWorker(const std::shared_ptr<CColorManagerCalls>& calls, Call call, Result fallback)
{
    auto result = std::make_shared<std::optional<Result>>();
    if (!calls->Run([result, call = std::move(call)] { *result = call(); }))
        return fallback;
    return result->value_or(fallback);
}

} // namespace

DisplayProfileOps OnColorManagerWorker(DisplayProfileOps ops,
                                       std::shared_ptr<CColorManagerCalls> calls)
{
    DisplayProfileOps onWorker;
    if (ops.install)
    {
        onWorker.install = [install = ops.install, calls](const std::string& source,
                                                          std::string* installedPath) {
            using Outcome = std::pair<bool, std::string>;
            const Outcome outcome = OnWorker<Outcome>(
                calls,
                [install, source] {
                    std::string path;
                    const bool ok = install(source, &path);
                    return Outcome(ok, path);
                },
                Outcome(false, std::string()));
            if (outcome.first && installedPath != nullptr)
                *installedPath = outcome.second;
            return outcome.first;
        };
    }
    if (ops.associate)
    {
        onWorker.associate = [associate = ops.associate, calls](
                                 const std::string& deviceId, const std::string& profile,
                                 std::string& note) {
            using Outcome = std::pair<bool, std::string>;
            const Outcome outcome = OnWorker<Outcome>(
                calls,
                [associate, deviceId, profile] {
                    std::string said;
                    const bool ok = associate(deviceId, profile, said);
                    return Outcome(ok, said);
                },
                Outcome(false, "the agent ended before the association's outcome came"));
            note = outcome.second;
            return outcome.first;
        };
    }
    const auto onWorkerBool = [&calls](const std::function<bool(const std::string&,
                                                                const std::string&)>& function)
        -> std::function<bool(const std::string&, const std::string&)> {
        if (!function)
            return {};
        return [function, calls](const std::string& deviceId, const std::string& profile) {
            return OnWorker<bool>(
                calls, [function, deviceId, profile] { return function(deviceId, profile); },
                false);
        };
    };
    onWorker.disassociate = onWorkerBool(ops.disassociate);
    onWorker.isAssociated = onWorkerBool(ops.isAssociated);
    onWorker.isDefault = onWorkerBool(ops.isDefault);
    return onWorker;
}
