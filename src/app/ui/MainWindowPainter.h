#pragma once

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <cstdint>
#include <filesystem>

#include "traffic/TrafficGeometry.h"

class QPaintDevice;
class QPainter;

namespace quibnet {

// What the gauges show: the last counted rates against the line's capacities, in bytes per
// second (a capacity of 0 counts as 1).
struct GaugeReading {
    std::uint32_t recvPerSec = 0;
    std::uint32_t sentPerSec = 0;
    std::uint32_t downCapacity = 65536;
    std::uint32_t upCapacity = 16384;
};

// What one repaint of the main window shows.
struct MainWindowScene {
    const QPixmap* background = nullptr;  // the tile; null or empty: the controls' built-in colour
    QString title;                        // "Quibnet v0.99"
    QString address;                      // the current public address; empty until one is known
    bool connected = false;               // picks the link icon beside the address
    GaugeReading gauges;
};

// The skinned painting of the main window, in pixels of the whole window (whose frameless
// surface starts where the classic window's frame did, see MainWindowLayout.h): the tile inside
// the ellipse with a thick black outline, the title and the address in a large font over a black
// shadow, the link icon after the address and the two traffic gauges. The window's paintEvent
// calls paint(); after each traffic sample it repaints gaugeArea() alone. The child controls
// paint themselves over it, in the colours of skinStyleSheet().
class MainWindowPainter {
public:
    MainWindowPainter();

    // The whole picture, on a widget or an image of the window's size.
    void paint(QPaintDevice& device, const MainWindowScene& scene);
    // The two gauges alone. Gradient bars (white to the level's green or red, the rest black to
    // dark grey) while gradients are on, solid bars otherwise; both in sunken frames.
    void drawTrafficGauges(QPainter& painter, const GaugeReading& reading);

    // Where the gauges read COLORS/USEMSIMG32 at each drawing: 0 turns gradients off for the rest
    // of the run. Empty (the default): never read, gradients stay as they are.
    void setSettingsFile(const std::filesystem::path& settingsFile) { settingsFile_ = settingsFile; }
    bool gradients() const { return gradient_.on(); }

    // "Arial Black" with a 36-pixel cell, or the nearest face the desktop has.
    const QFont& titleFont() const { return titleFont_; }
    // The part of the window the gauges cover, frames included.
    static QRect gaugeArea();

private:
    void drawGauge(QPainter& painter, const geometry::Gauge& gauge, geometry::Rgb solid, bool upload) const;

    QFont titleFont_;
    QPixmap linkUp_, linkDown_;
    geometry::GradientSwitch gradient_;
    std::filesystem::path settingsFile_;
};

// The style sheet of the main window's skinned controls: the buttons (a one-pixel black frame
// round a face of the background colour, the text centred in the text colour), the event list
// and the four text zones, each family in its own pair of colours.
QString skinStyleSheet(const geometry::SkinColours& colours);

}  // namespace quibnet
