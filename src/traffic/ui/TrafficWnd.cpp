#include "traffic/ui/TrafficWnd.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include <algorithm>
#include <string>
#include <utility>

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

QPolygon polylineOf(const std::array<geometry::Point, geometry::kCurveSeconds>& points) {
    QPolygon out(static_cast<int>(points.size()));
    for (int i = 0; i < out.size(); ++i) {
        out.setPoint(i, points[static_cast<std::size_t>(i)].x, points[static_cast<std::size_t>(i)].y);
    }
    return out;
}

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
    const int second = clock_.localNow().second;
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
    shown_ = frameNow(back.grid);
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

    // The two curves, oldest second at the left, both against the download capacity.
    painter.translate(0, caption);
    painter.setClipRect(0, 0, w, h);  // a rate far above the scale stays off the title band
    painter.setRenderHint(QPainter::Antialiasing);
    const int penWidth = geometry::curvePenWidth(w);
    painter.setPen(QPen(kDownloadColour, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(polylineOf(frame.recv));
    painter.setPen(QPen(kUploadColour, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(polylineOf(frame.sent));

    // The window's own title too, for a task bar or a window list that shows it.
    setWindowTitle(title);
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
