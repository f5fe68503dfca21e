/*
 * Shows a picture in a shaped, borderless window and fades it in by timer ticks. start() resets
 * the step count and runs the timer; each tick derives the window's opacity from that count, and
 * the last one stops the timer. The running timer is what marks a fade in progress, so a close
 * request made meanwhile waits for the last tick, while one made before start() or after the fade
 * finishes at once.
 */
#include "app/ui/SplashWnd.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <utility>

#include "app/Controls.h"
#include "app/ui/Pictures.h"

namespace quibnet {
namespace {

constexpr int kOpaque = 255;
constexpr QRgb kTransparentKey = 0xFFFFFFu;  // the colour key: white shows what lies behind

}  // namespace

CSplashWnd::CSplashWnd()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(Pictures::pixmap(ids::kPictureSplash)) {
    setFixedSize(picture_.size());
    if (!picture_.isNull()) {
        setMask(picture_.createMaskFromColor(QColor::fromRgb(kTransparentKey), Qt::MaskInColor));
    }
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kStepMs);
    connect(&timer_, &QTimer::timeout, this, &CSplashWnd::fadeStep);
}

void CSplashWnd::start() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    steps_ = 0;
    setWindowOpacity(0.0);
    show();
    raise();
    activateWindow();
    timer_.start();
}

int CSplashWnd::opacity() const {
    // The last step needs its own case: step 127 gives 127 * 2 = 254, but step 128 would give 256,
    // beyond the 255 that stands for opaque.
    if (steps_ >= kFadeSteps) {
        return kOpaque;
    }
    return steps_ * kOpacityStep;
}

void CSplashWnd::fadeStep() {
    if (steps_ >= kFadeSteps) {
        return;
    }
    ++steps_;
    setWindowOpacity(static_cast<double>(opacity()) / kOpaque);
    if (steps_ >= kFadeSteps) {
        timer_.stop();
        if (closeRequested_) {
            finish();
        }
    }
}

void CSplashWnd::closeWhenFaded(std::function<void()> done) {
    done_ = std::move(done);
    closeRequested_ = true;
    if (!fading()) {
        finish();
    }
}

void CSplashWnd::finish() {
    timer_.stop();
    hide();
    // The callback is moved out before it runs, so it is called once at most and may itself store
    // a new one.
    if (auto done = std::exchange(done_, {})) {
        done();
    }
}

void CSplashWnd::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

}  // namespace quibnet
