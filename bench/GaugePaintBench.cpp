// The main window's painting: the two gauges, redrawn after every traffic sample (once a second),
// and the whole window, drawn on paint events. Drawn into an image of the window's size on
// Qt's offscreen platform, so the figures are the raster engine's work without a display.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Controls.h"
#include "app/ui/MainWindowLayout.h"
#include "app/ui/MainWindowPainter.h"
#include "app/ui/Pictures.h"
#include "base/SettingsKeys.h"

namespace {

using quibnet::GaugeReading;
using quibnet::MainWindowPainter;

// Fonts and pictures need the application object; one for the whole run.
QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "bench_GaugePaintBench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
    return *instance;
}

QImage windowImage() {
    QImage img(quibnet::layout::kWindowWidth, quibnet::layout::kWindowHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// A settings file of its own, removed at the end of the benchmark.
class SettingsFile {
public:
    explicit SettingsFile(int useGradient)
        : path_(std::filesystem::temp_directory_path() /
                ("quibnet-gauge-bench-" + std::to_string(::getpid()) + "-" + std::to_string(useGradient) + ".ini")) {
        quibnet::keys::writeNumber(path_, quibnet::keys::kColorsUseMsImg32, useGradient);
    }
    ~SettingsFile() { std::filesystem::remove(path_); }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A different rate at each drawing, as the sampler gives them.
GaugeReading readingAt(std::uint32_t i) {
    return {(i * 7919u) % 90000u, (i * 104729u) % 20000u, 65536, 16384};
}

// The gauges as the window draws them after each sample: a painter on the surface, both gauges.
void drawGauges(benchmark::State& state, MainWindowPainter& painter) {
    QImage img = windowImage();
    std::uint32_t i = 0;
    for (auto _ : state) {
        QPainter p(&img);
        painter.drawTrafficGauges(p, readingAt(i++));
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
}

void BM_GaugesGradient(benchmark::State& state) {
    app();
    MainWindowPainter painter;
    drawGauges(state, painter);
}
BENCHMARK(BM_GaugesGradient);

// Solid bars (COLORS/USEMSIMG32 = 0), with the setting read from the file at each drawing.
void BM_GaugesSolidReadingTheSetting(benchmark::State& state) {
    app();
    const SettingsFile settings(0);
    MainWindowPainter painter;
    painter.setSettingsFile(settings.path());
    drawGauges(state, painter);
}
BENCHMARK(BM_GaugesSolidReadingTheSetting);

// Gradient bars with the setting read at each drawing: what the window does once a second.
void BM_GaugesGradientReadingTheSetting(benchmark::State& state) {
    app();
    const SettingsFile settings(1);
    MainWindowPainter painter;
    painter.setSettingsFile(settings.path());
    drawGauges(state, painter);
}
BENCHMARK(BM_GaugesGradientReadingTheSetting);

// The whole picture of a paint event: tile, ellipse, title, address, icon and gauges.
void BM_MainWindowPaint(benchmark::State& state) {
    app();
    MainWindowPainter painter;
    const QPixmap tile = quibnet::Pictures::pixmap(quibnet::ids::kPictureBackground);
    QImage img = windowImage();
    std::uint32_t i = 0;
    for (auto _ : state) {
        painter.paint(img,
                      {&tile, QStringLiteral("Quibnet v0.99"), QStringLiteral("203.0.113.45"), true, readingAt(i++)});
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_MainWindowPaint);

}  // namespace
