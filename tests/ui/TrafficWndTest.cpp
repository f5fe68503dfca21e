#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/TestSupport.h"
#include "traffic/TrafficGeometry.h"
#include "traffic/ui/NamedFont.h"
#include "traffic/ui/TrafficWnd.h"

namespace quibnet {
namespace {

using Rings = std::array<std::uint32_t, geometry::kCurveSeconds>;
using test::TempDir;

constexpr int kFrench = 0;
constexpr int kEnglish = 1;
constexpr std::uint32_t kCapacity = 65536;

Rings filled(std::uint32_t value) {
    Rings r;
    r.fill(value);
    return r;
}

bool greenish(QColor c) {
    return c.green() > c.red() + 40 && c.green() > c.blue() + 40;
}
bool reddish(QColor c) {
    return c.red() > c.green() + 80 && c.red() > c.blue() + 80;
}

// The curve window on a fake clock, in a fresh settings folder.
class TrafficWndTest : public ::testing::Test {
protected:
    TrafficWndTest() {
        clock.setLocal(2024, 5, 17, 14, 20, 30);
        wnd.setLanguage(kEnglish);
        wnd.setCapacities(kCapacity, 16384);
    }

    std::filesystem::path settings() const { return dir / "QUIBNET.INI"; }
    // The window's picture below its title band: the plot, in the plot's own coordinates.
    QImage picture() {
        const QImage whole = wnd.grab().toImage();
        return whole.copy(0, wnd.captionHeight(), whole.width(), whole.height() - wnd.captionHeight());
    }
    // A window whose plot is w x h, under its title band.
    void plotSize(int w, int h) { wnd.resize(w, h + wnd.captionHeight()); }

