#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/MainThread.h"

namespace quibnet::test {

// The engine thread of unit tests is the caller's thread: send runs fn at once and returns true.
// Posts wait in a queue until the test calls drain(), as they would wait for the next turn of a
// real loop; a test that forgets to drain sees the posted work missing, never running too early.
// Sends from several real threads run one at a time (a recursive lock, so fn may send again).
// close() plays the loop that ended: send and post return false, queued posts are dropped.
class SyncMainThread final : public MainThread {
public:
    using MainThread::send;

    bool send(std::function<void()> fn, std::stop_token stop) override {
        if (closed_ || stop.stop_requested()) {
            return false;
        }
        std::lock_guard run(runMutex_);
        ++sends_;
        fn();
        return true;
    }

    bool post(std::function<void()> fn) override {
        std::lock_guard lock(queueMutex_);
        if (closed_) {
            return false;
        }
        posts_.push_back(std::move(fn));
        return true;
    }

    bool onEngineThread() const override { return true; }

    // Runs the queued posts oldest first, those posted meanwhile included; returns how many ran.
    std::size_t drain() {
        std::size_t ran = 0;
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(queueMutex_);
                if (posts_.empty()) {
                    return ran;
                }
                fn = std::move(posts_.front());
                posts_.pop_front();
            }
            std::lock_guard run(runMutex_);
            fn();
            ++ran;
        }
    }

    std::size_t pendingPosts() const {
        std::lock_guard lock(queueMutex_);
        return posts_.size();
    }
    int sendCount() const { return sends_; }

    void close() {
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(queueMutex_);
        closed_ = true;
        dropped.swap(posts_);
    }

private:
    std::atomic<bool> closed_{false};
    std::atomic<int> sends_{0};
    std::recursive_mutex runMutex_;
    mutable std::mutex queueMutex_;
    std::deque<std::function<void()>> posts_;
};

}  // namespace quibnet::test
