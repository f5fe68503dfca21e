#pragma once

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "fakes/FakeClock.h"
#include "platform/ClockSetter.h"

namespace quibnet::test {

// Sets the fake clock, as the system would set its own: the wall clock moves by the offset, the
// monotonic tick stays. Records every step asked; a failure given by the test refuses them all.
// Thread-safe.
class FakeClockSetter final : public ClockSetter {
public:
    explicit FakeClockSetter(FakeClock& clock) : clock_(clock) {}

    void setServiceActive(std::optional<bool> active) {
        std::lock_guard lock(mutex_);
        serviceActive_ = active;
    }
    void refuse(Error error) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(error);
    }
    // The offsets asked, in microseconds, refused ones included.
    std::vector<std::int64_t> steps() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }

    std::optional<bool> timeServiceActive(std::stop_token) override {
        std::lock_guard lock(mutex_);
        return serviceActive_;
    }

    Result<std::int64_t> stepBy(std::int64_t offsetMicros, std::stop_token) override {
        std::lock_guard lock(mutex_);
        steps_.push_back(offsetMicros);
        if (failure_) {
            return *failure_;
        }
        const std::int64_t target = clock_.utcNowMicros() + offsetMicros;
        clock_.setUtcMs(target / 1000);
        return target;
    }

private:
    FakeClock& clock_;
    mutable std::mutex mutex_;
    std::optional<bool> serviceActive_ = false;
    std::optional<Error> failure_;
    std::vector<std::int64_t> steps_;
};

}  // namespace quibnet::test