    TempDir dir;
    test::FakeClock clock;
    std::unique_ptr<test::FakeTimerHost> ownTimers = std::make_unique<test::FakeTimerHost>(clock);
    test::FakeTimerHost* timers = ownTimers.get();
    CTrafficWnd wnd{clock, std::move(ownTimers)};
};

TEST_F(TrafficWndTest, IsAFramelessToolWindowOnTopTitledInTheLanguage) {
    EXPECT_TRUE(wnd.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(wnd.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(wnd.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(wnd.windowTitle().toStdString(), "Quibnet - Bandwidth usage");
    wnd.setLanguage(kFrench);
    EXPECT_EQ(wnd.windowTitle().toStdString(), "Quibnet - Utilisation de la bande passante");
}

TEST_F(TrafficWndTest, OpacityFollowsTheTransparencyAnd255IsOpaque) {
    // Where the desktop cannot blend windows (the offscreen platform here, Wayland), the rule
    // still decides the state but the window stays fully opaque.
    const bool blends = CTrafficWnd::opacitySupported();
    auto shown = [blends](double opacity) { return blends ? opacity : 1.0; };

    // Before the settings are read the window is layered at 200.
    EXPECT_TRUE(wnd.layered());
    EXPECT_EQ(wnd.alpha(), 200);
    EXPECT_NEAR(wnd.windowOpacity(), shown(200 / 255.0), 1e-3);

    wnd.show();
    struct {
        int alpha;
        bool layered;
        double opacity;
    } steps[] = {
        {128, true, 128 / 255.0}, {255, false, 1.0}, {0, true, 0.0}, {254, true, 254 / 255.0}, {255, false, 1.0}};
    for (const auto& s : steps) {
        wnd.setAlpha(s.alpha);
        EXPECT_EQ(wnd.layered(), s.layered) << s.alpha;
        EXPECT_EQ(wnd.alpha(), s.alpha);
        EXPECT_NEAR(wnd.windowOpacity(), shown(s.opacity), 1e-3) << s.alpha;
        ASSERT_NE(wnd.windowHandle(), nullptr);
        EXPECT_NEAR(wnd.windowHandle()->opacity(), shown(s.opacity), 1e-3) << s.alpha;
    }
}

TEST_F(TrafficWndTest, StartsInTheWorkAreasCornerUntilAPlaceIsSaved) {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    wnd.setSettingsPath(settings());
    wnd.show();
    EXPECT_EQ(wnd.geometry(), QRect(work.x() + work.width() - 400, work.y() + work.height() - 100, 400, 100));
}

TEST_F(TrafficWndTest, PlaceIsSavedWhenHiddenAndRestoredWhenShownAcrossRestarts) {
    wnd.setSettingsPath(settings());
    wnd.show();
    wnd.setGeometry(100, 120, 300, 80);
    wnd.hide();
    // LEFT, RIGHT, TOP, BOTTOM in that order, right and bottom one past the last pixel.
    EXPECT_EQ(test::readFile(settings()), "[TRAFFIC]\r\nLEFT=100\r\nRIGHT=400\r\nTOP=120\r\nBOTTOM=200\r\n");

    wnd.setGeometry(0, 0, 50, 50);  // moved while hidden: showing puts it back at the saved place
    wnd.toggle();
    EXPECT_TRUE(wnd.isVisible());
    EXPECT_EQ(wnd.geometry(), QRect(100, 120, 300, 80));

    // The user moves it, closes it (which only hides it and saves), and the program restarts.
    wnd.setGeometry(-50, 700, 420, 110);  // off screen counts as it is
    wnd.close();
    EXPECT_FALSE(wnd.isVisible());
    EXPECT_EQ(profile::readInt(settings(), "TRAFFIC", "LEFT", 0), -50);
    {
        CTrafficWnd next(clock);
        next.setSettingsPath(settings());
        next.show();
        EXPECT_EQ(next.geometry(), QRect(-50, 700, 420, 110));
        next.setGeometry(10, 20, 200, 60);
    }  // destroyed at program end: saved once more
    EXPECT_EQ(profile::readInt(settings(), "TRAFFIC", "RIGHT", 0), 210);
    EXPECT_EQ(profile::readInt(settings(), "TRAFFIC", "BOTTOM", 0), 80);
}

TEST_F(TrafficWndTest, NothingIsWrittenBeforeTheSettingsPathIsGiven) {
    wnd.show();
    wnd.hide();
    EXPECT_FALSE(std::filesystem::exists(settings()));
}

TEST_F(TrafficWndTest, ToggleHidesAVisibleWindowAndShowsAHiddenOne) {
    wnd.toggle();
    EXPECT_TRUE(wnd.isVisible());
    wnd.toggle();
    EXPECT_FALSE(wnd.isVisible());
}

TEST_F(TrafficWndTest, HalfTheCapacityDrawsHalfWayAndZeroOnTheBottomEdge) {
    plotSize(400, 100);  // m = 10, e = 90: half way is y = 55, the bottom edge y = 100
    wnd.updateRings(filled(kCapacity / 2), filled(0), kCapacity / 2, 0);
    const QImage img = picture();
    for (const int x : {150, 250, 350}) {
        EXPECT_TRUE(greenish(img.pixelColor(x, 54)) && greenish(img.pixelColor(x, 55))) << x;
        EXPECT_FALSE(greenish(img.pixelColor(x, 52))) << x;
        EXPECT_FALSE(greenish(img.pixelColor(x, 58))) << x;
        // The upload curve at zero lies on the bottom edge: its upper half shows on the last row.
        EXPECT_TRUE(reddish(img.pixelColor(x, 99))) << x;
        EXPECT_FALSE(reddish(img.pixelColor(x, 96))) << x;
    }
    EXPECT_EQ(wnd.windowTitle().toStdString(), "Download : 32 Kb/s / Upload : 0 Kb/s");
}

TEST_F(TrafficWndTest, FullCapacityLiesOnTheTopLine) {
    plotSize(400, 100);
    wnd.updateRings(filled(kCapacity), filled(kCapacity / 4), kCapacity, kCapacity / 4);
    const QImage img = picture();
    EXPECT_TRUE(greenish(img.pixelColor(300, 10)) && greenish(img.pixelColor(300, 9)));
    EXPECT_FALSE(greenish(img.pixelColor(300, 13)));
    // A quarter: y = 100 - 90 / 4 = 78 (the grid's last labelled line is at 77).
    EXPECT_TRUE(reddish(img.pixelColor(300, 78)) || reddish(img.pixelColor(300, 77)));
    EXPECT_EQ(wnd.windowTitle().toStdString(), "Download : 64 Kb/s / Upload : 16 Kb/s");
}

TEST_F(TrafficWndTest, CurrentSecondIsAtTheRightOldestAtTheLeft) {
    plotSize(400, 100);
    Rings recv = filled(0);
    recv[30] = kCapacity;  // the clock reads second 30: the newest entry
    Rings sent = filled(0);
    sent[31] = kCapacity;  // the oldest entry
    wnd.updateRings(recv, sent, 0, 0);
    const QImage img = picture();
    // The green spike ends in the window's right part at the top line, the red one starts at the plot's
    // left edge at the top line.
    auto columnsWith = [&](bool (*match)(QColor), int y) {
        int first = -1, last = -1;
        for (int x = 0; x < img.width(); ++x) {
            if (match(img.pixelColor(x, y))) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        return std::pair{first, last};
    };
    const auto [greenFirst, greenLast] = columnsWith(greenish, 11);
    const auto [redFirst, redLast] = columnsWith(reddish, 11);
    ASSERT_GE(greenFirst, 0);
    ASSERT_GE(redFirst, 0);
    EXPECT_GT(greenFirst, 360);
    EXPECT_LT(redLast, 80);
    EXPECT_GT(redFirst, 20);  // right of the labels
}

TEST_F(TrafficWndTest, ACapacityOfZeroDrawsAsOneBytePerSecond) {
    plotSize(400, 100);
    wnd.setCapacities(0, 0);
    wnd.updateRings(filled(0), filled(1), 0, 1);
    const QImage img = picture();  // no division by zero; one byte a second is the full scale
    EXPECT_TRUE(reddish(img.pixelColor(300, 10)));
    EXPECT_TRUE(greenish(img.pixelColor(300, 99)));
}

TEST_F(TrafficWndTest, SurfaceIsWhiteInAOnePixelBlackFrame) {
    plotSize(400, 100);
    const QImage img = picture();
    EXPECT_EQ(img.pixelColor(0, 50), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(399, 50), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(200, 0), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(1, 40), QColor(Qt::white));
}

// Frameless, the window has no title bar to show the rates in: a band across the top of its
// surface holds them, in the title's place, above the plot.
TEST_F(TrafficWndTest, TheRatesAreDrawnInATitleBandAboveThePlot) {
    plotSize(400, 100);
    const int band = wnd.captionHeight();
    EXPECT_GE(band, QFontMetrics(wnd.labelFont()).height());
    EXPECT_LE(band, 20);
    auto bandOf = [&](const QImage& whole) { return whole.copy(0, 0, whole.width(), band); };
    auto darkPixels = [](const QImage& img, int fromX, int toX) {
        int n = 0;
        for (int y = 1; y < img.height() - 1; ++y) {
            for (int x = fromX; x < toX; ++x) {
                n += img.pixelColor(x, y).lightness() < 80 ? 1 : 0;
            }
        }
        return n;
    };

    wnd.updateRings(filled(0), filled(0), 38 * 1024, 4 * 1024);
    const QImage first = wnd.grab().toImage();
    EXPECT_EQ(wnd.captionText().toStdString(), "Download : 38 Kb/s / Upload : 4 Kb/s");
    EXPECT_EQ(wnd.windowTitle(), wnd.captionText());
    // Text at the left of the band, nothing at its right end (the title is about 230 pixels).
    EXPECT_GT(darkPixels(bandOf(first), 4, 200), 60);
    EXPECT_EQ(darkPixels(bandOf(first), 330, 395), 0);

    // Other rates change the band and nothing else.
    wnd.updateRings(filled(0), filled(0), 512 * 1024, 0);
    const QImage second = wnd.grab().toImage();
    EXPECT_NE(bandOf(first), bandOf(second));
    EXPECT_EQ(first.copy(0, band, 400, 100), second.copy(0, band, 400, 100));

    wnd.setLanguage(kFrench);
    EXPECT_EQ(wnd.captionText().toStdString(), "Download : 512 Ko/s / Upload : 0 Ko/s");

    // A curve far above the scale stays in the plot: the band keeps its title.
    wnd.updateRings(filled(40 * kCapacity), filled(0), 38 * 1024, 4 * 1024);
    wnd.setLanguage(kEnglish);
    EXPECT_EQ(bandOf(wnd.grab().toImage()), bandOf(first));

    // A window too flat for a plot shows its band alone.
    wnd.resize(400, 6);
    EXPECT_EQ(wnd.captionHeight(), 6);
    EXPECT_FALSE(wnd.grab().toImage().isNull());
}

TEST_F(TrafficWndTest, RepaintsOncePerSecondWhileVisible) {
    wnd.resize(400, 100);
    EXPECT_FALSE(timers->running(CTrafficWnd::kRepaintTimer));
    wnd.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
    EXPECT_TRUE(timers->running(CTrafficWnd::kRepaintTimer));
    EXPECT_EQ(timers->period(CTrafficWnd::kRepaintTimer), 1000);
    // The first showing paints once; after that only the tick brings the new rates.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return wnd.windowTitle() == QLatin1String("Download : 0 Kb/s / Upload : 0 Kb/s"); }, 2000));
    QCoreApplication::processEvents();
    wnd.updateRings(filled(0), filled(0), 5 * 1024, 1024);
    QCoreApplication::processEvents();
    EXPECT_EQ(wnd.windowTitle().toStdString(), "Download : 0 Kb/s / Upload : 0 Kb/s");
    ASSERT_TRUE(timers->fire(CTrafficWnd::kRepaintTimer));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return wnd.windowTitle() == QLatin1String("Download : 5 Kb/s / Upload : 1 Kb/s"); }, 2000));
    wnd.hide();
    EXPECT_FALSE(timers->running(CTrafficWnd::kRepaintTimer));
}

// The tick repaints only a second whose picture differs from the one on the screen; the scale,
// labels and grid drawn once are drawn anew when the scale or the language changes.
TEST_F(TrafficWndTest, TickRedrawsOnlyWhatChangedAndTheScaleFollowsItsSettings) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    wnd.resize(400, 100);
    wnd.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
    wnd.updateRings(filled(0), filled(0), 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd.windowTitle().startsWith(QLatin1String("Download")); }, 2000));
    QCoreApplication::processEvents();
    wnd.installEventFilter(&counter);
    const QImage before = wnd.grab().toImage();
    counter.paints = 0;

