/*
 * Checks the arithmetic behind the bandwidth curve and the gauges, with plain numbers in and out
 * and no window. For the curve, a grid is worked out from the window size and the label sizes, and
 * the points are then placed on that grid from a ring of one rate per second. The gauges turn a
 * rate and a capacity straight into boxes and a colour level. Most expected values depend on
 * integer division rounding down, so the order of multiplying and dividing is part of what is
 * checked.
 */
#include "traffic/TrafficGeometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace quibnet::geometry {
namespace {

// The language numbers that the title functions take.
constexpr int kFrench = 0;
constexpr int kEnglish = 1;

// ---- Scale labels ----

struct ScaleCase {
    // Bytes per second, while the figures are in kilobytes: 65536 * 8 / 1024 = 512 kbit/s.
    std::uint32_t capacity;
    std::array<std::uint32_t, 4> figures;  // top line first, kilobytes per second
};

TEST(CurveScale, FiguresGoDownByQuartersOfTheCapacity) {
    // The quarter is cut to whole kilobytes first and multiplied afterwards: 70000 / 4 / 1024 =
    // 17, then 68, 51, 34 and 17. The largest capacity shows the difference, as its top line reads
    // 4 * 1048575 = 4194300, not 4194303. The lines thus stay evenly spaced in the figures.
    const ScaleCase cases[] = {
        {65536, {64, 48, 32, 16}},       // the default 512 kbit/s line
        {16384, {16, 12, 8, 4}},         // the smallest the settings page stores
        {524288, {512, 384, 256, 128}},  // 4096 kbit/s, the largest
        {70000, {68, 51, 34, 17}},       // whole kilobytes of a quarter, times 4, 3, 2, 1
        {4095, {0, 0, 0, 0}},            // less than 4 KB/s reads 0 on every line
        {0, {0, 0, 0, 0}},               // drawn as 1 byte per second
        {std::numeric_limits<std::uint32_t>::max(), {4194300, 3145725, 2097150, 1048575}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scaleFigures(c.capacity), c.figures) << "capacity " << c.capacity;
    }
}

TEST(CurveScale, LabelsCarryTheLanguagesUnit) {
    // The caller supplies the unit, so the function itself knows no language.
    EXPECT_EQ(scaleLabel(64, "Ko/s"), "64 Ko/s");
    EXPECT_EQ(scaleLabel(0, "Kb/s"), "0 Kb/s");
}

// ---- Grid ----

TEST(CurveGrid, LinesSplitThePlotInQuartersBelowATenthMargin) {
    // The arguments are the window's width and height, the widths of the four labels from the top
    // down, and the height of a label.
    const CurveGrid g = curveGrid(400, 100, {40, 38, 38, 36}, 10);
    EXPECT_EQ(g.top, 10);
    EXPECT_EQ(g.height, 90);
    // Multiplying comes before dividing: 10 + 90 / 4 = 32 and 10 + 270 / 4 = 77. With 90 / 4 cut
    // to 22 first, the last line would end at 98 and miss the bottom edge.
    const int ys[] = {10, 32, 55, 77, 100};  // m + i * e / 4, the last on the bottom edge
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g.lines[i].y, ys[i]) << "line " << i;
        EXPECT_EQ(g.lines[i].x1, 400);
    }
    // Each labelled line starts at its label's width; the bottom one spans the whole window.
    EXPECT_EQ(g.lines[0].x0, 40);
    EXPECT_EQ(g.lines[3].x0, 36);
    EXPECT_EQ(g.lines[4].x0, 0);
    // Labels 5 pixels in, centred on their line.
    EXPECT_EQ(g.labels[0], (Point{5, 5}));
    // Half the label height above the line: 55 - 10 / 2 = 50.
    EXPECT_EQ(g.labels[2], (Point{5, 50}));
    // The axis 5 pixels right of the widest label, over the full height.
    EXPECT_EQ(g.plotLeft, 45);
    // What remains to the right of the axis: 400 - 45 = 355.
    EXPECT_EQ(g.plotWidth, 355);
    EXPECT_EQ(g.axis.x, 45);
    EXPECT_EQ(g.axis.y0, 0);
    EXPECT_EQ(g.axis.y1, 100);
}

