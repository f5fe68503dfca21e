// Pictures for a person to look at, written by scripts/screenshot.sh beside its screenshots of the
// running program: the main window's gauges at a few rates in the built-in and a configured colour
// scheme, and the traffic curve window over a minute of varying traffic. The windows are drawn
// from fixed figures on a fixed clock, so each run draws the same pictures.
//
//   window_shots OUTDIR
//
// Exit status 0 when every picture was written, 1 when one was not, 2 on a wrong command line.

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/Controls.h"
#include "app/ui/MainWindowPainter.h"
#include "base/SettingsKeys.h"
#include "fakes/FakeClock.h"
#include "fakes/TestSupport.h"
#include "traffic/TrafficGeometry.h"
#include "traffic/ui/TrafficWnd.h"
#include "ui/SkinnedWindow.h"

namespace quibnet {
namespace {

constexpr int kFrench = 0;
constexpr int kEnglish = 1;
constexpr std::uint32_t kDown = 65536;
constexpr std::uint32_t kUp = 16384;

bool saved(bool ok, const std::filesystem::path& file) {
    if (ok) {
        std::printf("window_shots: %s\n", file.c_str());
    } else {
        std::fprintf(stderr, "window_shots: could not write %s\n", file.c_str());
    }
    return ok;
}

QString pathText(const std::filesystem::path& file) {
    return QString::fromStdString(file.string());
}

// The skinned main window at a few rates, in two colour schemes, with and without gradients.
bool gaugeShots(const std::filesystem::path& out) {
    struct Shot {
        const char* name;
        std::uint32_t recv, sent;
        bool builtIn;
        bool gradients;
    } shots[] = {
        {"main-builtin-idle.png", 0, 0, true, true},
        {"main-builtin-half.png", kDown / 2, kUp / 4, true, true},
        {"main-builtin-full.png", kDown, kUp, true, true},
        {"main-builtin-above.png", kDown * 2, kUp * 3, true, true},
        {"main-configured-half.png", kDown / 2, kUp * 3 / 4, false, true},
        {"main-configured-solid.png", kDown * 3 / 4, kUp / 3, false, false},
    };
    bool all = true;
    for (const Shot& shot : shots) {
        test::TempDir dir;
        test::SkinnedWindow window;
        window.address = QStringLiteral("203.0.113.45");
        window.connected = shot.recv != 0;
        window.reading = {shot.recv, shot.sent, kDown, kUp};
        if (!shot.gradients) {
            keys::writeNumber(dir / "QUIBNET.INI", keys::kColorsUseMsImg32, 0);
            window.painter.setSettingsFile(dir / "QUIBNET.INI");
        }
        // The configured scheme: light grey buttons with navy text, a cream list, black zones
        // with green figures (0x00BBGGRR values as the look page stores them).
        window.setStyleSheet(skinStyleSheet(shot.builtIn ? geometry::SkinColours{}
                                                         : geometry::skinColours(0x00D0D0D0, 0x00800000, 0x00E0F8FF,
                                                                                 0x00202020, 0x00000000, 0x0000FF00)));
        window.list->addItem(QStringLiteral("17/05/2024 @ 14:20:01 : Perfs timer ON"));
        window.list->addItem(QStringLiteral("17/05/2024 @ 14:20:01 : Stats timer ON"));
        window.list->addItem(QStringLiteral("17/05/2024 @ 14:20:02 : RAS successfully connected"));
        window.zones.at(ids::kZoneDownload)
            ->setText(
                QStringLiteral("%1 bytes received/s (max = 65536 bytes/s) (812 kilobytes received)").arg(shot.recv));
        window.zones.at(ids::kZoneUpload)
            ->setText(QStringLiteral("%1 bytes sent/s (max = 16384 bytes/s) (96 kilobytes sent)").arg(shot.sent));
        window.zones.at(ids::kZoneSystem)->setText(QStringLiteral("The system's been running for 0 d 3 h 12 m 5 s"));
        window.zones.at(ids::kZoneConnection)->setText(QStringLiteral("Connection has been up for 0 d 0 h 4 m 51 s"));
        QImage img(window.size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        window.render(&img, window.mask().boundingRect().topLeft(), window.mask());
        const std::filesystem::path file = out / shot.name;
        all = saved(img.save(pathText(file)), file) && all;
    }
    return all;
}

// The curve window over a minute of varying traffic, in both languages, at two sizes, and with a
// capacity of 0 (drawn as one byte a second).
bool curveShots(const std::filesystem::path& out) {
    using Rings = std::array<std::uint32_t, geometry::kCurveSeconds>;
    test::FakeClock clock;
    clock.setLocal(2024, 5, 17, 14, 20, 42);
    Rings recv{}, sent{};
    for (int s = 0; s < geometry::kCurveSeconds; ++s) {
        // A download that swells past the capacity and falls to nothing, a small steady upload.
        const double phase = (s - 43 + 60) % 60 / 60.0;
        const double swell = kDown * (0.55 + 0.6 * std::sin(phase * 2 * M_PI * 1.5));
        recv[static_cast<std::size_t>(s)] = swell > 0 ? static_cast<std::uint32_t>(swell) : 0;
        sent[static_cast<std::size_t>(s)] = static_cast<std::uint32_t>(4000 + 3000 * std::cos(phase * 2 * M_PI * 4));
    }
    struct Shot {
        const char* name;
        int language, width, height;
        std::uint32_t capacity;
    } shots[] = {
        {"curve-en-400x100.png", kEnglish, 400, 100, kDown},
        {"curve-fr-400x100.png", kFrench, 400, 100, kDown},
        {"curve-en-640x160.png", kEnglish, 640, 160, kDown},
        {"curve-en-capacity0.png", kEnglish, 400, 100, 0},
    };
    bool all = true;
    for (const Shot& shot : shots) {
        CTrafficWnd wnd(clock);
        wnd.setLanguage(shot.language);
        wnd.setCapacities(shot.capacity, kUp);
        wnd.resize(shot.width, shot.height);
        wnd.updateRings(recv, sent, recv[42], sent[42]);
        const QPixmap pixmap = wnd.grab();
        const std::filesystem::path file = out / shot.name;
        if (saved(pixmap.save(pathText(file)), file)) {
            std::printf("window_shots: %s is titled \"%s\"\n", shot.name, wnd.windowTitle().toStdString().c_str());
        } else {
            all = false;
        }
    }
    return all;
}

}  // namespace
}  // namespace quibnet

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_shots OUTDIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    const std::filesystem::path out = argv[1];
    std::error_code error;
    std::filesystem::create_directories(out, error);
    if (error) {
        std::fprintf(stderr, "window_shots: cannot make %s: %s\n", out.c_str(), error.message().c_str());
        return 1;
    }
    const bool gauges = quibnet::gaugeShots(out);
    const bool curves = quibnet::curveShots(out);
    return gauges && curves ? 0 : 1;
}
