#pragma once

#include <QObject>

#include <memory>
#include <ostream>

class QWidget;

namespace quibnet {

// The start-up benchmark's mark: when the main window is first exposed on screen, one line
// "quibnet-bench: shown NS" (NS: CLOCK_REALTIME in nanoseconds, the clock of `date +%s%N`) goes
// to `out`, and the mark stops watching. bench/startup_memory.sh subtracts the time it started
// the program. It watches every event of the application until then, so it exists only when
// QUIBNET_BENCH_MARK=1 asks for it.
class FirstExposeMark final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kEnvironmentVariable = "QUIBNET_BENCH_MARK";

    // A mark for `window` when the environment asks for one, otherwise null.
    static std::unique_ptr<FirstExposeMark> fromEnvironment(const QWidget& window, std::ostream& out);

    FirstExposeMark(const QWidget& window, std::ostream& out);
    ~FirstExposeMark() override;
    FirstExposeMark(const FirstExposeMark&) = delete;
    FirstExposeMark& operator=(const FirstExposeMark&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopWatching();

    const QWidget& window_;
    std::ostream& out_;
    bool watching_ = true;
};

}  // namespace quibnet
