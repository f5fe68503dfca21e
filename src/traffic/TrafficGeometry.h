#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

// What the traffic curve window and the main window's gauges draw, as plain numbers: the grid,
// the scale labels and the two curves of the floating window, its default place, the two gauge
// bars of the main window and the colours of the skinned controls. No drawing happens here; the
// windows turn these into pixels, so every figure can be checked without a screen.
namespace quibnet::geometry {

// ---- Colours ------------------------------------------------------------------------------

// The settings hold colours as 0x00BBGGRR integers written in decimal; -1 means the built-in one.
inline constexpr int kBuiltInColour = -1;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

// 0x00BBGGRR to its three channels; the top byte is not part of the colour.
constexpr Rgb fromColourRef(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
            static_cast<std::uint8_t>((value >> 16) & 0xFF)};
}
constexpr std::uint32_t toColourRef(Rgb c) {
    return static_cast<std::uint32_t>(c.r) | (static_cast<std::uint32_t>(c.g) << 8) |
           (static_cast<std::uint32_t>(c.b) << 16);
}
// A colour setting: the built-in colour for -1, otherwise the value's channels.
constexpr Rgb settingColour(int value, Rgb builtIn) {
    return value == kBuiltInColour ? builtIn : fromColourRef(static_cast<std::uint32_t>(value));
}

// The skinned controls come in three families, each with one background and one text colour
// shared by all its members: the main window's buttons, the event list and the four text zones.
enum class SkinFamily { Buttons, List, Zones };

inline constexpr Rgb kSkinBackground{33, 57, 82};  // dark blue-grey, every family
inline constexpr Rgb kSkinText{255, 255, 255};     // buttons and the list
inline constexpr Rgb kSkinZoneText{255, 255, 0};   // the figures of the text zones are yellow

struct SkinPair {
    Rgb background;
    Rgb text;
    friend constexpr bool operator==(SkinPair, SkinPair) = default;
};

// The colours a family takes from its two settings (-1: that family's built-in colour).
SkinPair skinColours(SkinFamily family, int background, int text);

// The six colour settings resolved for the three families.
struct SkinColours {
    SkinPair buttons{kSkinBackground, kSkinText};
    SkinPair list{kSkinBackground, kSkinText};
    SkinPair zones{kSkinBackground, kSkinZoneText};
    friend constexpr bool operator==(const SkinColours&, const SkinColours&) = default;
};
SkinColours skinColours(int buttonsBackground, int buttonsText, int listsBackground, int listsText, int zonesBackground,
                        int zonesText);

// ---- Curve window ---------------------------------------------------------------------------

// The per-second rings hold one entry per second of the local clock: entry s is the last tick
// that fell on second s.
inline constexpr int kCurveSeconds = 60;
using Ring = std::span<const std::uint32_t, kCurveSeconds>;

// The scale is the download capacity in bytes per second; the settings file could hold 0, which
// is drawn as 1 byte per second so that nothing divides by zero.
constexpr std::uint32_t curveScale(std::uint32_t downCapacity) {
    return downCapacity == 0 ? 1 : downCapacity;
}

// The four scale figures from the top line down, in kilobytes per second: the full capacity,
// then one quarter less each (64, 48, 32, 16 for 65536).
std::array<std::uint32_t, 4> scaleFigures(std::uint32_t downCapacity);
// "%u %s": "64 Ko/s".
std::string scaleLabel(std::uint32_t kilobytesPerSecond, const std::string& unit);

struct HLine {
    int y, x0, x1;
};
struct VLine {
    int x, y0, y1;
};
struct Point {
    int x, y;
    friend constexpr bool operator==(Point, Point) = default;
};

// The fixed parts of one repaint of a W x H window.
struct CurveGrid {
    int top = 0;                    // m = H / 10, the margin above the plot
    int height = 0;                 // e = H - m, the plot's height
    std::array<Point, 4> labels{};  // top-left corner of each scale label, top line first
    std::array<HLine, 5> lines{};   // the four labelled lines and the bottom one (on the bottom edge)
    VLine axis{};                   // the dashed axis right of the widest label
    int plotLeft = 0;               // d = widest label + 5
    int plotWidth = 0;              // P = W - d
};

// labelWidths are the four labels' widths in the window's font, top line first; labelHeight
// their common height. A label's vertical middle sits on its line; its line starts at x = its
// width, so the widest label sets where the plot starts.
CurveGrid curveGrid(int width, int height, const std::array<int, 4>& labelWidths, int labelHeight);

// Width of both curves' pens: 2 pixels, 2 more for every full 500 pixels of window width.
constexpr int curvePenWidth(int windowWidth) {
    return 2 * (windowWidth / 500 + 1);
}

// Pixel rows are limited to this far from the window so that a rate far above the scale, which
// would leave the window anyway, stays within what a painter can rasterise. A segment towards
// such a point is then nearly vertical both ways, so what shows inside the window is the same.
inline constexpr int kCurveRowLimit = 1 << 22;

// The 60 points of one curve: the oldest second (second + 1) at the left edge of the plot, the
// current second at the right, a rate of the full scale on the top line and 0 on the bottom edge.
// Rates above the scale go above the top line, unclipped. Computed in 64 bits: a gigabit link
// does more than 2^32 / H bytes a second.
std::array<Point, kCurveSeconds> curvePoints(Ring ring, int second, const CurveGrid& grid, std::uint32_t downCapacity);

