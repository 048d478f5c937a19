#include "controls/support/ColorManagerWait.h"

#include "platform/ColorManagerClient.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <limits>
#include <memory>

namespace {

// The waiting side's state, touched on the waiting thread only.
struct Waiting
{
    bool done = false;
    QEventLoop* loop = nullptr;
};

// Held by the posted work: when the work has run, or when the worker
// dropped it without running it, the waiting thread is woken by a queued
// call.
class Waker
{
public:
    Waker(QCoreApplication* app, std::shared_ptr<Waiting> waiting)
        : m_app(app), m_waiting(std::move(waiting))
    {
    }
    ~Waker()
    {
        QMetaObject::invokeMethod(
            m_app,
            [waiting = std::move(m_waiting)] {
                waiting->done = true;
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
    // An exit of every loop (the application quitting) does not end the
    // wait: the caller is promised the outcome.
    while (!waiting->done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    waiting->loop = nullptr;
}
