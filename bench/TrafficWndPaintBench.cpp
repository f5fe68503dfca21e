// The curve window's repaint, once a second while it is shown: the whole surface drawn by its own
// paint event (QWidget::render into an image of the window's size) on Qt's offscreen platform,
// so the figure is the window's drawing without a display's round trips. A new second and new
// rates at every drawing, as the sampler hands them over.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <array>
#include <cstdint>
#include <memory>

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

// A line that jumps from nothing to its full rate from one second to the next: both curves
// zigzag across the whole plot, the most outline there is to stroke.
Rates jaggedAt(std::uint32_t i, std::uint32_t scale) {
    Rates ring{};
    for (std::size_t s = 0; s < ring.size(); ++s) {
        ring[s] = ((static_cast<std::uint32_t>(s) + i) * 7919u) % scale;
    }
    return ring;
}

// A line in ordinary use: rates that drift by a few per cent a second.
Rates steadyAt(std::uint32_t i, std::uint32_t scale) {
    Rates ring{};
    for (std::size_t s = 0; s < ring.size(); ++s) {
        const std::uint32_t t = (static_cast<std::uint32_t>(s) + i) % 40;
        ring[s] = scale / 4 + (t < 20 ? t : 40 - t) * (scale / 80);
    }
    return ring;
}

void paintAtSize(benchmark::State& state, Rates (*ringAt)(std::uint32_t, std::uint32_t), int width, int height) {
    app();
    const quibnet::SystemClock clock;
    CTrafficWnd wnd(clock);
    wnd.setCapacities(65536, 16384);
    if (width > 0) {
        wnd.resize(width, height);
    }
    QImage img(wnd.size(), QImage::Format_ARGB32_Premultiplied);
    std::uint32_t i = 0;
    for (auto _ : state) {
        const auto recv = ringAt(i, 70000);
        const auto sent = ringAt(i * 3, 20000);
        wnd.updateRings(recv, sent, recv[i % recv.size()], sent[i % sent.size()]);
        ++i;
        wnd.render(&img);
        benchmark::DoNotOptimize(img.constBits());
    }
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
