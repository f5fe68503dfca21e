#include <gtest/gtest.h>

#include <QtGlobal>

#include <vector>

#include "app/ui/SplashWnd.h"

namespace quibnet {
namespace {

// The offscreen platform warns at every opacity change it cannot show: keep the log readable.
class QuietOpacityWarnings {
public:
    QuietOpacityWarnings() { previous() = qInstallMessageHandler(&filter); }
    ~QuietOpacityWarnings() { qInstallMessageHandler(previous()); }
    QuietOpacityWarnings(const QuietOpacityWarnings&) = delete;
    QuietOpacityWarnings& operator=(const QuietOpacityWarnings&) = delete;

private:
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains(QLatin1String("window opacity"))) {
            return;
        }
        if (previous() != nullptr) {
            previous()(type, context, message);
        }
    }
};

// The fade is stepped by hand here: the window's own 10 ms timer never gets a turn, since the
// test runs no event loop while it steps.
TEST(SplashWndTest, FadesInOver128StepsOfTwoEndingOpaque) {
    const QuietOpacityWarnings quiet;
    CSplashWnd splash;
    EXPECT_EQ(splash.size(), QSize(444, 70));
    splash.start();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_TRUE(splash.fading());

    std::vector<int> seen;
    for (int i = 0; i < CSplashWnd::kFadeSteps; ++i) {
        splash.fadeStep();
        seen.push_back(splash.opacity());
    }
    ASSERT_EQ(seen.size(), 128u);
    EXPECT_EQ(seen[0], 2);
    EXPECT_EQ(seen[1], 4);
    EXPECT_EQ(seen[126], 254);
    EXPECT_EQ(seen[127], 255);
    EXPECT_FALSE(splash.fading());
    EXPECT_DOUBLE_EQ(splash.windowOpacity(), 1.0);

    splash.fadeStep();  // past the end: nothing changes
    EXPECT_EQ(splash.stepsDone(), CSplashWnd::kFadeSteps);
}

TEST(SplashWndTest, CloseWaitsForTheEndOfTheFade) {
    const QuietOpacityWarnings quiet;
    CSplashWnd splash;
    splash.start();
    int done = 0;
    for (int i = 0; i < 10; ++i) {
        splash.fadeStep();
    }
    splash.closeWhenFaded([&done] { ++done; });
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(splash.isVisible());
    while (splash.fading()) {
        splash.fadeStep();
    }
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(splash.isVisible());

    // Once faded, a close request is served at once.
    CSplashWnd faded;
    faded.start();
    while (faded.fading()) {
        faded.fadeStep();
    }
    faded.closeWhenFaded([&done] { ++done; });
    EXPECT_EQ(done, 2);
    EXPECT_FALSE(faded.isVisible());
}

}  // namespace
}  // namespace quibnet
