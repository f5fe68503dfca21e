#pragma once

#include <chrono>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "fakes/FakeMonitorMessages.h"
#include "notify/NotifyCommon.h"

namespace quibnet::test {

using Lines = std::vector<std::string>;

// Waits (real time, bounded) until the owner's workers have all ended.
template <class Owner>
bool waitUntilIdle(const Owner& owner, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (owner.running() != 0) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline Lines logLines(const FakeMonitorMessages& messages) {
    Lines out;
    for (const auto& m : messages.messages()) {
        if (m.kind == "logLine") {
            out.push_back(m.text);
        }
    }
    return out;
}

// The alert mails the workers hand over, kept instead of sent.
class RecordedAlerts {
public:
    FailureAlertHook hook() {
        return [this](const FailureAlert& alert, std::stop_token) {
            std::lock_guard lock(mutex_);
            sent_.push_back(alert);
        };
    }
    std::vector<FailureAlert> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<FailureAlert> sent_;
};

}  // namespace quibnet::test
