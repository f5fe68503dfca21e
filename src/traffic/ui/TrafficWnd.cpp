#include "traffic/ui/TrafficWnd.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "platform/Clock.h"
#include "platform/qt/QtTimerHost.h"
#include "traffic/ui/NamedFont.h"

namespace quibnet {
namespace {

constexpr int kFontCellHeight = 10;  // Tahoma, height 10, bold
const QColor kDownloadColour(0, 100, 0);
const QColor kUploadColour(255, 0, 0);
// The title band that stands in for the title bar a frameless window lacks: the classic face of
// a tool window's caption, with black text.
const QColor kCaptionColour(212, 208, 200);
constexpr int kCaptionPadding = 2;     // above and below the text
constexpr int kCaptionTextIndent = 4;  // from the left edge

// Where no screen is known (no display at all), a place still has to be computed.
constexpr geometry::ScreenRect kFallbackWorkArea{0, 0, 800, 600};

geometry::ScreenRect workArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return kFallbackWorkArea;
    }
    const QRect r = screen->availableGeometry();
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

Qt::Edges qtEdges(const geometry::Edges& e) {
    Qt::Edges out;
    out.setFlag(Qt::LeftEdge, e.left);
    out.setFlag(Qt::TopEdge, e.top);
    out.setFlag(Qt::RightEdge, e.right);
    out.setFlag(Qt::BottomEdge, e.bottom);
    return out;
}

Qt::CursorShape cursorOf(const geometry::Edges& e) {
    if ((e.left && e.top) || (e.right && e.bottom)) {
        return Qt::SizeFDiagCursor;
    }
    if ((e.right && e.top) || (e.left && e.bottom)) {
        return Qt::SizeBDiagCursor;
    }
    if (e.left || e.right) {
        return Qt::SizeHorCursor;
    }
    if (e.top || e.bottom) {
        return Qt::SizeVerCursor;
    }
    return Qt::ArrowCursor;
}

using CurvePoints = std::array<geometry::Point, geometry::kCurveSeconds>;
constexpr int kSegments = geometry::kCurveSeconds - 1;

// Segments first .. last of a curve, moved right by shift, as one more line of path.
void addSegments(QPainterPath& path, const CurvePoints& points, int first, int last, int shift) {
    const geometry::Point& start = points[static_cast<std::size_t>(first)];
    path.moveTo(start.x + shift, start.y);
    for (int i = first + 1; i <= last + 1; ++i) {
        const geometry::Point& p = points[static_cast<std::size_t>(i)];
        path.lineTo(p.x + shift, p.y);
    }
}

// Where the curves are stroked: a stretch [origin, 2 x origin) of columns, moved back to the
// picture by the painter. Within it the pen's outline is rounded the same way at every column,
// as floating point numbers between two powers of two all have the same spacing; so a stroke
// moved by whole columns gives the same pixels, moved.
int strokeOrigin(int width) {
    int origin = 1024;
    while (origin < width + 64) {
        origin *= 2;
    }
    return origin;
}

// How far left or right of its two points the stroke of one segment can change a pixel: half
// the pen, the anti-aliased column beyond it and one more for the flattened round joins.
int strokeReach(int penWidth) {
    return penWidth / 2 + 2;
}

// Stretches of segments of both curves, download first so that upload lies over it. The
// painter is translated by -origin.
struct Stretch {
    int first, last;  // segments
};
void strokeStretches(QPainter& painter, const CurvePoints& recv, const CurvePoints& sent,
                     const std::vector<Stretch>& stretches, int penWidth, int origin) {
    for (const auto& [points, colour] : {std::pair{&recv, kDownloadColour}, std::pair{&sent, kUploadColour}}) {
        QPainterPath path;
        for (const Stretch& stretch : stretches) {
            addSegments(path, *points, stretch.first, stretch.last, origin);
        }
        painter.strokePath(path, QPen(colour, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
}

// What one column of the new picture of the curves is made of.
struct ColumnRun {
    enum Kind { Empty, Copy, Draw };
    Kind kind = Empty;
    int first = 0, last = 0;  // columns
    int shift = 0;            // Copy: from this many columns further right in the last picture
};

}  // namespace

CTrafficWnd::CTrafficWnd(const Clock& clock, std::unique_ptr<TimerHost> timers, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      clock_(clock),
      timers_(timers ? std::move(timers) : std::make_unique<QtTimerHost>()),
      font_(namedFont(QLatin1String(kFaceTahoma), kFontCellHeight, QFont::Bold)) {
    // Every repaint covers the whole surface: no erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);  // the sizing cursors along the edges
    SetDefaultTitle();

    opacity_ = geometry::curveOpacity(geometry::kInitialAlpha);
    applyOpacity();
    RestorePosition();

    // The timer runs only while the window is shown: a hidden window has nothing to repaint.
    timers_->setHandler([this](int id) {
        if (id == kRepaintTimer && isVisible() &&
            (!shown_ || background_.caption != captionHeight() || frameNow(background_.grid) != *shown_)) {
            update();  // the whole surface, without erasing
        }
    });
}

CTrafficWnd::~CTrafficWnd() {
    timers_->stop(kRepaintTimer);
    SavePosition();
}

void CTrafficWnd::setLanguage(int language) {
    language_ = language;
    SetDefaultTitle();
}

void CTrafficWnd::setSettingsPath(const std::filesystem::path& settingsFile) {
    settingsFile_ = settingsFile;
}

void CTrafficWnd::setCapacities(std::uint32_t downCapacity, std::uint32_t upCapacity) {
    downCapacity_ = downCapacity;
    upCapacity_ = upCapacity;
}

void CTrafficWnd::setAlpha(int alpha) {
    opacity_ = geometry::curveOpacity(alpha);
    applyOpacity();
}

bool CTrafficWnd::opacitySupported() {
    // xcb sets the window manager's opacity property, which a compositing manager honours (and
    // which simply has no effect without one); Wayland gives clients no per-window opacity, and
    // the offscreen and minimal platforms draw nothing a desktop could blend.
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void CTrafficWnd::applyOpacity() {
    if (!opacitySupported()) {
        return;  // opaque, whatever was asked
    }
    // 1.0 drops the opacity property altogether, so an opaque window is not composited as a
    // translucent one.
    setWindowOpacity(opacity_.layered ? opacity_.alpha / 255.0 : 1.0);
}

void CTrafficWnd::updateRings(geometry::Ring recvRing, geometry::Ring sentRing, std::uint32_t lastRecvPerSec,
                              std::uint32_t lastSentPerSec) {
    std::copy(recvRing.begin(), recvRing.end(), recvRing_.begin());
    std::copy(sentRing.begin(), sentRing.end(), sentRing_.begin());
    lastRecv_ = lastRecvPerSec;
    lastSent_ = lastSentPerSec;
}

void CTrafficWnd::toggle() {
    if (isVisible()) {
        hide();
        return;
    }
    show();  // at the saved place (showEvent)
    raise();
}

geometry::ScreenRect CTrafficWnd::screenRect() const {
    const QRect r = frameGeometry();
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

void CTrafficWnd::RestorePosition() {
    geometry::ScreenRect place = geometry::defaultCurvePlace(workArea());
    if (!settingsFile_.empty()) {
        auto read = [this](const keys::Key& key, int fallback) {
            return profile::readInt(settingsFile_, key.section, key.name, fallback);
        };
        place = {read(keys::kTrafficLeft, place.left), read(keys::kTrafficTop, place.top),
                 read(keys::kTrafficRight, place.right), read(keys::kTrafficBottom, place.bottom)};
    }
    // Taken as they are, even off screen or upside down (Qt makes a negative size empty).
    setGeometry(place.left, place.top, place.width(), place.height());
    update();
}

void CTrafficWnd::SavePosition() {
    if (settingsFile_.empty()) {
        return;
    }
    const geometry::ScreenRect r = screenRect();
    keys::writeNumber(settingsFile_, keys::kTrafficLeft, r.left);
    keys::writeNumber(settingsFile_, keys::kTrafficRight, r.right);
    keys::writeNumber(settingsFile_, keys::kTrafficTop, r.top);
    keys::writeNumber(settingsFile_, keys::kTrafficBottom, r.bottom);
}

void CTrafficWnd::SetDefaultTitle() {
    setWindowTitle(QString::fromStdString(geometry::curveDefaultTitle(language_)));
}

int CTrafficWnd::captionHeight() const {
    // Never more than the window: a very flat one shows only its title.
    return std::min(QFontMetrics(font_).height() + 2 * kCaptionPadding, std::max(height(), 0));
}

QString CTrafficWnd::captionText() const {
    return QString::fromStdString(geometry::curveTitle(lastRecv_, lastSent_, language_));
}

const CTrafficWnd::Background& CTrafficWnd::background(int caption) {
    const qreal pixelRatio = devicePixelRatioF();
    if (background_.size == size() && background_.caption == caption && background_.downCapacity == downCapacity_ &&
        background_.language == language_ && background_.pixelRatio == pixelRatio) {
        return background_;
    }
    const int w = width();
    // The plot is the surface below the title band, as the client area is below a title bar.
    const int h = height() - caption;
    const std::string unit = quibnet::tr(str::kKilobytesPerSecond, language_);  // not QObject::tr
    const auto figures = geometry::scaleFigures(downCapacity_);
    const QFontMetrics metrics(font_);
    std::array<QString, 4> labels;
    std::array<int, 4> labelWidths{};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        labels[i] = QString::fromStdString(geometry::scaleLabel(figures[i], unit));
        labelWidths[i] = metrics.horizontalAdvance(labels[i]);
    }
    const int labelHeight = metrics.height();
    background_.grid = geometry::curveGrid(w, h, labelWidths, labelHeight);
    background_.size = size();
    background_.caption = caption;
    background_.downCapacity = downCapacity_;
    background_.language = language_;
    background_.pixelRatio = pixelRatio;

    QPixmap picture(size() * pixelRatio);
    picture.setDevicePixelRatio(pixelRatio);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.fillRect(0, 0, w, caption, kCaptionColour);

    painter.translate(0, caption);
    // A one-pixel black frame round a white surface.
    painter.fillRect(0, 0, w, h, Qt::white);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, w - 1, h - 1);

    // Scale: four labelled dotted lines, from the full capacity down, and one on the bottom edge.
    painter.setClipRect(0, 0, w, h);  // a label taller than the plot stays off the title band
    painter.setFont(font_);
    const QPen gridPen(Qt::black, 1, Qt::DotLine);
    const geometry::CurveGrid& grid = background_.grid;
    for (std::size_t i = 0; i < grid.lines.size(); ++i) {
        if (i < labels.size()) {
            painter.setPen(Qt::black);
            painter.drawText(QRect(grid.labels[i].x, grid.labels[i].y, labelWidths[i], labelHeight),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, labels[i]);
        }
        painter.setPen(gridPen);
        painter.drawLine(grid.lines[i].x0, grid.lines[i].y, grid.lines[i].x1, grid.lines[i].y);
    }
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawLine(grid.axis.x, grid.axis.y0, grid.axis.x, grid.axis.y1);
    painter.end();
    background_.picture = std::move(picture);
    return background_;
}

CTrafficWnd::Frame CTrafficWnd::frameNow(const geometry::CurveGrid& grid) const {
    return frameAt(grid, clock_.localNow().second);
}

CTrafficWnd::Frame CTrafficWnd::frameAt(const geometry::CurveGrid& grid, int second) const {
    return {geometry::curvePoints(recvRing_, second, grid, downCapacity_),
            geometry::curvePoints(sentRing_, second, grid, downCapacity_),
            captionText(),
            size(),
            downCapacity_,
            language_};
}

void CTrafficWnd::paintEvent(QPaintEvent* /*event*/) {
    const int w = width();
    const int caption = captionHeight();
    const int h = height() - caption;
    const Background& back = background(caption);
    const int second = clock_.localNow().second;
    shown_ = frameAt(back.grid, second);
    const Frame& frame = *shown_;

    QPainter painter(this);
    painter.drawPixmap(0, 0, back.picture);
    // The title band: the current rates, where a title bar would show them.
    const QString& title = frame.title;
    const QFontMetrics metrics(font_);
    painter.setFont(font_);
    painter.setPen(Qt::black);
    const QRect titleRect(kCaptionTextIndent, 0, std::max(w - 2 * kCaptionTextIndent, 0), caption);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(title, Qt::ElideRight, titleRect.width()));
    // The band's border over the text, as a title bar's edge would be; its lower edge is the
    // plot's upper frame line.
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, w - 1, caption);

    // The two curves, oldest second at the left, both against the download capacity; their
    // picture is the plot's size, so a rate far above the scale stays off the title band.
    if (w > 0 && h > 0) {
        int rowsTop = 0;
        int rowsBottom = 0;
        const QImage& curvePicture =
            curves(frame, second, QSize(w, h), geometry::curvePenWidth(w), rowsTop, rowsBottom);
        if (curvePicture.devicePixelRatio() == 1.0) {
            // Only the rows a stroke can reach: the others are transparent.
            painter.drawImage(QPoint(0, caption + rowsTop), curvePicture, QRect(0, rowsTop, w, rowsBottom - rowsTop));
        } else {
            painter.drawImage(QPoint(0, caption), curvePicture);
        }
    }

    // The window's own title too, for a task bar or a window list that shows it.
    setWindowTitle(title);
}

const QImage& CTrafficWnd::curves(const Frame& frame, int second, QSize plot, int penWidth, int& rowsTop,
                                  int& rowsBottom) {
    Curves& c = curves_;
    const qreal pixelRatio = devicePixelRatioF();
    const int w = plot.width();
    const int h = plot.height();
    const int reach = strokeReach(penWidth);
    const int origin = strokeOrigin(w);
    int minY = h;
    int maxY = 0;
    for (const CurvePoints* points : {&frame.recv, &frame.sent}) {
        for (const geometry::Point& p : *points) {
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    rowsTop = std::clamp(minY - reach, 0, h);
    rowsBottom = std::clamp(maxY + reach + 1, rowsTop, h);

    const bool sameSurface =
        !c.picture.isNull() && c.size == plot && c.penWidth == penWidth && c.pixelRatio == pixelRatio;
    if (sameSurface && c.recv == frame.recv && c.sent == frame.sent) {
        c.second = second;
        return c.picture;
    }
    const QSize pixels = plot * pixelRatio;
    if (c.spare.size() != pixels) {
        c.spare = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    c.spare.setDevicePixelRatio(pixelRatio);
    QImage& next = c.spare;

    // Columns can be copied only between pictures of one pixel per column, whose points stand on
    // the same columns, left to right.
    bool sameColumns = sameSurface && pixelRatio == 1.0;
    for (int i = 0; sameColumns && i < geometry::kCurveSeconds; ++i) {
        const auto k = static_cast<std::size_t>(i);
        sameColumns = frame.recv[k].x == c.recv[k].x && frame.sent[k].x == frame.recv[k].x &&
                      (i == 0 || frame.recv[k].x >= frame.recv[k - 1].x);
    }
    auto drawWhole = [&] {
        next.fill(Qt::transparent);
        QPainter painter(&next);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-origin, 0);
        strokeStretches(painter, frame.recv, frame.sent, {{0, kSegments - 1}}, penWidth, origin);
        ++c.wholeDrawings;
    };
    auto finish = [&]() -> const QImage& {
        std::swap(c.picture, c.spare);
        c.recv = frame.recv;
        c.sent = frame.sent;
        c.second = second;
        c.size = plot;
        c.penWidth = penWidth;
        c.pixelRatio = pixelRatio;
        return c.picture;
    };
    if (!sameColumns) {
        drawWhole();
    } else {
        // Segment j joins points j and j + 1. It is the last picture's segment j + d moved left
        // when both its points have the rates they had d seconds ago and the step between them
        // has the same width there.
        const int d =
            ((second - c.second) % geometry::kCurveSeconds + geometry::kCurveSeconds) % geometry::kCurveSeconds;
        const CurvePoints& x = frame.recv;
        std::array<int, kSegments> shift{};
        for (int j = 0; j < kSegments; ++j) {
            const auto n = static_cast<std::size_t>(j);
            const auto o = static_cast<std::size_t>(j + d);
            const bool moved = j + d + 1 < geometry::kCurveSeconds && frame.recv[n].y == c.recv[o].y &&
                               frame.recv[n + 1].y == c.recv[o + 1].y && frame.sent[n].y == c.sent[o].y &&
                               frame.sent[n + 1].y == c.sent[o + 1].y && x[n + 1].x - x[n].x == x[o + 1].x - x[o].x;
            shift[n] = moved ? x[o].x - x[n].x : -1;
        }
        // The segments whose strokes can reach each column: a run lo .. hi (empty when lo > hi),
        // the same in both pictures as the points stand on the same columns.
        std::vector<int> lo(static_cast<std::size_t>(w));
        std::vector<int> hi(static_cast<std::size_t>(w));
        int first = 0;
        int last = -1;
        for (int col = 0; col < w; ++col) {
            while (first < kSegments && x[static_cast<std::size_t>(first) + 1].x + reach < col) {
                ++first;
            }
            while (last + 1 < kSegments && x[static_cast<std::size_t>(last) + 1].x - reach <= col) {
                ++last;
            }
            lo[static_cast<std::size_t>(col)] = first;
            hi[static_cast<std::size_t>(col)] = last;
        }
        // A column is copied when every stroke that reaches it is one moved by the same number of
        // columns, and the column it comes from is reached by those strokes and no other.
        std::vector<ColumnRun> runs;
        for (int col = 0; col < w; ++col) {
            const int a = lo[static_cast<std::size_t>(col)];
            const int b = hi[static_cast<std::size_t>(col)];
            ColumnRun here{ColumnRun::Empty, col, col, 0};
            if (a <= b) {
                here.kind = ColumnRun::Draw;
                const int s = shift[static_cast<std::size_t>(a)];
                bool copied = s >= 0 && col + s < w;
                for (int j = a; copied && j <= b; ++j) {
                    copied = shift[static_cast<std::size_t>(j)] == s;
                }
                if (copied && lo[static_cast<std::size_t>(col + s)] == a + d &&
                    hi[static_cast<std::size_t>(col + s)] == b + d) {
                    here.kind = ColumnRun::Copy;
                    here.shift = s;
                }
            }
            if (!runs.empty() && runs.back().kind == here.kind && runs.back().shift == here.shift &&
                runs.back().last + 1 == col) {
                runs.back().last = col;
            } else {
                runs.push_back(here);
            }
        }
        // The rest drawn from the points, clipped to its columns. Each stretch is drawn with one
        // segment more on either side than reach it, so its strokes meet at joins as in a
        // whole drawing, never at caps; stretches whose segments would meet are drawn as one.
        QRegion clip;
        std::vector<Stretch> stretches;
        for (const ColumnRun& run : runs) {
            if (run.kind != ColumnRun::Draw) {
                continue;
            }
            clip += QRect(run.first, 0, run.last - run.first + 1, h);
            const int segFirst = std::max(lo[static_cast<std::size_t>(run.first)] - 1, 0);
            const int segLast = std::min(hi[static_cast<std::size_t>(run.last)] + 1, kSegments - 1);
            if (!stretches.empty() && stretches.back().last >= segFirst - 1) {
                stretches.back().last = std::max(stretches.back().last, segLast);
            } else {
                stretches.push_back({segFirst, segLast});
            }
        }
        // Where the steps between points alternate in width, little or nothing can be moved:
        // drawing the curves whole is then as quick.
        int redrawn = 0;
        for (const Stretch& stretch : stretches) {
            redrawn += stretch.last - stretch.first + 1;
        }
        if (3 * redrawn > 2 * kSegments) {
            drawWhole();
            return finish();
        }
        const QImage& previous = c.picture;
        for (int row = 0; row < h; ++row) {
            auto* to = reinterpret_cast<std::uint32_t*>(next.scanLine(row));
            const auto* from = reinterpret_cast<const std::uint32_t*>(previous.constScanLine(row));
            for (const ColumnRun& run : runs) {
                const auto width = static_cast<std::size_t>(run.last - run.first + 1) * sizeof(std::uint32_t);
                if (run.kind == ColumnRun::Copy) {
                    std::memcpy(to + run.first, from + run.first + run.shift, width);
                } else {
                    std::memset(to + run.first, 0, width);
                }
            }
        }
        if (!stretches.empty()) {
            QPainter painter(&next);
            painter.setClipRegion(clip);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(-origin, 0);
            strokeStretches(painter, frame.recv, frame.sent, stretches, penWidth, origin);
        }
    }
    return finish();
}

void CTrafficWnd::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        RestorePosition();
    }
    timers_->start(kRepaintTimer, kRepaintPeriodMs);
    QWidget::showEvent(event);
}

void CTrafficWnd::hideEvent(QHideEvent* event) {
    timers_->stop(kRepaintTimer);
    SavePosition();
    QWidget::hideEvent(event);
}

void CTrafficWnd::closeEvent(QCloseEvent* event) {
    // The close box of a modeless window only hides it (and hiding saves the place).
    event->ignore();
    hide();
}

void CTrafficWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    const QPoint at = event->position().toPoint();
    const geometry::Edges edges = geometry::sizingEdges(at.x(), at.y(), width(), height());
    if (QWindow* window = windowHandle(); window != nullptr) {
        const bool handedOver = edges.any() ? window->startSystemResize(qtEdges(edges)) : window->startSystemMove();
        if (handedOver) {
            return;  // the window manager moves or sizes it
        }
    }
    drag_ = edges.any() ? Drag::Resize : Drag::Move;
    dragEdges_ = edges;
    dragStart_ = event->globalPosition().toPoint();
    dragGeometry_ = geometry();
}

void CTrafficWnd::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ == Drag::None || !(event->buttons() & Qt::LeftButton)) {
        updateCursor(event->position().toPoint());
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const QPoint delta = event->globalPosition().toPoint() - dragStart_;
    if (drag_ == Drag::Move) {
        move(dragGeometry_.topLeft() + delta);
        return;
    }
    // Keep at least the two sizing borders, so the window can always be grabbed again.
    constexpr int kMinSide = 2 * geometry::kSizingBorder;
    QRect r = dragGeometry_;
    if (dragEdges_.left) {
        r.setLeft(std::min(r.left() + delta.x(), r.right() - kMinSide));
    }
    if (dragEdges_.right) {
        r.setRight(std::max(r.right() + delta.x(), r.left() + kMinSide));
    }
    if (dragEdges_.top) {
        r.setTop(std::min(r.top() + delta.y(), r.bottom() - kMinSide));
    }
    if (dragEdges_.bottom) {
        r.setBottom(std::max(r.bottom() + delta.y(), r.top() + kMinSide));
    }
    setGeometry(r);
}

void CTrafficWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        drag_ = Drag::None;
    }
    QWidget::mouseReleaseEvent(event);
}

void CTrafficWnd::updateCursor(const QPoint& pos) {
    setCursor(cursorOf(geometry::sizingEdges(pos.x(), pos.y(), width(), height())));
}

}  // namespace quibnet
