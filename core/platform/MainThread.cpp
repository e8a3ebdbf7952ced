#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kestra {

namespace {

struct HandOver {
    enum State { Pending, Running, Done, Withdrawn };
    std::mutex m;
    std::condition_variable cv;
    State state = Pending;
};

// Qt's event queue hands a posted call over under locks that ThreadSanitizer cannot see (they are
// inside the uninstrumented Qt library), so a call posted from a worker would look like a race with
// the main thread reading what the worker wrote. Posting under this mutex, and taking it once on
// the main thread before the call reads anything, makes the hand-over visible. Held for moments.
std::mutex& postMutex()
{
    static std::mutex m;
    return m;
}

void afterHandOver()
{
    std::lock_guard lock(postMutex());
}

} // namespace

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool runOnMainThreadAndWait(const std::function<void()>& fn, const std::atomic<bool>* cancel)
{
    auto* app = QCoreApplication::instance();
    if (!app || isMainThread()) {
        fn();
        return true;
    }

    auto h = std::make_shared<HandOver>();
    std::unique_lock post(postMutex());
    QMetaObject::invokeMethod(
        app,
        [h, &fn] {
            afterHandOver();
            {
                std::lock_guard lock(h->m);
                if (h->state == HandOver::Withdrawn)
                    return;
                h->state = HandOver::Running;
            }
            // Done even when fn throws, so that the worker never waits for ever; the exception goes
            // on to the application's handler.
            struct MarkDone {
                HandOver& h;
                ~MarkDone()
                {
                    {
                        std::lock_guard lock(h.m);
                        h.state = HandOver::Done;
                    }
                    h.cv.notify_all();
                }
            } done{*h};
            fn();
        },
        Qt::QueuedConnection);
    post.unlock();

    std::unique_lock lock(h->m);
    for (;;) {
        if (h->state == HandOver::Done)
            return true;
        if (h->state == HandOver::Pending && cancel && cancel->load(std::memory_order_acquire)) {
            h->state = HandOver::Withdrawn;
            return false;
        }
        if (cancel)
            h->cv.wait_for(lock, std::chrono::milliseconds(5));
        else
            h->cv.wait(lock);
    }
}

void postToMainThread(std::function<void()> fn)
{
    auto* app = QCoreApplication::instance();
    std::lock_guard post(postMutex());
    QMetaObject::invokeMethod(
        app,
        [fn = std::move(fn)] {
            afterHandOver();
            fn();
        },
        Qt::QueuedConnection);
}

} // namespace kestra
