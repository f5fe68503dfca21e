#pragma once

#include <map>
#include <memory>

#include "platform/TimerHost.h"

class QTimer;

namespace quibnet {

// The engine's timers on Qt's event loop: one precise QTimer per id, made on first start and kept
// until the host goes, so a handler may stop or restart its own timer inside its tick. GUI
// thread only (the thread that calls start owns the timers).
class QtTimerHost final : public TimerHost {
public:
    QtTimerHost();
    ~QtTimerHost() override;
    QtTimerHost(const QtTimerHost&) = delete;
    QtTimerHost& operator=(const QtTimerHost&) = delete;

    void setHandler(Handler handler) override;
    void start(int id, std::int64_t periodMs) override;
    void stop(int id) override;
    bool running(int id) const override;

    // The interval the QTimer of id really uses (after the minimum); 0 when never started.
    int intervalMs(int id) const;

private:
    void tick(int id);

    Handler handler_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
};

}  // namespace quibnet
