// The main window with the engine's traffic accounting, on the offscreen platform: the gauges
// drawn from the counted rates, the configured colours of the controls, and the curve window
// the window owns (shown at start, toggled by "+", fed after every tick, given the settings).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <memory>
#include <string>

#include "app/Controls.h"
#include "app/Monitor.h"
#include "app/ui/MonitorDlg.h"
#include "base/SettingsKeys.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeInterfaceCounters.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"
#include "traffic/ui/TrafficWnd.h"

namespace quibnet {
namespace {

constexpr unsigned kNic = 3;

class MonitorDlgTrafficTest : public ::testing::Test {
protected:
    void set(const keys::Key& key, const std::string& value) {
        keys::write(dir.path() / kSettingsFileName, key, value);
    }

    // Router/LAN mode on interface kNic, the window kept up for a minute.
    void start() {
        set(keys::kMiscCheckUpdates, "0");
        set(keys::kMiscCheckUsers, "0");
        set(keys::kMiscSplashWindow, "0");
        set(keys::kRasCheckRas, "60");
        set(keys::kNetworkRouterLan, "1");
        set(keys::kNetworkNicIndex, std::to_string(kNic));
        dlg = std::make_unique<CMonitorDlg>();
        MonitorDeps deps{clock,  mainThread, timers, dlg->view(), system, launcher, appPathsFor(dir.path(), dir.path()),
                         nullptr};
        deps.loadSupportLibrary = [](const std::filesystem::path&) { return SupportLibrary(); };
        deps.interfaceCounters = &counters;
        monitor = std::make_unique<CMonitor>(std::move(deps));
        dlg->attach(*monitor);
        dlg->setQuitHandler([](int) {});
        monitor->InitMainWindow();
        dlg->showAtStart();
        ASSERT_TRUE(monitor->messages().lanMode());
    }

    // One tick of the perfs timer with the counters moved by these bytes.
    void second(std::uint64_t received, std::uint64_t sent) {
        bytes.received += received;
        bytes.sent += sent;
        counters.next = bytes;
        timers.advance(1000);
        QApplication::processEvents();
    }

    QImage picture() { return dlg->grab().toImage(); }

    test::TempDir dir;
    test::FakeClock clock;
    test::SyncMainThread mainThread;
    test::FakeTimerHost timers{clock};
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    test::FakeInterfaceCounters counters;
    ByteCounters bytes{1'000'000, 100'000};
    std::unique_ptr<CMonitorDlg> dlg;
    std::unique_ptr<CMonitor> monitor;
};

TEST_F(MonitorDlgTrafficTest, GaugesShowTheCountedRatesAgainstTheLine) {
    start();
    second(0, 0);  // the first tick takes the baselines
    const QImage idle = picture();
    EXPECT_LT(qGreen(idle.pixel(300, 289)), 60) << "no bar yet";

    second(32768, 0);  // half the 64 kB/s line down, nothing up: the bar ends at 185 + 227
    const QImage half = picture();
    const QRgb barEnd = half.pixel(410, 289);
    EXPECT_GT(qGreen(barEnd), qRed(barEnd) + 60);
    EXPECT_NEAR(qGreen(barEnd), 127, 25) << "mid green at the bar's end";
    EXPECT_LT(qGreen(half.pixel(416, 289)), 60) << "the dark rest after it";
    EXPECT_LT(qRed(half.pixel(300, 319)), 60) << "no upload bar";
}

TEST_F(MonitorDlgTrafficTest, ConfiguredColoursPaintTheControlsAndKeepTheirFont) {
    set(keys::kColorsButtonsBackground, "2639400");  // 0x00BBGGRR: RGB(40, 70, 40)
    set(keys::kColorsZonesBackground, "3937340");    // RGB(60, 20, 60)
    start();
    const auto faceOf = [this](QWidget* control) {
        const QRect r = control->geometry();
        return QColor(picture().pixel(r.left() + 3, r.center().y()));
    };
    EXPECT_EQ(faceOf(dlg->button(ids::kButtonExit)), QColor(40, 70, 40));
    EXPECT_EQ(faceOf(dlg->zone(ids::kZoneDownload)), QColor(60, 20, 60));
    // The style sheet of the new colours leaves every control in the window's small font.
    for (QWidget* control :
         {static_cast<QWidget*>(dlg->button(ids::kButtonExit)), static_cast<QWidget*>(dlg->zone(ids::kZoneDownload)),
          static_cast<QWidget*>(&dlg->eventList())}) {
        EXPECT_EQ(control->font().pixelSize(), dlg->font().pixelSize()) << control->objectName().toStdString();
    }

    // Back to the built-in colours at the next load.
    set(keys::kColorsButtonsBackground, "-1");
    ASSERT_TRUE(monitor->messages().reloadConfig());
    EXPECT_EQ(faceOf(dlg->button(ids::kButtonExit)), QColor(33, 57, 82));
}

TEST_F(MonitorDlgTrafficTest, TheCurveWindowShowsAtStartTogglesWithPlusAndGetsEveryTick) {
    set(keys::kColorsTransparency, "180");
    start();
    CTrafficWnd* curve = dlg->trafficWindow();
    ASSERT_NE(curve, nullptr);
    EXPECT_TRUE(curve->isVisible()) << "TRAFFICWINDOW is on by default";
    EXPECT_EQ(curve->alpha(), 180);

    second(0, 0);
    second(2048, 1024);
    const auto s = static_cast<std::size_t>(clock.localNow().second);
    EXPECT_EQ(curve->recvRing()[s], 2048u);
    EXPECT_EQ(curve->sentRing()[s], 1024u);

    QPushButton* plus = dlg->button(ids::kButtonTrafficWindow);
    ASSERT_TRUE(plus->isEnabled());
    plus->click();
    EXPECT_FALSE(curve->isVisible());
    plus->click();
    EXPECT_TRUE(curve->isVisible());
}

TEST_F(MonitorDlgTrafficTest, TheCurveWindowStaysHiddenAtStartWhenNotAsked) {
    set(keys::kMiscTrafficWindow, "0");
    set(keys::kColorsTransparency, "255");
    start();
    ASSERT_NE(dlg->trafficWindow(), nullptr);
    EXPECT_FALSE(dlg->trafficWindow()->isVisible());
    EXPECT_FALSE(dlg->trafficWindow()->layered()) << "255: opaque, not layered";
}

}  // namespace
}  // namespace quibnet
