// Handing work from a worker thread to the main thread. A worker's notifications (data received,
// connection made, command completed) must run on the main thread, and the worker waits until
// they have run, so that what it hands over is handled in order and never piles up.
#pragma once

#include <atomic>
#include <functional>

namespace kestra {

// True on the thread that runs the application's event loop.
bool isMainThread();

// Runs fn on the main thread and returns after it has run. Called on the main thread itself, it
// runs fn directly. Needs a QCoreApplication.
//
// cancel: when given and set while fn is still waiting for its turn, the hand-over is withdrawn
// (fn never runs) and the call returns false. This lets a worker that is told to stop leave even
// while the main thread is busy waiting for that worker to end. A hand-over that has started
// always runs to its end. Returns true when fn ran.
bool runOnMainThreadAndWait(const std::function<void()>& fn, const std::atomic<bool>* cancel = nullptr);

// Runs fn later on the main thread and returns at once.
void postToMainThread(std::function<void()> fn);

}  // namespace kestra
