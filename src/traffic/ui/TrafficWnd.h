#pragma once

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/TimerHost.h"
#include "traffic/TrafficGeometry.h"

namespace quibnet {

class Clock;

// The floating traffic curve: the last 60 seconds of download (green) and upload (red) against
// the download capacity, the current rates in the title. A frameless tool window that stays on
// top, so its title is drawn on its own surface: a band across the top, as a title bar would
// be, with the plot below it; a press anywhere drags it, a press within 4 pixels of an edge resizes it. Its place lives
// in the settings file (TRAFFIC LEFT/RIGHT/TOP/BOTTOM): read each time it is shown, written each
// time it is hidden or closed and when it goes. Closing only hides it.
//
// The main window makes one at start-up and keeps it; the sampler hands it the two rings after
// every tick (updateRings), its timer 1000 repaints it once a second while it is visible.
//
// Opacity: applied through the window's opacity, which the desktop honours where it composites
// (an X11 session with a compositing manager). Without a compositor the window simply stays
// opaque; platforms that have no window opacity at all (Wayland) are never asked.
class CTrafficWnd final : public QWidget {
    Q_OBJECT

public:
    // clock: the second the newest ring entry belongs to. timers: the window's own timer host
    // (its handler is the window's); null makes one on Qt's event loop. A parent is not needed:
    // without one the window stays up while the main window hides in the tray.
    explicit CTrafficWnd(const Clock& clock, std::unique_ptr<TimerHost> timers = nullptr, QWidget* parent = nullptr);
    ~CTrafficWnd() override;
    CTrafficWnd(const CTrafficWnd&) = delete;
    CTrafficWnd& operator=(const CTrafficWnd&) = delete;

    // ---- From the settings load ----
    // The language of the title and the unit; retitles the window ("Quibnet - Bandwidth usage").
    void setLanguage(int language);
    // Where the place is read and written; until it is given the default place is used and
    // nothing is written.
    void setSettingsPath(const std::filesystem::path& settingsFile);
    // Line capacities in bytes per second; the download one is the scale of both curves.
    void setCapacities(std::uint32_t downCapacity, std::uint32_t upCapacity);
    // COLORS/TRANSPARENCY, and the look page's slider while it moves: 255 opaque and not
    // layered, anything else that opacity (0..255).
    void setAlpha(int alpha);

    // ---- From the sampler, after every tick ----
    // The two per-second rings (indexed by the clock's second) and the last counted rates.
    void updateRings(geometry::Ring recvRing, geometry::Ring sentRing, std::uint32_t lastRecvPerSec,
                     std::uint32_t lastSentPerSec);

    // ---- The main window's button "+" and the tray command ----
    // Hides the window when it is visible; otherwise shows it at its saved place, on top.
    void toggle();

    // What the window holds, for the main window and the tests.
    bool layered() const { return opacity_.layered; }
    int alpha() const { return opacity_.alpha; }
    // Whether this desktop can show a window partly transparent at all.
    static bool opacitySupported();
    static constexpr int kRepaintTimer = 1000;  // ticks once a second while the window is shown
    static constexpr std::int64_t kRepaintPeriodMs = 1000;
    // The labels' font: "Tahoma", bold, a 10-pixel cell (or the nearest face the desktop has).
    const QFont& labelFont() const { return font_; }
    // The title band across the top of the surface, in pixels, and the text it shows: the
    // current rates ("Download : 38 Kb/s / Upload : 4 Kb/s"). The plot is the rest below.
    int captionHeight() const;
    QString captionText() const;
    const std::array<std::uint32_t, geometry::kCurveSeconds>& recvRing() const { return recvRing_; }
    const std::array<std::uint32_t, geometry::kCurveSeconds>& sentRing() const { return sentRing_; }
    // The window's screen rectangle as it is stored.
    geometry::ScreenRect screenRect() const;
    // Moves the window to its saved place (the default place for missing keys).
    void RestorePosition();
    // Writes the window's place into the settings file.
    void SavePosition();
    // How many repaints drew both curves whole rather than moving the picture of the last one.
    std::uint64_t wholeCurveDrawings() const { return curves_.wholeDrawings; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // What the surface shows that changes only with its size, the scale and the language: the
    // title band's face, the white plot in its frame, the scale's labels and dotted lines, the
    // axis. Drawn once into a picture, so a repaint copies it and draws only the title text and
    // the two curves (the labels' text and the dotted lines cost most of a full drawing).
    struct Background {
        QPixmap picture;
        geometry::CurveGrid grid;
        QSize size;
        int caption = -1;
        std::uint32_t downCapacity = 0;
        int language = -1;
        qreal pixelRatio = 0;
    };
    // The picture for the window as it is now, drawn anew when one of those has changed.
    const Background& background(int caption);
    // What a repaint draws over that picture. A second whose frame is the one on the screen (a
    // line at rest, a steady rate) is not drawn again.
    struct Frame {
        std::array<geometry::Point, geometry::kCurveSeconds> recv{};
        std::array<geometry::Point, geometry::kCurveSeconds> sent{};
        QString title;
        QSize size;
        std::uint32_t downCapacity = 0;
        int language = -1;
        bool operator==(const Frame&) const = default;
    };
    Frame frameNow(const geometry::CurveGrid& grid) const;
    Frame frameAt(const geometry::CurveGrid& grid, int second) const;  // second: the clock's
    // The two curves on a transparent picture of the plot's size, laid over the background. A
    // new second moves every point one step left: the columns whose strokes are the same
    // strokes moved by whole pixels are copied from the last picture, the rest (the newest
    // segment, the places where the step between points changes width, any second whose rates
    // differ) are drawn anew from the points. Drawn whole when the size, scale or pixel ratio
    // changes.
    struct Curves {
        QImage picture;
        QImage spare;  // the picture before the last, reused for the next one
        std::array<geometry::Point, geometry::kCurveSeconds> recv{};
        std::array<geometry::Point, geometry::kCurveSeconds> sent{};
        int second = 0;
        QSize size;
        int penWidth = 0;
        qreal pixelRatio = 0;
        std::uint64_t wholeDrawings = 0;
    };
    // The picture for this frame; rowsTop .. rowsBottom (excluded) are the rows its strokes can
    // reach.
    const QImage& curves(const Frame& frame, int second, QSize plot, int penWidth, int& rowsTop, int& rowsBottom);
    void SetDefaultTitle();
    void applyOpacity();
    void updateCursor(const QPoint& pos);

    const Clock& clock_;
    std::unique_ptr<TimerHost> timers_;
    std::filesystem::path settingsFile_;
    int language_ = 1;
    std::uint32_t downCapacity_ = 65536;
    std::uint32_t upCapacity_ = 16384;
    std::array<std::uint32_t, geometry::kCurveSeconds> recvRing_{};
    std::array<std::uint32_t, geometry::kCurveSeconds> sentRing_{};
    std::uint32_t lastRecv_ = 0;
    std::uint32_t lastSent_ = 0;
    geometry::Opacity opacity_;
    QFont font_;
    Background background_;
    Curves curves_;
    std::optional<Frame> shown_;  // the frame of the last repaint

    // A move or resize the window manager could not take over, done here instead.
    enum class Drag { None, Move, Resize };
    Drag drag_ = Drag::None;
    geometry::Edges dragEdges_;
    QPoint dragStart_;
    QRect dragGeometry_;
};

}  // namespace quibnet
