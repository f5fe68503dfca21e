#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/MainThread.h"

namespace quibnet::test {

// The engine thread of unit tests is the caller's thread: send runs fn at once and returns true.
// Posts wait in a queue until the test calls drain(), as they would wait for the next turn of a
// real loop; a test that forgets to drain sees the posted work missing, never running too early.
// Sends from several real threads run one at a time (a recursive lock, so fn may send again), and
// not while the test runs an engine call through asEngine.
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
        const Inside inside;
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

    // Runs fn as a turn of the engine thread: a test that calls the engine directly while its
    // workers send holds them back meanwhile, as a real loop busy with a turn would.
    template <class Fn>
    void asEngine(Fn&& fn) {
        std::lock_guard run(runMutex_);
        const Inside inside;
        std::forward<Fn>(fn)();
    }

    // Whether the caller runs as the engine thread would: on the thread that made this object
    // (the test's, which drives the engine directly) or inside what a send or a drain runs.
    // Lets a test tell a call the engine made itself from one a worker made.
    bool onEngineContext() const { return std::this_thread::get_id() == owner_ || depth_ > 0; }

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
            const Inside inside;
            fn();
            ++ran;
        }
    }

    // Runs the posts as they come until busy() is false and none is queued: for tests whose code
    // hands work to threads of its own that post their end. Waits in real time, bounded; false
    // when the limit went by first.
    bool settle(const std::function<bool()>& busy, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const bool working = busy();  // before the drain: a worker posts before it counts as ended
            if (drain() == 0 && !working) {
                return true;
            }
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    struct Inside {
        Inside() { ++depth_; }
        ~Inside() { --depth_; }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;
    };
    inline static thread_local int depth_ = 0;

    std::thread::id owner_ = std::this_thread::get_id();
    std::atomic<bool> closed_{false};
    std::atomic<int> sends_{0};
    std::recursive_mutex runMutex_;
    mutable std::mutex queueMutex_;
    std::deque<std::function<void()>> posts_;
};

}  // namespace quibnet::test