    auto tick = [&] {
        EXPECT_TRUE(timers->fire(CTrafficWnd::kRepaintTimer));
        QCoreApplication::processEvents();
        return std::exchange(counter.paints, 0);
    };
    // A line at rest: the next seconds look the same.
    clock.advance(1000);
    EXPECT_EQ(tick(), 0);
    EXPECT_EQ(tick(), 0);
    // New rates: the curve and the title move.
    wnd.updateRings(filled(kCapacity / 2), filled(0), kCapacity / 2, 0);
    EXPECT_EQ(tick(), 1);
    EXPECT_EQ(wnd.windowTitle().toStdString(), "Download : 32 Kb/s / Upload : 0 Kb/s");
    EXPECT_EQ(tick(), 0);
    // Back to the first rates on another scale: the labels are redrawn for it, so the picture
    // is not the first one.
    wnd.updateRings(filled(0), filled(0), 0, 0);
    wnd.setCapacities(kCapacity * 4, 16384);
    EXPECT_EQ(tick(), 1);
    auto shot = [&] {
        const QImage img = wnd.grab().toImage();
        QCoreApplication::processEvents();
        counter.paints = 0;
        return img;
    };
    EXPECT_NE(shot(), before);
    // And the first scale again: the first picture, pixel for pixel.
    wnd.setCapacities(kCapacity, 16384);
    EXPECT_EQ(tick(), 1);
    EXPECT_EQ(shot(), before);
    wnd.setLanguage(kFrench);
    EXPECT_EQ(tick(), 1);
    wnd.removeEventFilter(&counter);
}

