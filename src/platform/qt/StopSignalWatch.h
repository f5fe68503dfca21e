#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "platform/Result.h"

class QSocketNotifier;

namespace quibnet {

// SIGTERM, SIGINT and SIGHUP on Qt's event loop: the end of the session as a service manager or
// a terminal tells it. The signals are blocked in every thread and read from a signalfd, so the
// handler runs on the GUI thread like any other event. Block them before the first thread starts
// (blockStopSignals), since threads inherit the mask; programs the engine starts get a clean mask.
class StopSignalWatch final : public QObject {
    Q_OBJECT

public:
    // Blocks the three signals for this thread and every thread it starts afterwards.
    static Result<void> blockStopSignals();

    // Reads the blocked signals; onStop runs for each one that arrives.
    static Result<std::unique_ptr<StopSignalWatch>> create(std::function<void(int signo)> onStop);
    // Through create() only (the key is private).
    struct Key {
    private:
        Key() = default;
        friend class StopSignalWatch;
    };
    StopSignalWatch(Key, int fd, std::function<void(int)> onStop);
    ~StopSignalWatch() override;
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

private:
    void readSignals();

    int fd_;
    std::function<void(int)> onStop_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quibnet