TEST(CurveGrid, PenGrowsWithEveryFullFiveHundredPixels) {
    // The pen is 2 wide plus 2 for each whole 500 pixels, so 499 still gives 2 and 1000 gives 6.
    const std::pair<int, int> cases[] = {{0, 2}, {400, 2}, {499, 2}, {500, 4}, {999, 4}, {1000, 6}};
    for (const auto& [width, pen] : cases) {
        EXPECT_EQ(curvePenWidth(width), pen) << "width " << width;
    }
}

// ---- Curve points ----

using Rings = std::array<std::uint32_t, kCurveSeconds>;

// With the same rate in every second the whole curve is level, and the height can be checked
// whichever second is the current one.
Rings filled(std::uint32_t value) {
    Rings r;
    r.fill(value);
    return r;
}

struct CurveCase {
    const char* what;
    std::uint32_t rate;
    std::uint32_t capacity;
    int expectedY;  // for a 400 x 100 window: m = 10, e = 90, bottom edge 100
};

TEST(CurvePoints, HeightFollowsTheRateAgainstTheDownloadCapacity) {
    const CurveGrid grid = curveGrid(400, 100, {40, 40, 40, 40}, 10);
    // The row is 100 - rate * 90 / capacity. For 49152 that is 100 - 67 = 33, the 67.5 being cut.
    // The gigabit case needs a 64-bit product, since 125000000 * 90 is beyond 32 bits. Rows above
    // the window are allowed and come out negative, down to the limit in the last case.
    const CurveCase cases[] = {
        {"full capacity on the top line", 65536, 65536, 10},
        {"zero on the bottom edge", 0, 65536, 100},
        {"half way", 32768, 65536, 55},
        {"three quarters: 67 pixels up, rounded down", 49152, 65536, 33},
        {"twice the capacity above the window", 131072, 65536, -80},
        {"capacity 0 draws as 1 byte/s: zero stays at the bottom", 0, 0, 100},
        {"capacity 0 draws as 1 byte/s: one byte is full scale", 1, 0, 10},
        {"a gigabit rate does not wrap", 125'000'000, 65536, 100 - static_cast<int>(125'000'000LL * 90 / 65536)},
        {"the largest rate over the smallest scale is held near the window", 0xFFFFFFFFu, 0, -kCurveRowLimit},
    };
    for (const auto& c : cases) {
        const Rings ring = filled(c.rate);
        for (const Point& p : curvePoints(ring, 30, grid, c.capacity)) {
            // ASSERT stops at the first wrong point, so a broken case does not report the same
            // error for every second.
            ASSERT_EQ(p.y, c.expectedY) << c.what;
        }
    }
}

TEST(CurvePoints, OldestSecondAtTheLeftCurrentSecondAtTheRight) {
    const CurveGrid grid = curveGrid(400, 100, {40, 40, 40, 40}, 10);  // plot from 45, 355 wide
    Rings ring{};
    for (int s = 0; s < kCurveSeconds; ++s) {
        // The largest value, 59000, stays below the capacity of 65536, so every point lies inside
        // the plot.
        ring[static_cast<std::size_t>(s)] = static_cast<std::uint32_t>(s) * 1000;  // tells the seconds apart
    }
    struct {
        int second;
        int oldest;
    } cases[] = {{30, 31}, {59, 0}, {0, 1}};
    // The ring is written in a circle: the slot after the current second holds the oldest rate,
    // and after slot 59 comes slot 0.
    for (const auto& c : cases) {
        const auto points = curvePoints(ring, c.second, grid, 65536);
        const auto yOf = [](std::uint32_t rate) { return 100 - static_cast<int>(rate * 90 / 65536); };
        EXPECT_EQ(points.front(), (Point{45, yOf(ring[static_cast<std::size_t>(c.oldest)])})) << c.second;
        // The last point is at 45 + 349 = 394, one step short of the right edge, because 60 points
        // have only 59 steps between them.
        EXPECT_EQ(points.back(), (Point{45 + 59 * 355 / 60, yOf(ring[static_cast<std::size_t>(c.second)])}))
            << c.second;
    }
    // x steps are P / 60, rounded down from the plot's left edge.
    const auto points = curvePoints(ring, 0, grid, 65536);
    // The offset is multiplied before it is divided: point 30 is 30 * 355 / 60 = 177 pixels in,
    // where 30 steps of a rounded 5 would reach only 150.
    EXPECT_EQ(points[1].x, 45 + 355 / 60);
    EXPECT_EQ(points[30].x, 45 + 30 * 355 / 60);
}