// The title of the window between repaints: "Quibnet - Bandwidth usage".
std::string curveDefaultTitle(int language);
// The title each repaint sets: "Download : 38 Ko/s / Upload : 4 Ko/s" (whole kilobytes).
std::string curveTitle(std::uint32_t lastRecvPerSec, std::uint32_t lastSentPerSec, int language);

// A screen rectangle as the settings store it: right and bottom are one past the last pixel.
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    friend constexpr bool operator==(ScreenRect, ScreenRect) = default;
};
// The window's place without saved values: 400 x 100 pixels in the lower right corner of the
// work area (the screen less the panels).
constexpr ScreenRect defaultCurvePlace(const ScreenRect& workArea) {
    return {workArea.right - 400, workArea.bottom - 100, workArea.right, workArea.bottom};
}

// The window's opacity from COLORS/TRANSPARENCY or the look page's slider: 255 is opaque and
// not layered at all; 0 to 254 make it layered with that alpha. Out-of-range values are held to
// 0..255.
struct Opacity {
    bool layered = false;
    int alpha = 255;
    friend constexpr bool operator==(Opacity, Opacity) = default;
};
constexpr Opacity curveOpacity(int transparency) {
    const int alpha = transparency < 0 ? 0 : (transparency > 255 ? 255 : transparency);
    return {alpha != 255, alpha};
}
inline constexpr int kInitialAlpha = 200;  // what the window shows before the settings are read

// Which edges a press at (x, y) of a w x h frameless window grabs: within `border` pixels of an
// edge the window is resized, elsewhere moved.
struct Edges {
    bool left = false, top = false, right = false, bottom = false;
    constexpr bool any() const { return left || top || right || bottom; }
    friend constexpr bool operator==(Edges, Edges) = default;
};
inline constexpr int kSizingBorder = 4;
constexpr Edges sizingEdges(int x, int y, int w, int h, int border = kSizingBorder) {
    return {x < border, y < border, x >= w - border, y >= h - border};
}

// ---- Main window gauges ---------------------------------------------------------------------

// Two horizontal bars in a 457 x 10 sunken frame: 455 pixels stand for the line's capacity,
// from x = 185; the bar never ends past x = 639, the last column inside the frame.
inline constexpr int kGaugeBarLeft = 185;
inline constexpr int kGaugeSpan = 455;
inline constexpr int kGaugeBarMaxEnd = 639;
inline constexpr int kGaugeRestRight = 640;  // the dark rest of a gauge ends before this column
inline constexpr int kGaugeFrameLeft = 184, kGaugeFrameWidth = 457, kGaugeFrameHeight = 10;
inline constexpr int kDownloadGaugeTop = 285, kDownloadGaugeBottom = 293;  // the bar's rows, bottom excluded
inline constexpr int kUploadGaugeTop = 315, kUploadGaugeBottom = 324;
inline constexpr int kDownloadFrameTop = 284, kUploadFrameTop = 314;

inline constexpr Rgb kGaugeGreen{0, 150, 0};  // solid bars, without gradients
inline constexpr Rgb kGaugeRed{255, 0, 0};
inline constexpr Rgb kGaugeRestDark{51, 51, 51};  // where the rest's gradient ends
inline constexpr Rgb kGaugeFrameLight{200, 200, 200};
inline constexpr Rgb kGaugeFrameDark{150, 150, 150};

// A rectangle in pixels of the whole window: [left, right) x [top, bottom).
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool empty() const { return right <= left || bottom <= top; }
    friend constexpr bool operator==(PixelBox, PixelBox) = default;
};

struct Gauge {
    int barEnd = kGaugeBarLeft;  // x one past the bar: min(rate x 455 / capacity + 185, 639)
    PixelBox bar;                // [185, barEnd): white to the level's colour, or solid
    PixelBox rest;               // [barEnd + 1, 640): black to dark grey, or solid black
    PixelBox seam;               // the column barEnd between the two, painted like the rest
    std::uint8_t level = 0;      // min(rate, capacity) x 255 / capacity: the bar's right-end channel
};

// A capacity of 0 counts as 1 byte per second. Computed in 64 bits, so a rate of several
// megabytes a second never wraps back to a short bar.
Gauge downloadGauge(std::uint32_t recvPerSec, std::uint32_t downCapacity);
Gauge uploadGauge(std::uint32_t sentPerSec, std::uint32_t upCapacity);

// A sunken frame of w x h pixels at (x, y): light top and left sides, dark bottom and right.
struct FramePiece {
    PixelBox box;
    Rgb colour;
};
std::array<FramePiece, 4> sunkenFrame(int x, int y, int w, int h);

// Everything the gauges can touch, for repainting them alone.
inline constexpr PixelBox kGaugeArea{kGaugeFrameLeft, kDownloadFrameTop, kGaugeFrameLeft + kGaugeFrameWidth,
                                     kUploadFrameTop + kGaugeFrameHeight};

// Gradient filling of the gauges: on at start, switched off for the rest of the run the first
// time COLORS/USEMSIMG32 reads 0 (setting it back to 1 counts only after a restart).
class GradientSwitch {
public:
    void noteSetting(int useGradient) {
        if (useGradient == 0) {
            on_ = false;
        }
    }
    bool on() const { return on_; }

private:
    bool on_ = true;
};

}  // namespace quibnet::geometry
