#include "platform/qt/QtTimerHost.h"

#include <QTimer>
#include <algorithm>
#include <limits>
#include <utility>

namespace quibnet {

QtTimerHost::QtTimerHost() = default;

QtTimerHost::~QtTimerHost() = default;

void QtTimerHost::setHandler(Handler handler) {
    handler_ = std::move(handler);
}

void QtTimerHost::start(int id, std::int64_t periodMs) {
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        // Precise: the coarse default may shift a 1 s tick by 50 ms, which the statistics see.
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, id] { tick(id); });
    }
    const std::int64_t interval =
        std::clamp<std::int64_t>(periodMs, kMinTimerPeriodMs, std::numeric_limits<int>::max());
    timer->start(static_cast<int>(interval));  // restarts a running timer: next tick one period from now
}

void QtTimerHost::stop(int id) {
    const auto it = timers_.find(id);
    if (it != timers_.end()) {
        it->second->stop();
    }
}

bool QtTimerHost::running(int id) const {
    const auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

int QtTimerHost::intervalMs(int id) const {
    const auto it = timers_.find(id);
    return it == timers_.end() ? 0 : it->second->interval();
}

void QtTimerHost::tick(int id) {
    // A copy, so a handler that replaces the handler does not destroy itself while it runs.
    const Handler handler = handler_;
    if (handler) {
        handler(id);
    }
}

}  // namespace quibnet
