/*
 * Computes the pixel figures of the curve window and the gauges, and the colours of the skinned
 * controls, from plain numbers. For a repaint, curveGrid comes first, since curvePoints places its
 * points by that grid. Both gauges go through gaugeOf and differ only in their rows and the
 * capacity passed in. Nothing is kept between calls, and a capacity of 0 becomes 1 before it
 * divides.
 */
#include "traffic/TrafficGeometry.h"

#include <algorithm>

#include "base/StringTable.h"

namespace quibnet::geometry {
namespace {

constexpr std::uint32_t kKilobyte = 1024;
constexpr int kLabelLeft = 5;     // scale labels start 5 pixels in
constexpr int kAxisGap = 5;       // the axis stands 5 pixels right of the widest label
constexpr int kQuarterKb = 4096;  // a quarter of the capacity, in kilobytes: capacity / 4 / 1024

Gauge gaugeOf(std::uint32_t perSec, std::uint32_t capacity, int top, int bottom) {
    const std::uint64_t scale = capacity == 0 ? 1 : capacity;
    const std::uint64_t end = std::uint64_t{perSec} * kGaugeSpan / scale + kGaugeBarLeft;
    Gauge g;
    // Half of the capacity gives 227 + 185 = 412 and level 127. The full rate would give 640; held
    // to 639, it leaves that column to the seam and makes the rest empty.
    g.barEnd = static_cast<int>(std::min<std::uint64_t>(end, kGaugeBarMaxEnd));
    g.bar = {kGaugeBarLeft, top, g.barEnd, bottom};
    g.seam = {g.barEnd, top, g.barEnd + 1, bottom};
    g.rest = {g.barEnd + 1, top, kGaugeRestRight, bottom};
    g.level = static_cast<std::uint8_t>(std::min<std::uint64_t>(perSec, scale) * 255 / scale);
    return g;
}

}  // namespace

SkinPair skinColours(SkinFamily family, int background, int text) {
    const Rgb builtInText = family == SkinFamily::Zones ? kSkinZoneText : kSkinText;
    // Each setting is resolved by itself, so a chosen background can go with the built-in text
    // colour.
    return {settingColour(background, kSkinBackground), settingColour(text, builtInText)};
}

SkinColours skinColours(int buttonsBackground, int buttonsText, int listsBackground, int listsText, int zonesBackground,
                        int zonesText) {
    return {skinColours(SkinFamily::Buttons, buttonsBackground, buttonsText),
            skinColours(SkinFamily::List, listsBackground, listsText),
            skinColours(SkinFamily::Zones, zonesBackground, zonesText)};
}

std::array<std::uint32_t, 4> scaleFigures(std::uint32_t downCapacity) {
    // The quarter is rounded down first and then multiplied, which keeps the figures evenly
    // spaced: 100000 gives 24, so 96, 72, 48, 24. Below 4096 all four are 0.
    const std::uint32_t quarter = curveScale(downCapacity) / kQuarterKb;
    return {4 * quarter, 3 * quarter, 2 * quarter, quarter};
}

std::string scaleLabel(std::uint32_t kilobytesPerSecond, const std::string& unit) {
    return std::to_string(kilobytesPerSecond) + " " + unit;
}

CurveGrid curveGrid(int width, int height, const std::array<int, 4>& labelWidths, int labelHeight) {
    CurveGrid g;
    g.top = height / 10;
    g.height = height - g.top;
    for (int i = 0; i <= 4; ++i) {
        // Multiplying before dividing keeps rounding from adding up: a height of 95 puts the lines
        // at 9, 30, 52, 73 and 95, the last exactly on the bottom edge.
        const int y = g.top + (i * g.height) / 4;
        if (i < 4) {
            g.labels[i] = {kLabelLeft, y - labelHeight / 2};
            g.lines[i] = {y, labelWidths[i], width};
        } else {
            g.lines[i] = {y, 0, width};  // y = H: on the bottom edge
        }
    }
    g.plotLeft = *std::max_element(labelWidths.begin(), labelWidths.end()) + kAxisGap;
    g.plotWidth = width - g.plotLeft;
    g.axis = {g.plotLeft, 0, height};
    return g;
}

std::array<Point, kCurveSeconds> curvePoints(Ring ring, int second, const CurveGrid& grid, std::uint32_t downCapacity) {
    const std::int64_t scale = curveScale(downCapacity);
    const std::int64_t bottom = grid.top + grid.height;
    std::array<Point, kCurveSeconds> points{};
    for (int i = 0; i < kCurveSeconds; ++i) {
        // For second 10, i = 0 reads entry 11, the oldest, and i = 59 reads entry 10. The second
        // must not be negative, or k could be too.
        const int k = (second + 1 + i) % kCurveSeconds;
        const std::int64_t y = bottom - (std::int64_t{ring[static_cast<std::size_t>(k)]} * grid.height) / scale;
        // The limit is applied in 64 bits, before the cast to int. The newest point stands one
        // step short of the right edge: at 354 of a plot 360 wide.
        points[static_cast<std::size_t>(i)] = {grid.plotLeft + (i * grid.plotWidth) / kCurveSeconds,
                                               static_cast<int>(std::max<std::int64_t>(y, -kCurveRowLimit))};
    }
    return points;
}

std::string curveDefaultTitle(int language) {
    return "Quibnet - " + tr(str::kBandwidthUsage, language);
}

std::string curveTitle(std::uint32_t lastRecvPerSec, std::uint32_t lastSentPerSec, int language) {
    const std::string unit = tr(str::kKilobytesPerSecond, language);
    auto part = [&](StringId name, std::uint32_t perSec) {
        // Whole kilobytes, rounded down: 39000 bytes show 38, and 1023 show 0.
        return tr(name, language) + " : " + std::to_string(perSec / kKilobyte) + " " + unit;
    };
    return part(str::kDownload, lastRecvPerSec) + " / " + part(str::kUpload, lastSentPerSec);
}

Gauge downloadGauge(std::uint32_t recvPerSec, std::uint32_t downCapacity) {
    return gaugeOf(recvPerSec, downCapacity, kDownloadGaugeTop, kDownloadGaugeBottom);
}

Gauge uploadGauge(std::uint32_t sentPerSec, std::uint32_t upCapacity) {
    return gaugeOf(sentPerSec, upCapacity, kUploadGaugeTop, kUploadGaugeBottom);
}

// Sides are one pixel thick and lie inside the w x h area: the download frame at (184, 284), 457 x
// 10, leaves columns 185 to 639 and rows 285 to 292 for its gauge.
std::array<FramePiece, 4> sunkenFrame(int x, int y, int w, int h) {
    // Top and left first, then right and bottom over their ends: the dark sides own the corners
    // at the top right and bottom left.
    return {{
        {{x, y, x + w - 1, y + 1}, kGaugeFrameLight},
        {{x, y, x + 1, y + h - 1}, kGaugeFrameLight},
        {{x + w - 1, y, x + w, y + h}, kGaugeFrameDark},
        {{x, y + h - 1, x + w, y + h}, kGaugeFrameDark},
    }};
}

}  // namespace quibnet::geometry
