// The curve window's repaint, once a second while it is shown: the whole surface drawn by its own
// paint event (QWidget::render into an image of the window's size) on Qt's offscreen platform,
// so the figure is the window's drawing without a display's round trips. A new second and its
// rates at every drawing, as the sampler hands them over: the clock moves one second and the
// ring takes that second's entry.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <stop_token>

#include "platform/Clock.h"
#include "platform/linux/SystemClock.h"
#include "traffic/TrafficGeometry.h"
#include "traffic/ui/TrafficWnd.h"

namespace {

using quibnet::CTrafficWnd;
namespace geometry = quibnet::geometry;

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_TrafficWndPaintBench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *instance;
}

using Rates = std::array<std::uint32_t, geometry::kCurveSeconds>;

// The time now, moved on by hand one second per drawing; local time is UTC, so that what is
// measured is the drawing rather than the C library's reading of the time zone.
class SecondsClock final : public quibnet::Clock {
public:
    SystemTime utcNow() const override { return start_ + std::chrono::seconds(seconds_); }
    quibnet::CalendarTime localTime(std::time_t t) const override {
        std::tm tm{};
        gmtime_r(&t, &tm);
        quibnet::CalendarTime out;
        out.year = tm.tm_year + 1900;
        out.month = tm.tm_mon + 1;
        out.day = tm.tm_mday;
        out.hour = tm.tm_hour;
        out.minute = tm.tm_min;
        out.second = tm.tm_sec;
        out.weekday = tm.tm_wday;
        out.yearDay = tm.tm_yday;
        return out;
    }
    std::int64_t monotonicMs() const override { return system_.monotonicMs(); }
    std::int64_t sinceBootMs() const override { return system_.sinceBootMs(); }
    bool sleepFor(std::int64_t ms, std::stop_token stop) const override { return system_.sleepFor(ms, stop); }
    void nextSecond() { ++seconds_; }

private:
    quibnet::SystemClock system_;
    SystemTime start_ = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    std::int64_t seconds_ = 0;
};

// A line that jumps from nothing to its full rate from one second to the next: both curves
// zigzag across the whole plot, the most outline there is to stroke.
std::uint32_t jaggedAt(std::uint32_t t, std::uint32_t scale) {
    return (t * 7919u) % scale;
}

// A line in ordinary use: rates that drift by a few per cent a second.
std::uint32_t steadyAt(std::uint32_t t, std::uint32_t scale) {
    const std::uint32_t phase = t % 40;
    return scale / 4 + (phase < 20 ? phase : 40 - phase) * (scale / 80);
}

void paintAtSize(benchmark::State& state, std::uint32_t (*rateAt)(std::uint32_t, std::uint32_t), int width,
                 int height) {
    app();
    SecondsClock clock;
    CTrafficWnd wnd(clock);
    wnd.setCapacities(65536, 16384);
    if (width > 0) {
        wnd.resize(width, height);
    }
    QImage img(wnd.size(), QImage::Format_ARGB32_Premultiplied);
    Rates recv{};
    Rates sent{};
    std::uint32_t t = 0;
    // A full minute first, so that the curves span the plot from the first measured drawing on.
    auto nextSecond = [&] {
        clock.nextSecond();
        ++t;
        const auto second = static_cast<std::size_t>(clock.localNow().second);
        recv[second] = rateAt(t, 70000);
        sent[second] = rateAt(t + 20, 20000);  // the same line, out of step
        wnd.updateRings(recv, sent, recv[second], sent[second]);
    };
    for (int s = 0; s < geometry::kCurveSeconds; ++s) {
        nextSecond();
        wnd.render(&img);
    }
    const std::uint64_t wholeBefore = wnd.wholeCurveDrawings();
    for (auto _ : state) {
        nextSecond();
        wnd.render(&img);
        benchmark::DoNotOptimize(img.constBits());
    }
    // The share of drawings that drew the curves whole instead of moving the last picture.
    state.counters["whole"] = benchmark::Counter(static_cast<double>(wnd.wholeCurveDrawings() - wholeBefore),
                                                 benchmark::Counter::kAvgIterations);
    state.counters["width"] = wnd.width();
    state.counters["height"] = wnd.height();
}

// The window at its default place and size.
void BM_CurveRepaintSteady(benchmark::State& state) {
    paintAtSize(state, &steadyAt, 0, 0);
}
BENCHMARK(BM_CurveRepaintSteady);

void BM_CurveRepaintJagged(benchmark::State& state) {
    paintAtSize(state, &jaggedAt, 0, 0);
}
BENCHMARK(BM_CurveRepaintJagged);

// Wider than 500 pixels: the curves' pen is twice as thick.
void BM_CurveRepaintSteadyWide(benchmark::State& state) {
    paintAtSize(state, &steadyAt, 800, 300);
}
BENCHMARK(BM_CurveRepaintSteadyWide);

}  // namespace
