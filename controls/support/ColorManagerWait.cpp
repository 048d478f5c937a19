#include "controls/support/ColorManagerWait.h"

#include "platform/ColorManagerClient.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// The waiting side's state: `done` is set by the worker (under the mutex),
// `loop` is touched on the waiting thread only.
struct Waiting
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    QEventLoop* loop = nullptr;

    bool IsDone()
    {
        const std::lock_guard lock(mutex);
        return done;
    }
    void WaitUntilDone()
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return done; });
    }
};

// Held by the posted work: when the work has run, or when the worker
// dropped it without running it, the wait is over. The waiting thread is
// told both ways: the condition (for a wait that no longer runs an event
// loop) and a queued call that ends its loop.
class Waker
{
public:
    Waker(QCoreApplication* app, std::shared_ptr<Waiting> waiting)
        : m_app(app), m_waiting(std::move(waiting))
    {
    }
    ~Waker()
    {
        {
            const std::lock_guard lock(m_waiting->mutex);
            m_waiting->done = true;
        }
        m_waiting->finished.notify_all();
        QMetaObject::invokeMethod(
            m_app,
            [waiting = std::move(m_waiting)] {
                if (waiting->loop != nullptr)
                    waiting->loop->quit();
            },
            Qt::QueuedConnection);
    }
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

private:
    QCoreApplication* m_app;
    std::shared_ptr<Waiting> m_waiting;
};

} // namespace

void RunColorManagerWork(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
    {
        // No event loop to keep running: the outcome is waited for here.
        platform::PostColorManagerWork(work);
        platform::WaitForColorManagerWork(std::numeric_limits<int>::max());
        return;
    }
    auto waiting = std::make_shared<Waiting>();
    auto waker = std::make_shared<Waker>(app, waiting);
    platform::PostColorManagerWork([work, waker] { work(); });
    waker.reset(); // the work's copy alone wakes the wait
    QEventLoop loop;
    waiting->loop = &loop;
    // Only the waker ends this loop, or the program being told to end
    // (QCoreApplication::exit ends every loop, and a loop started after it
    // returns at once). The caller is promised the outcome all the same: it
    // is then waited for without an event loop (the work's colord calls
    // have time limits, and the window is on its way out).
    if (!waiting->IsDone())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    waiting->loop = nullptr;
    waiting->WaitUntilDone();
}
