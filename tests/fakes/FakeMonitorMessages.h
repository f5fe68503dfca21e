#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/MonitorMessages.h"
#include "platform/Clock.h"

namespace quibnet::test {

// The engine's end of the message protocol, for tests of a worker: records each message with
// the clock's monotonic time, runs the hook (outside the lock, on the sender's thread, before
// the send returns, as the engine's handling would) and answers true until close() plays the
// engine's loop that ended. Thread-safe.
class FakeMonitorMessages final : public MonitorMessages {
public:
    struct Message {
        std::string kind;  // "logLine", "linkDown", "linkUp", "lanMode", "checkVersion", "reloadConfig"
        std::string text;  // logLine and linkUp
        std::int64_t atMs = 0;
    };

    explicit FakeMonitorMessages(const Clock& clock) : clock_(clock) {}

    void setHook(std::function<void(const Message&)> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

    std::vector<Message> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::size_t count(std::string_view kind) const {
        std::lock_guard lock(mutex_);
        return countLocked(kind);
    }
    // Waits (real time, bounded) until n messages of that kind have come; false when the limit
    // went by first. For tests that drive a worker thread.
    bool waitFor(std::string_view kind, std::size_t n,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return countLocked(kind) >= n; });
    }

    bool logLine(std::string_view text) override { return record("logLine", text); }
    bool linkDown() override { return record("linkDown", ""); }
    bool linkUp(std::string_view lanText) override { return record("linkUp", lanText); }
    bool lanMode() override { return record("lanMode", ""); }
    bool checkVersion() override { return record("checkVersion", ""); }
    bool reloadConfig() override { return record("reloadConfig", ""); }

private:
    std::size_t countLocked(std::string_view kind) const {
        std::size_t n = 0;
        for (const Message& m : messages_) {
            n += m.kind == kind ? 1 : 0;
        }
        return n;
    }

    bool record(const char* kind, std::string_view text) {
        Message message{kind, std::string(text), clock_.monotonicMs()};
        std::function<void(const Message&)> hook;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
            messages_.push_back(message);
            hook = hook_;
        }
        changed_.notify_all();
        if (hook) {
            hook(message);
        }
        return true;
    }

    const Clock& clock_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Message> messages_;
    std::function<void(const Message&)> hook_;
    bool closed_ = false;
};

}  // namespace quibnet::test
