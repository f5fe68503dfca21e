#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace quibnet {

// The start-up splash: a borderless window centred on the screen holding ids::kPictureSplash,
// shown on top of everything and faded in. The fade raises the opacity by 2 out of 255 every
// 10 ms, 128 steps (2, 4, ... 254, the last step fully opaque), about 1.28 s, driven by a timer
// so the start-up goes on meanwhile. Pure white in the picture is transparent (the window's shape).
class CSplashWnd final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFadeSteps = 128;
    static constexpr int kOpacityStep = 2;  // out of 255
    static constexpr int kStepMs = 10;

    CSplashWnd();

    // Shows the window centred and starts the fade.
    void start();
    // Closes the window once the fade has ended (at once when it has), then calls done.
    void closeWhenFaded(std::function<void()> done);

    // One step of the fade (the timer's tick).
    void fadeStep();
    int stepsDone() const { return steps_; }
    bool fading() const { return timer_.isActive(); }
    // The opacity the fade has reached, 0 to 255.
    int opacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void finish();

    QPixmap picture_;
    QTimer timer_;
    int steps_ = 0;
    bool closeRequested_ = false;
    std::function<void()> done_;
};

}  // namespace quibnet
