#include "platform/CallQueue.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quibnet {

CallQueue::CallQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

CallQueue::~CallQueue() {
    close();
}

bool CallQueue::enqueue(std::function<void()>& fn, Waiter* waiter) {
    if (closed_) {
        return false;
    }
    calls_.push_back(Call{std::move(fn), waiter});
    if (!wakePending_) {
        wakePending_ = true;
        wake_();
    }
    return true;
}

bool CallQueue::post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    return enqueue(fn, nullptr);
}

bool CallQueue::send(std::function<void()> fn, std::stop_token stop) {
    Waiter waiter;
    std::unique_lock lock(mutex_);
    if (stop.stop_requested() || !enqueue(fn, &waiter)) {
        return false;
    }
    const auto finished = [&] { return waiter.phase == Phase::done || waiter.phase == Phase::dropped; };
    if (!done_.wait(lock, stop, finished)) {
        if (waiter.phase == Phase::queued) {
            // Told to stop before the engine took the call: take it back so it never runs. Its
            // function is destroyed outside the lock, it may own things whose end posts again.
            const auto it =
                std::find_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.waiter == &waiter; });
            std::function<void()> abandoned = std::move(it->fn);
            calls_.erase(it);
            lock.unlock();
            return false;
        }
        // The engine runs it right now and it may read the sender's data: wait for the end.
        done_.wait(lock, finished);
    }
    return waiter.phase == Phase::done;
}

bool CallQueue::sendOrRun(std::function<void()> fn, std::stop_token stop, bool onEngineThread) {
    if (closed() || stop.stop_requested()) {
        return false;
    }
    if (onEngineThread) {
        fn();
        return true;
    }
    return send(std::move(fn), std::move(stop));
}

std::size_t CallQueue::drain() {
    std::size_t budget = 0;
    {
        std::lock_guard lock(mutex_);
        wakePending_ = false;
        budget = calls_.size();
    }
    std::size_t ran = 0;
    for (; ran < budget; ++ran) {
        Call call;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty() || closed_) {
                break;
            }
            call = std::move(calls_.front());
            calls_.pop_front();
            if (call.waiter != nullptr) {
                call.waiter->phase = Phase::running;
            }
        }
        // The function ends (and dies) before its sender is let go, even if it throws, so the sender
        // is never left waiting and nothing of the call outlives the sender's data.
        struct Finish {
            CallQueue& queue;
            Call& call;
            ~Finish() {
                call.fn = nullptr;
                if (call.waiter != nullptr) {
                    std::lock_guard lock(queue.mutex_);
                    call.waiter->phase = Phase::done;
                    queue.done_.notify_all();
                }
            }
        } finish{*this, call};
        call.fn();
    }
    return ran;
}

void CallQueue::close() {
    std::vector<Call> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (Call& call : calls_) {
            if (call.waiter != nullptr) {
                call.waiter->phase = Phase::dropped;
            }
            dropped.push_back(std::move(call));
        }
        calls_.clear();
        done_.notify_all();
    }
    // The functions die here, outside the lock: a post from their destructors gets a plain false.
}

bool CallQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t CallQueue::pending() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

}  // namespace quibnet
