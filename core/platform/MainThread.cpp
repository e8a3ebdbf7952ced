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

}  // namespace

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
    QMetaObject::invokeMethod(
        app,
        [h, &fn] {
            {
                std::lock_guard lock(h->m);
                if (h->state == HandOver::Withdrawn)
                    return;
                h->state = HandOver::Running;
            }
            fn();
            {
                std::lock_guard lock(h->m);
                h->state = HandOver::Done;
            }
            h->cv.notify_all();
        },
        Qt::QueuedConnection);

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
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace kestra