// Each second moves the last picture of the curves and draws only what is new in it; what shows
// must be what a window drawing the same rings whole shows, pixel for pixel, whatever the rates
// do: drifting, bursting above the scale, dropping to nothing, a second skipped, the current
// second counted again, a new scale, a new size.
TEST_F(TrafficWndTest, MovedCurvesShowWhatAWholeDrawingShows) {
    struct Case {
        int width, height;
        bool moved;  // whether the seconds at the first size and scale move the last picture
    };
    // 400 x 100 puts uneven steps between the points (5 and 6 columns); the small window crowds
    // the points; the wide one has the thicker pen and steps that alternate (12 and 13 columns),
    // where hardly a stroke keeps its shape from one second to the next and the curves are
    // drawn whole.
    for (const Case size : {Case{400, 100, true}, Case{170, 60, true}, Case{800, 300, false}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        test::FakeClock ticking;
        ticking.setLocal(2024, 5, 17, 14, 20, 30);
        CTrafficWnd moving{ticking, std::make_unique<test::FakeTimerHost>(ticking)};
        moving.setLanguage(kEnglish);
        std::uint32_t capacity = kCapacity;
        moving.setCapacities(capacity, 16384);
        moving.resize(size.width, size.height);
        Rings recv = filled(0);
        Rings sent = filled(0);
        std::uint32_t noise = 12345;
        auto next = [&] {
            noise = noise * 1103515245u + 12345u;
            return (noise >> 8) % 1000;
        };
        auto rate = [&](std::uint32_t t, std::uint32_t r) -> std::uint32_t {
            if (r < 40) {
                return 0;  // the line falls silent
            }
            if (r > 970) {
                return capacity * 3;  // a burst far above the scale
            }
            const std::uint32_t phase = t % 30;
            return capacity / 3 + (phase < 15 ? phase : 30 - phase) * (capacity / 40) + r * 7;
        };
        const std::uint64_t wholeBefore = moving.wholeCurveDrawings();
        int paints = 0;
        for (std::uint32_t t = 1; t <= 200; ++t) {
            if (t == 90) {
                capacity = kCapacity * 2;  // a new scale: everything moves down
                moving.setCapacities(capacity, 16384);
            }
            if (t == 150) {
                moving.resize(size.width + 37, size.height + 11);
            }
            // One tick a second; now and then two seconds at once, or the same second again.
            if (t % 47 == 0) {
                ticking.advance(2000);
            } else if (t % 53 != 0) {
                ticking.advance(1000);
            }
            const auto second = static_cast<std::size_t>(ticking.localNow().second);
            recv[second] = rate(t, next());
            sent[second] = rate(t + 11, next()) / 4;
            moving.updateRings(recv, sent, recv[second], sent[second]);
            const QImage shown = moving.grab().toImage();
            ++paints;

            CTrafficWnd whole{ticking, std::make_unique<test::FakeTimerHost>(ticking)};
            whole.setLanguage(kEnglish);
            whole.setCapacities(capacity, 16384);
            whole.resize(moving.size());
            whole.updateRings(recv, sent, recv[second], sent[second]);
            const QImage expected = whole.grab().toImage();
            ASSERT_EQ(shown.size(), expected.size());
            int differing = 0;
            int firstX = -1, firstY = -1;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    if (shown.pixel(x, y) != expected.pixel(x, y)) {
                        firstX = differing == 0 ? x : firstX;
                        firstY = differing == 0 ? y : firstY;
                        ++differing;
                    }
                }
            }
            ASSERT_EQ(differing, 0) << "second " << t << ", first at (" << firstX << ", " << firstY << ") " << std::hex
                                    << (firstX >= 0 ? shown.pixel(firstX, firstY) : 0) << " instead of "
                                    << (firstX >= 0 ? expected.pixel(firstX, firstY) : 0);
        }
        // Many of those pictures were moved rather than drawn whole. (Where the new scale's wider
        // labels or the new size leave the steps alternating, the curves are drawn whole.)
        if (size.moved) {
            EXPECT_GE(static_cast<std::uint64_t>(paints) - (moving.wholeCurveDrawings() - wholeBefore), 50u)
                << paints << " paints";
        }
    }
}

