#pragma once

#include <functional>
#include <stop_token>
#include <utility>

namespace quibnet {

// The engine thread as seen from workers: the blocking send of the message protocol.
// Workers never touch engine state; they hand the engine a function to run on its own thread.
class MainThread {
public:
    virtual ~MainThread() = default;

    // Runs fn on the engine thread and returns after it ran. Called on the engine thread itself,
    // runs fn directly (no deadlock). Returns false, without running fn, when the engine's loop
    // has ended (shutdown), so a late worker never waits forever.
    bool send(std::function<void()> fn) { return send(std::move(fn), std::stop_token{}); }
    // The same, and a worker told to stop while it waits gives up: returns false and fn never runs,
    // so an engine that joins its workers never deadlocks against a worker stuck in send. When fn
    // has started already, waits until it has ended and returns true (fn may use the sender's data).
    // Implementations override this one and add `using MainThread::send;`.
    virtual bool send(std::function<void()> fn, std::stop_token stop) = 0;
    // Queues fn to run on the engine thread and returns at once. Returns false when the loop ended.
    virtual bool post(std::function<void()> fn) = 0;
    // True when called from the engine thread.
    virtual bool onEngineThread() const = 0;
};

}  // namespace quibnet
