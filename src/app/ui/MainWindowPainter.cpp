#include "app/ui/MainWindowPainter.h"

#include <QColor>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>

#include "app/Controls.h"
#include "app/ui/MainWindowLayout.h"
#include "app/ui/Pictures.h"
#include "base/SettingsKeys.h"
#include "traffic/ui/NamedFont.h"

namespace quibnet {
namespace {

using geometry::Rgb;

QColor qColour(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

QRect qRect(const geometry::PixelBox& b) {
    return {b.left, b.top, b.width(), b.height()};
}

QRect ellipseBounds() {
    return {QPoint(layout::kEllipseLeft, layout::kEllipseTop), QPoint(layout::kEllipseRight, layout::kEllipseBottom)};
}

// A horizontal gradient across a box: `from` in its first column, `to` at its right edge.
QLinearGradient across(const geometry::PixelBox& box, const QColor& from, const QColor& to) {
    QLinearGradient g(QPointF(box.left, 0), QPointF(box.right, 0));
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    return g;
}

// A colour `percent` of the way from a to b, for the shades the settings do not name.
QColor between(Rgb a, Rgb b, int percent) {
    auto mix = [percent](int x, int y) { return x + (y - x) * percent / 100; };
    return QColor(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

QString css(const QColor& c) {
    return c.name();
}

// A greyed button reads as unavailable: its text 40% of the way from the face to the text colour.
constexpr int kDisabledTextPercent = 40;
// The event list's scroll handle in the built-in colours matches the tile's blue; in configured
// colours it is a shade between the list's background and text.
const QColor kBuiltInScrollHandle(0x4A, 0x7C, 0x9E);
constexpr int kScrollHandlePercent = 30;

}  // namespace

MainWindowPainter::MainWindowPainter()
    : titleFont_(namedFont(QLatin1String(kFaceArialBlack), layout::kTitleCellHeight, QFont::Black)),
      linkUp_(Pictures::pixmap(ids::kIconLinkUp, QSize(layout::kLinkIconSize, layout::kLinkIconSize))),
      linkDown_(Pictures::pixmap(ids::kIconLinkDown, QSize(layout::kLinkIconSize, layout::kLinkIconSize))) {}

QRect MainWindowPainter::gaugeArea() {
    return qRect(geometry::kGaugeArea);
}

void MainWindowPainter::paint(QPaintDevice& device, const MainWindowScene& scene) {
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The tile inside the ellipse, a thick black outline on its edge (half of it falls outside
    // the window's shape, as the outline of the region it is). The tile starts at the window's
    // corner, as a pattern brush does.
    painter.setPen(QPen(Qt::black, layout::kEllipsePenWidth));
    const bool tiled = scene.background != nullptr && !scene.background->isNull();
    painter.setBrush(tiled ? QBrush(*scene.background) : QBrush(qColour(geometry::kSkinBackground)));
    painter.drawEllipse(ellipseBounds());

    // Title and address: the black copy first, 5 pixels right and down, then the white one.
    painter.setFont(titleFont_);
    auto shadowed = [&](const QString& text, int x, int y) {
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
        const int width = device.width() - x;
        painter.setPen(Qt::black);
        painter.drawText(QRect(x + layout::kShadowOffset, y + layout::kShadowOffset, width, layout::kTitleCellHeight),
                         flags, text);
        painter.setPen(Qt::white);
        painter.drawText(QRect(x, y, width, layout::kTitleCellHeight), flags, text);
    };
    shadowed(scene.title, layout::kTitleX, layout::kTitleY);
    shadowed(scene.address, layout::kAddressX, layout::kAddressY);

    // The link icon right after the address (at x = 285 while there is none).
    const int addressWidth = QFontMetrics(titleFont_).horizontalAdvance(scene.address);
    painter.drawPixmap(layout::kLinkIconX + addressWidth, layout::kLinkIconY, scene.connected ? linkUp_ : linkDown_);

    drawTrafficGauges(painter, scene.gauges);
}

void MainWindowPainter::drawTrafficGauges(QPainter& painter, const GaugeReading& reading) {
    if (!settingsFile_.empty()) {
        gradient_.noteSetting(keys::readNumber(settingsFile_, keys::kColorsUseMsImg32));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);  // whole pixels, as the frames are
    painter.setPen(Qt::NoPen);
    drawGauge(painter, geometry::downloadGauge(reading.recvPerSec, reading.downCapacity), geometry::kGaugeGreen, false);
    drawGauge(painter, geometry::uploadGauge(reading.sentPerSec, reading.upCapacity), geometry::kGaugeRed, true);
    painter.restore();
}

void MainWindowPainter::drawGauge(QPainter& painter, const geometry::Gauge& gauge, Rgb solid, bool upload) const {
    const geometry::PixelBox restWithSeam{gauge.seam.left, gauge.rest.top, gauge.rest.right, gauge.rest.bottom};
    if (gradient_.on()) {
        const QColor end = upload ? QColor(gauge.level, 0, 0) : QColor(0, gauge.level, 0);
        if (!gauge.bar.empty()) {
            painter.fillRect(qRect(gauge.bar), across(gauge.bar, Qt::white, end));
        }
        // The rest's gradient runs over its own columns; the seam column before it is its black.
        painter.fillRect(qRect(gauge.seam), Qt::black);
        if (!gauge.rest.empty()) {
            painter.fillRect(qRect(gauge.rest), across(gauge.rest, Qt::black, qColour(geometry::kGaugeRestDark)));
        }
    } else {
        if (!gauge.bar.empty()) {
            painter.fillRect(qRect(gauge.bar), qColour(solid));
        }
        painter.fillRect(qRect(restWithSeam), Qt::black);
    }
    const int frameTop = upload ? geometry::kUploadFrameTop : geometry::kDownloadFrameTop;
    for (const geometry::FramePiece& piece : geometry::sunkenFrame(
             geometry::kGaugeFrameLeft, frameTop, geometry::kGaugeFrameWidth, geometry::kGaugeFrameHeight)) {
        painter.fillRect(qRect(piece.box), qColour(piece.colour));
    }
}

QString skinStyleSheet(const geometry::SkinColours& colours) {
    const geometry::SkinColours builtIn;
    const QColor handle = colours.list == builtIn.list
                              ? kBuiltInScrollHandle
                              : between(colours.list.background, colours.list.text, kScrollHandlePercent);
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %2; border: 1px solid black; padding: 0px; }"
               "QPushButton:pressed { border-color: white; }"
               "QPushButton:disabled { color: %3; }"
               "QListWidget { background-color: %4; color: %5; border: 1px solid black; }"
               "QListWidget QScrollBar:vertical { background-color: %4; width: 11px; margin: 0px;"
               " border-left: 1px solid black; }"
               "QListWidget QScrollBar::handle:vertical { background-color: %6; min-height: 12px; }"
               "QListWidget QScrollBar::add-line:vertical, QListWidget QScrollBar::sub-line:vertical"
               " { height: 0px; }"
               "QListWidget QScrollBar::add-page:vertical, QListWidget QScrollBar::sub-page:vertical"
               " { background: none; }"
               "QLabel { background-color: %7; color: %8; }")
        .arg(css(qColour(colours.buttons.background)), css(qColour(colours.buttons.text)),
             css(between(colours.buttons.background, colours.buttons.text, kDisabledTextPercent)),
             css(qColour(colours.list.background)), css(qColour(colours.list.text)), css(handle),
             css(qColour(colours.zones.background)), css(qColour(colours.zones.text)));
}

}  // namespace quibnet