TEST_F(TrafficWndTest, LabelsAreBoldWithATenPixelCell) {
    const QFont& f = wnd.labelFont();
    EXPECT_TRUE(f.bold());
    const int cell = QFontMetrics(f).height();
    EXPECT_LE(cell, 10);
    EXPECT_GE(cell, 8);
}

TEST(NamedFont, MissingFacesFallBackToTheNearestKindAtTheirCellHeight) {
    struct {
        const char* face;
        int cell;
        QFont::Weight weight;
        bool fixedPitch;
    } cases[] = {
        {kFaceTahoma, 10, QFont::Bold, false},
        {kFaceArialBlack, 36, QFont::Black, false},
        {kFaceCourierNew, 16, QFont::Normal, true},
    };
    for (const auto& c : cases) {
        const QFont f = namedFont(QLatin1String(c.face), c.cell, c.weight);
        EXPECT_EQ(f.family(), QLatin1String(c.face)) << "asked for by name";
        const QFontInfo got(f);
        EXPECT_FALSE(got.family().isEmpty()) << c.face;
        EXPECT_EQ(got.fixedPitch(), c.fixedPitch) << c.face << " came as " << got.family().toStdString();
        const int height = QFontMetrics(f).height();
        EXPECT_LE(height, c.cell) << c.face;
        EXPECT_GE(height, c.cell * 3 / 4) << c.face;
    }
}

}  // namespace
}  // namespace quibnet