// ---- Titles ----

TEST(CurveTitle, WholeKilobytesInBothLanguages) {
    // Rates are in bytes per second and are cut, not rounded: 38 * 1024 + 1000 still reads 38, and
    // 1023 reads 0.
    struct {
        std::uint32_t recv, sent;
        int language;
        const char* title;
    } cases[] = {
        {38 * 1024 + 1000, 4 * 1024, kFrench, "Download : 38 Ko/s / Upload : 4 Ko/s"},
        {1023, 1024, kEnglish, "Download : 0 Kb/s / Upload : 1 Kb/s"},
        {0xFFFFFFFFu, 0, kEnglish, "Download : 4194303 Kb/s / Upload : 0 Kb/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(curveTitle(c.recv, c.sent, c.language), c.title);
    }
    // The title without any rates in it also depends on the language.
    EXPECT_EQ(curveDefaultTitle(kFrench), "Quibnet - Utilisation de la bande passante");
    EXPECT_EQ(curveDefaultTitle(kEnglish), "Quibnet - Bandwidth usage");
}

// ---- Place, opacity, sizing edges ----

TEST(CurvePlace, DefaultIsFourHundredByOneHundredInTheWorkAreasLowerRightCorner) {
    // The corners are left, top, right and bottom: 1920 - 400 = 1520 and 1040 - 100 = 940.
    EXPECT_EQ(defaultCurvePlace({0, 0, 1920, 1040}), (ScreenRect{1520, 940, 1920, 1040}));
    // A second screen left of the first, or a panel on top: the work area's own corner.
    EXPECT_EQ(defaultCurvePlace({-1280, 30, 0, 1024}), (ScreenRect{-400, 924, 0, 1024}));
    EXPECT_EQ(defaultCurvePlace({0, 0, 1920, 1040}).width(), 400);
    EXPECT_EQ(defaultCurvePlace({0, 0, 1920, 1040}).height(), 100);
}

TEST(CurveOpacity, TwoHundredFiftyFiveIsOpaqueAndNotLayered) {
    // The pair holds whether the window is layered and its alpha. The value is held to 0 to 255
    // before the decision, so 300 becomes 255 and counts as opaque, while -5 becomes 0 and stays
    // layered.
    const std::pair<int, Opacity> cases[] = {
        {255, {false, 255}}, {200, {true, 200}},  {254, {true, 254}},
        {0, {true, 0}},      {300, {false, 255}},  // held to the range
        {-5, {true, 0}},
    };
    for (const auto& [transparency, opacity] : cases) {
        EXPECT_EQ(curveOpacity(transparency), opacity) << transparency;
    }
}

TEST(CurveSizing, PressesNearAnEdgeResizeElsewhereMove) {
    struct {
        int x, y;
        // Left, top, right, bottom, as the cases show.
        Edges edges;
    } cases[] = {
        {200, 50, {}},
        {0, 50, {true, false, false, false}},
        {3, 50, {true, false, false, false}},
        {4, 50, {}},
        {396, 50, {false, false, true, false}},
        {399, 99, {false, false, true, true}},
        {0, 0, {true, true, false, false}},
        {200, 96, {false, false, false, true}},
    };
    // In a window of 400 by 100 the bands are 4 pixels deep: 0 to 3 on the near sides, from 396
    // across and from 96 down on the far ones. In a corner two bands overlap and both edges are
    // set; no edge set means a move.
    for (const auto& c : cases) {
        EXPECT_EQ(sizingEdges(c.x, c.y, 400, 100), c.edges) << c.x << "," << c.y;
    }
}

// ---- Gauges ----

struct GaugeCase {
    const char* what;
    std::uint32_t rate;
    std::uint32_t capacity;
    int barEnd;
    std::uint8_t level;
};

TEST(Gauges, BarEndAndLevelFollowTheRateAgainstTheCapacity) {
    // The bar ends at 185 + rate * 455 / capacity and the level is rate * 255 / capacity, both
    // rounded down. For 10000000 of 16000000 that is 284 pixels and level 159; the product
    // 10000000 * 455 is already beyond 32 bits.
    const GaugeCase cases[] = {
        {"half the capacity: 227 pixels, mid level", 32768, 65536, 185 + 227, 127},
        {"full capacity", 65536, 65536, 639, 255},  // 185 + 455 = 640, held to 639
        {"above the capacity stops at 639, full level", 200000, 65536, 639, 255},
        {"zero", 0, 65536, 185, 0},
        {"capacity 0 counts as 1 byte/s", 0, 0, 185, 0},
        {"capacity 0 with traffic: full", 10, 0, 639, 255},
        {"a rate whose 32-bit product would wrap", 10'000'000, 16'000'000, 185 + 284, 159},
        {"the largest rate", 0xFFFFFFFFu, 65536, 639, 255},
    };
    for (const auto& c : cases) {
        const Gauge d = downloadGauge(c.rate, c.capacity);
        EXPECT_EQ(d.barEnd, c.barEnd) << c.what;
        EXPECT_EQ(d.level, c.level) << c.what;
        // The same table serves both gauges: they differ in their rows on the screen, not in how
        // rate and capacity are weighed.
        const Gauge u = uploadGauge(c.rate, c.capacity);
        EXPECT_EQ(u.barEnd, c.barEnd) << c.what;
        EXPECT_EQ(u.level, c.level) << c.what;
    }
}

TEST(Gauges, BarSeamAndRestTileTheInsideOfTheFrame) {
    // Rate 0 gives an empty bar. At 65536 and above the end is held to 639, which leaves the last
    // column for the seam and an empty rest from 640 to 640.
    for (const std::uint32_t rate : {0u, 1000u, 32768u, 65536u, 1000000u}) {
        for (const Gauge& g : {downloadGauge(rate, 65536), uploadGauge(rate, 65536)}) {
            EXPECT_EQ(g.bar.left, 185);
            EXPECT_EQ(g.bar.right, g.barEnd);
            // Each box starts where the one before ends, as right edges are exclusive; a gap would
            // leave old pixels and an overlap would paint twice.
            EXPECT_EQ(g.seam.left, g.barEnd);
            EXPECT_EQ(g.seam.right, g.barEnd + 1);
            EXPECT_EQ(g.rest.left, g.barEnd + 1);
            EXPECT_EQ(g.rest.right, 640);
        }
    }
    const Gauge d = downloadGauge(1, 65536);
    // The two bars are not equally high: 8 rows for the download and 9 for the upload.
    EXPECT_EQ(d.bar.top, 285);
    EXPECT_EQ(d.bar.bottom, 293);
    const Gauge u = uploadGauge(1, 16384);
    EXPECT_EQ(u.bar.top, 315);
    EXPECT_EQ(u.bar.bottom, 324);
}

TEST(Gauges, SunkenFrameIsLightTopLeftAndDarkBottomRight) {
    // Left, top, width and height: the frame covers 184 to 641 and 284 to 294, and its inside is
    // where the download bar lies.
    const auto pieces = sunkenFrame(184, 284, 457, 10);
    // Top row and left column light; right column and bottom row dark, over the corners.
    EXPECT_EQ(pieces[0].box, (PixelBox{184, 284, 640, 285}));
    EXPECT_EQ(pieces[0].colour, kGaugeFrameLight);
    EXPECT_EQ(pieces[1].box, (PixelBox{184, 284, 185, 293}));
    EXPECT_EQ(pieces[1].colour, kGaugeFrameLight);
    EXPECT_EQ(pieces[2].box, (PixelBox{640, 284, 641, 294}));
    EXPECT_EQ(pieces[2].colour, kGaugeFrameDark);
    EXPECT_EQ(pieces[3].box, (PixelBox{184, 293, 641, 294}));
    EXPECT_EQ(pieces[3].colour, kGaugeFrameDark);
    // Reaches from the top of this frame down to 324, where the upload bar ends, so one area
    // covers both gauges.
    EXPECT_EQ(kGaugeArea, (PixelBox{184, 284, 641, 324}));
}

TEST(Gauges, GradientsOnceOffStayOff) {
    // Starts switched on, before any setting has been noted.
    GradientSwitch s;
    EXPECT_TRUE(s.on());
    s.noteSetting(1);
    EXPECT_TRUE(s.on());
    s.noteSetting(5);  // any non-zero value keeps them
    EXPECT_TRUE(s.on());
    // Zero is the one value that switches off, and the object remembers it: later settings no
    // longer count.
    s.noteSetting(0);
    EXPECT_FALSE(s.on());
    s.noteSetting(1);  // back to 1: only after a restart
    EXPECT_FALSE(s.on());
}

// ---- Colours ----

TEST(Colours, ColourRefIsRedInTheLowByte) {
    EXPECT_EQ(fromColourRef(0x00524039), (Rgb{0x39, 0x40, 0x52}));
    // 33, 57 and 82 are 0x21, 0x39 and 0x52, so blue comes out highest and red lowest in the
    // number.
    EXPECT_EQ(toColourRef({33, 57, 82}), 0x00523921u);
    EXPECT_EQ(toColourRef(fromColourRef(0x00ABCDEF)), 0x00ABCDEFu);
    EXPECT_EQ(fromColourRef(0xFF0000FF), (Rgb{255, 0, 0}));  // the top byte is not a channel
    // Only -1 stands for the built-in colour passed as the second argument.
    EXPECT_EQ(settingColour(-1, {1, 2, 3}), (Rgb{1, 2, 3}));
    EXPECT_EQ(settingColour(0, {1, 2, 3}), (Rgb{0, 0, 0}));  // 0 is black, not built in
    EXPECT_EQ(settingColour(255, {1, 2, 3}), (Rgb{255, 0, 0}));
}

TEST(Colours, SetColorsRulesPerFamily) {
    struct {
        SkinFamily family;
        int background, text;
        // The background comes first, then the text.
        SkinPair expected;
    } cases[] = {
        {SkinFamily::Buttons, -1, -1, {{33, 57, 82}, {255, 255, 255}}},
        {SkinFamily::List, -1, -1, {{33, 57, 82}, {255, 255, 255}}},
        {SkinFamily::Zones, -1, -1, {{33, 57, 82}, {255, 255, 0}}},  // yellow figures, not white
        {SkinFamily::Zones, 0x00FFFFFF, 0x00000000, {{255, 255, 255}, {0, 0, 0}}},
        {SkinFamily::List, 0x000000FF, -1, {{255, 0, 0}, {255, 255, 255}}},
        {SkinFamily::Buttons, -1, 0x0000FF00, {{33, 57, 82}, {0, 255, 0}}},
    };
    // Each half falls back by itself: a background that is set can stand beside a built-in text
    // colour and the other way round.
    for (const auto& c : cases) {
        EXPECT_EQ(skinColours(c.family, c.background, c.text), c.expected)
            << static_cast<int>(c.family) << " " << c.background << " " << c.text;
    }
    // The six settings in LoadSettings' pairs; all -1 is the built-in look.
    EXPECT_EQ(skinColours(-1, -1, -1, -1, -1, -1), SkinColours{});
    // The arguments are background and text for the buttons, then for the list, then for the
    // zones. Each pair has one value set, so a mix-up of the order would show; 0x00FF0000 is blue,
    // as red is in the low byte.
    const SkinColours mixed = skinColours(0x00FF0000, -1, -1, 0x000000FF, 0x00FFFFFF, -1);
    EXPECT_EQ(mixed.buttons, (SkinPair{{0, 0, 255}, {255, 255, 255}}));
    EXPECT_EQ(mixed.list, (SkinPair{{33, 57, 82}, {255, 0, 0}}));
    EXPECT_EQ(mixed.zones, (SkinPair{{255, 255, 255}, {255, 255, 0}}));
}

}  // namespace
}  // namespace quibnet::geometry
