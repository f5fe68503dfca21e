#include "fakes/FakeTimerHost.h"

#include <algorithm>
#include <utility>

#include "fakes/FakeClock.h"

namespace quibnet::test {

namespace {

std::int64_t effectivePeriod(std::int64_t periodMs) {
    return std::max(periodMs, kMinTimerPeriodMs);
}

}  // namespace

void FakeTimerHost::setHandler(Handler handler) {
    handler_ = std::move(handler);
}

void FakeTimerHost::start(int id, std::int64_t periodMs) {
    Timer& t = timers_[id];
    t.periodMs = periodMs;
    t.dueMs = now() + effectivePeriod(periodMs);
    t.order = ++starts_;
    t.running = true;
    calls_.push_back({Call::Kind::start, id, periodMs});
}

void FakeTimerHost::stop(int id) {
    calls_.push_back({Call::Kind::stop, id, 0});
    const auto it = timers_.find(id);
    if (it != timers_.end()) {
        it->second.running = false;
    }
}

bool FakeTimerHost::running(int id) const {
    const auto it = timers_.find(id);
    return it != timers_.end() && it->second.running;
}

bool FakeTimerHost::fire(int id) {
    if (!running(id)) {
        return false;
    }
    tick(id);
    return true;
}

int FakeTimerHost::advance(std::int64_t ms) {
    const std::int64_t target = now() + std::max<std::int64_t>(ms, 0);
    int fired = 0;
    for (;;) {
        // The handler may start and stop timers, so the next one is looked for afresh each time.
        const Timer* next = nullptr;
        int nextId = 0;
        for (const auto& [id, t] : timers_) {
            if (t.running && t.dueMs <= target &&
                (next == nullptr || t.dueMs < next->dueMs || (t.dueMs == next->dueMs && t.order < next->order))) {
                next = &t;
                nextId = id;
            }
        }
        if (next == nullptr) {
            break;
        }
        if (next->dueMs > now()) {
            moveTo(next->dueMs);
        }
        // Re-armed before the handler runs, so a start or stop inside the tick has the last word.
        Timer& t = timers_[nextId];
        t.dueMs += effectivePeriod(t.periodMs);
        if (t.dueMs <= now()) {
            t.dueMs = now() + effectivePeriod(t.periodMs);  // the clock jumped past it: no catching up
        }
        tick(nextId);
        ++fired;
    }
    if (now() < target) {
        moveTo(target);
    }
    return fired;
}

std::int64_t FakeTimerHost::period(int id) const {
    const auto it = timers_.find(id);
    return it == timers_.end() ? 0 : it->second.periodMs;
}

std::int64_t FakeTimerHost::nextTickIn(int id) const {
    const auto it = timers_.find(id);
    if (it == timers_.end() || !it->second.running) {
        return -1;
    }
    return std::max<std::int64_t>(it->second.dueMs - now(), 0);
}

std::vector<int> FakeTimerHost::runningIds() const {
    std::vector<int> ids;
    for (const auto& [id, t] : timers_) {
        if (t.running) {
            ids.push_back(id);
        }
    }
    return ids;
}

std::int64_t FakeTimerHost::now() const {
    return clock_ != nullptr ? clock_->monotonicMs() : ownNowMs_;
}

void FakeTimerHost::moveTo(std::int64_t ms) {
    if (clock_ != nullptr) {
        clock_->advance(ms - clock_->monotonicMs());
    } else {
        ownNowMs_ = ms;
    }
}

void FakeTimerHost::tick(int id) {
    // A copy, so a handler that replaces the handler does not destroy itself while it runs.
    const Handler handler = handler_;
    if (handler) {
        handler(id);
    }
}

}  // namespace quibnet::test
