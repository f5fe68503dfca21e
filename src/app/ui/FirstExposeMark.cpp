/*
 * Installs an application-wide event filter that writes one timestamp line and then removes
 * itself. The window and the stream are held by reference, so both must outlive the mark.
 */
#include "app/ui/FirstExposeMark.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <ctime>

namespace quibnet {
namespace {

constexpr const char* kMarkPrefix = "quibnet-bench: shown ";
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

std::int64_t realtimeNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Widened before multiplying: 1,700,000,000 seconds become 1.7e18, which fits 64 bits but not
    // 32.
    return static_cast<std::int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

}  // namespace

std::unique_ptr<FirstExposeMark> FirstExposeMark::fromEnvironment(const QWidget& window, std::ostream& out) {
    // Only the exact value "1" counts; unset or "true" gives null.
    if (qEnvironmentVariable(kEnvironmentVariable) != QLatin1String("1")) {
        return nullptr;
    }
    return std::make_unique<FirstExposeMark>(window, out);
}

// The application's filter sees the expose event of the window's native window, which a
// widget filter never would: the widget only gets the paint that follows.
FirstExposeMark::FirstExposeMark(const QWidget& window, std::ostream& out) : window_(window), out_(out) {
    QCoreApplication::instance()->installEventFilter(this);
}

FirstExposeMark::~FirstExposeMark() {
    stopWatching();
}

void FirstExposeMark::stopWatching() {
    // Makes a second call harmless, as when the destructor follows an exposure already marked.
    if (watching_) {
        watching_ = false;
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool FirstExposeMark::eventFilter(QObject* watched, QEvent* event) {
    if (watching_ && event->type() == QEvent::Expose) {
        // Asked for on each expose event, because it is null until the native window exists.
        const QWindow* native = window_.windowHandle();
        // An expose event also arrives when a window stops being visible, hence the isExposed
        // test.
        if (native != nullptr && watched == native && native->isExposed()) {
            out_ << kMarkPrefix << realtimeNanoseconds() << '\n' << std::flush;
            stopWatching();
        }
    }
    // The event is passed on, never swallowed, so the window still paints.
    return QObject::eventFilter(watched, event);
}

}  // namespace quibnet
