#pragma once

#include <cstddef>
#include <memory>

#include "platform/CallQueue.h"
#include "platform/MainThread.h"

class QObject;

namespace quibnet {

// The engine thread of the GUI: the thread that makes this object (Qt's GUI thread). Calls travel
// as queued invocations on a private object of that thread, so they run in nested loops too (a
// message box, a modal dialog). A send from another thread waits until its call has run; a send
// on the GUI thread runs at once.
//
// The wait is our own rather than Qt::BlockingQueuedConnection, whose semaphore neither a stop
// token nor the end of the application can release: when the application is about to quit (or
// goes away), every blocked sender is released with false and later sends return false at once,
// so the shutdown that joins the workers after exec() never deadlocks against one of them.
// Make it after the application object: made without one, only close() ends it.
class QtMainThread final : public MainThread {
public:
    using MainThread::send;

    QtMainThread();
    ~QtMainThread() override;
    QtMainThread(const QtMainThread&) = delete;
    QtMainThread& operator=(const QtMainThread&) = delete;

    bool send(std::function<void()> fn, std::stop_token stop) override;
    bool post(std::function<void()> fn) override;
    bool onEngineThread() const override;

    // Ends the service early (the application's quit does it too): sends and posts return false,
    // blocked senders are released, queued calls are dropped.
    void close() { queue_.close(); }
    bool closed() const { return queue_.closed(); }
    std::size_t pendingCalls() const { return queue_.pending(); }

private:
    std::unique_ptr<QObject> context_;  // lives on the engine thread; receives the queued calls
    CallQueue queue_;
};

}  // namespace quibnet
