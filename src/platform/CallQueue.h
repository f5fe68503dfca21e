#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>

namespace quibnet {

// The queue behind the MainThread implementations of the event loops: workers queue calls, the
// engine thread runs them in arrival order. A sender from another thread waits until its call
// has run, until it is told to stop, or until the queue is closed (the loop ended); in the last
// two cases its call never runs. Which thread is the engine thread is the owner's business; it
// tells sendOrRun, which runs a send made on the engine thread directly instead of queueing it.
class CallQueue {
public:
    // wake is called when a call arrives and no wake-up is pending: it must make the engine
    // thread call drain() soon (write an eventfd, post an event). It runs under the queue's lock,
    // so it only signals and never calls back into the queue; close() therefore guarantees that
    // no wake is running or will run, and the owner may free what wake uses.
    explicit CallQueue(std::function<void()> wake);
    ~CallQueue();
    CallQueue(const CallQueue&) = delete;
    CallQueue& operator=(const CallQueue&) = delete;

    // Queues fn and returns at once; false when closed.
    bool post(std::function<void()> fn);
    // Queues fn and waits until the engine thread has run it (true). Returns false, fn never run,
    // when the queue is closed or closes meanwhile, or when stop is requested before fn started.
    // Never call it on the engine thread: nobody would drain.
    bool send(std::function<void()> fn, std::stop_token stop);
    // MainThread::send of the loop that owns the queue: false, fn never run, when the queue is
    // closed or stop is requested; on the engine thread fn runs at once; otherwise send().
    bool sendOrRun(std::function<void()> fn, std::stop_token stop, bool onEngineThread);
    // On the engine thread: runs the calls queued now, oldest first, one at a time, so a drain
    // nested inside a call (a modal loop) goes on in order. Calls queued meanwhile get a wake of
    // their own. Returns how many calls ran.
    std::size_t drain();
    // Refuses new calls, drops the queued ones and releases their senders with false. Idempotent.
    void close();
    bool closed() const;
    std::size_t pending() const;

private:
    enum class Phase { queued, running, done, dropped };
    struct Waiter {
        Phase phase = Phase::queued;
    };
    struct Call {
        std::function<void()> fn;
        Waiter* waiter = nullptr;  // the blocked sender's state; null for a post
    };

    bool enqueue(std::function<void()>& fn, Waiter* waiter);

    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::condition_variable_any done_;
    std::deque<Call> calls_;
    bool wakePending_ = false;
    bool closed_ = false;
};

}  // namespace quibnet
