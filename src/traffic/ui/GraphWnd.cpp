/*
 * Shows the traffic of a range of days as a bar chart that can be zoomed by dragging, read by
 * hovering and saved as a PNG. A loader started by the constructor delivers the days to setDays,
 * and from then on showSpan derives the bars from the days and the zoom. The chart widget keeps
 * only the mouse state: it reads the bars from the window at each paint and reports hovers and
 * drags back to it. Bar indices refer to the current bars, so each change of zoom must go through
 * showSpan, which rebuilds them and checks the hovered index again.
 */
#include "traffic/ui/GraphWnd.h"

#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "platform/qt/QtMainThread.h"
#include "traffic/ui/NamedFont.h"

namespace quibnet {
namespace {

constexpr int kFontCellHeight = 13;
const QColor kDownloadColour(0, 100, 0);
const QColor kUploadColour(220, 0, 0);
const QColor kGridColour(225, 225, 225);
const QColor kHoverColour(205, 225, 255);
// The fourth value is the alpha: the drag band is painted over the bars and must let them show
// through.
const QColor kBandColour(90, 140, 230, 70);
constexpr int kMargin = 8;
constexpr int kGroupedBarMinWidth = 4;  // from this width on, download and upload side by side
constexpr int kDragMinPixels = 3;       // a shorter drag is a click
constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 520;

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// The chart itself: everything the saved picture holds (the totals, the legend, the axis and the
// bars), drawn from the window's bars at each paint.
class GraphChart final : public QWidget {
public:
    explicit GraphChart(CGraphWnd& wnd) : QWidget(&wnd), wnd_(wnd) {
        // Without mouse tracking, Qt sends move events only while a button is held, and hovering
        // would not work.
        setMouseTracking(true);
        // Tells Qt not to clear the background, which obliges paintEvent to fill the whole widget
        // itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(320, 200);
    }

    // The rectangle of the bars, below the totals and the caption, right of the graduations.
    QRect plotRect() const {
        // Painting and hit testing both take their geometry from here, so a bar is found where it
        // was drawn. The left margin leaves room for a graduation as wide as "0000.0".
        const QFontMetrics fm(font());
        const int labels = fm.horizontalAdvance(QStringLiteral("0000.0")) + kMargin;
        const int top = 2 * fm.height() + 3 * kMargin;
        // A QRect built from two points includes both corners.
        return QRect(QPoint(labels + kMargin, top),
                     QPoint(width() - 2 * kMargin, height() - fm.height() - 2 * kMargin - 1));
    }
    // The bar under a point of the chart, if it is over the bars.
    std::optional<std::size_t> barAtPoint(const QPoint& p) const {
        // Only x is tested, so the space above a short bar, and even the rows above and below the
        // plot, count as that bar.
        const QRect plot = plotRect();
        if (wnd_.bars_.empty() || p.x() < plot.left() || p.x() > plot.right()) {
            return std::nullopt;
        }
        return barAt(wnd_.bars_.size(), plot.width(), p.x() - plot.left());
    }
    std::optional<std::size_t> hovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override {
        const std::optional<std::size_t> bar = barAtPoint(event->position().toPoint());
        // The text below the chart is rebuilt only when another bar is reached, while the repaint
        // at the end follows each move so that the drag band keeps up.
        if (bar != hovered_) {
            hovered_ = bar;
            wnd_.hoverAt(bar);
        }
        if (dragFrom_) {
            dragTo_ = event->position().toPoint().x();
        }
        update();
    }
    void leaveEvent(QEvent*) override {
        hovered_.reset();
        wnd_.hoverAt(std::nullopt);
        update();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) {
            wnd_.zoomOut();
            return;
        }
        // A drag can begin only over the bars; dragFrom_ being set is what marks a drag in
        // progress.
        if (event->button() == Qt::LeftButton && barAtPoint(event->position().toPoint())) {
            dragFrom_ = event->position().toPoint().x();
            dragTo_ = *dragFrom_;
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !dragFrom_) {
            return;
        }
        const int from = *dragFrom_;
        const int to = event->position().toPoint().x();
        // Cleared before the length test, so the band disappears even when the drag is too short
        // to zoom.
        dragFrom_.reset();
        update();
        // From x = 100 to 102 is 2 pixels, a click; to 103 is 3 pixels and zooms.
        if (std::abs(to - from) < kDragMinPixels) {
            return;
        }
        const QRect plot = plotRect();
        const int y = plot.center().y();
        // A release beyond the plot is pulled back to its edge, so dragging past the side selects
        // up to the first or last bar. The two bars are passed in drag order, so a may be greater
        // than b.
        const auto a = barAtPoint(QPoint(std::clamp(from, plot.left(), plot.right()), y));
        const auto b = barAtPoint(QPoint(std::clamp(to, plot.left(), plot.right()), y));
        if (a && b) {
            wnd_.zoomBetween(*a, *b);
        }
    }

private:
    void paintBars(QPainter& p, const QRect& plot, const Axis& axis);

    CGraphWnd& wnd_;
    // An index into the window's bars_. It can outlive a zoom that leaves fewer bars, which is why
    // hoverAt checks its range.
    std::optional<std::size_t> hovered_;
    std::optional<int> dragFrom_;
    // Has a meaning only while dragFrom_ is set.
    int dragTo_ = 0;
};

void GraphChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QFontMetrics fm(font());
    const int language = wnd_.language_;
    // Until setDays has run there are no days to total or draw, so the loading text is the whole
    // picture.
    if (!wnd_.days_) {
        p.setPen(Qt::darkGray);
        p.drawText(rect(), Qt::AlignCenter, qText(quibnet::tr(str::kLoadingData, language)));
        return;
    }
    const GraphDays& days = *wnd_.days_;
    const std::vector<Bar>& bars = wnd_.bars_;
    const QRect plot = plotRect();

    // The totals of the days shown, and the legend.
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(Qt::black);
    p.drawText(QRect(kMargin, kMargin, width() - 2 * kMargin, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               qText(totalsText(days, wnd_.zoom_.shown(), language)));
    p.setFont(font());
    // Laid out from right to left: legendX starts at the right margin and moves left past each
    // name, then its colour square. Upload comes first in the list and so ends up rightmost.
    int legendX = width() - kMargin;
    for (const auto& [colour, name] :
         {std::pair{kUploadColour, str::kUpload}, std::pair{kDownloadColour, str::kDownload}}) {
        const QString text = qText(quibnet::tr(name, language));
        legendX -= fm.horizontalAdvance(text);
        const int y = 2 * kMargin + fm.height();
        p.setPen(Qt::black);
        p.drawText(QPoint(legendX, y + fm.ascent()), text);
        legendX -= fm.height() + 4;
        p.fillRect(QRect(legendX, y + 2, fm.height() - 4, fm.height() - 4), colour);
        legendX -= 2 * kMargin;
    }

    // One scale serves both directions, so the highest value is sought over download and upload
    // together.
    std::uint64_t highest = 0;
    for (const Bar& bar : bars) {
        highest = std::max({highest, bar.down, bar.up});
    }
    // The first bar decides for all of them: an hour of 0 or more marks hourly bars. The test for
    // empty must come first, as front() needs an element.
    const bool hourly = !bars.empty() && bars.front().hour >= 0;
    const Axis axis = axisOf(highest, hourly, language);
    p.setPen(Qt::black);
    p.drawText(QPoint(kMargin, 2 * kMargin + fm.height() + fm.ascent()), qText(axis.caption));

    // Graduations.
    for (int g = 0; g <= axis.steps; ++g) {
        // Multiplying before dividing keeps rounding from adding up: with 5 steps over 402 pixels,
        // graduation 4 sits 321 pixels up, not 4 * 80 = 320.
        const int y = plot.bottom() - g * plot.height() / axis.steps;
        p.setPen(kGridColour);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(Qt::black);
        p.drawText(QRect(0, y - fm.height() / 2, plot.left() - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   qText(axis.labelAt(g)));
    }
    // Painted after the grid, which the bars and the hover highlight cover, and before the axis
    // lines, which must stay visible on top.
    paintBars(p, plot, axis);

    // The axis lines and the labels under the bars.
    p.setPen(Qt::black);
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    const auto measure = [&fm](const std::string& text) { return fm.horizontalAdvance(qText(text)); };
    for (const AxisLabel& label : axisLabelsOf(days, bars, plot.width(), measure)) {
        // The label stands at the left edge of its bar: bar 6 of 24 in a plot 720 pixels wide
        // gives an offset of 180.
        const int x = plot.left() + static_cast<int>(label.bar * static_cast<std::size_t>(plot.width()) / bars.size());
        if (x + 2 + measure(label.text) > width() - kMargin) {
            break;  // it would run off the chart
        }
        p.drawLine(x, plot.bottom(), x, plot.bottom() + 4);
        p.drawText(QPoint(x + 2, plot.bottom() + 4 + fm.ascent()), qText(label.text));
    }
    // Also true when there are no bars at all; the message is laid over the empty grid.
    if (highest == 0) {
        p.setPen(Qt::darkGray);
        p.drawText(plot, Qt::AlignCenter, qText(quibnet::tr(str::kGraphNoData, language)));
    }
    // Drawn last, over everything. The min and max make a drag to the left give a proper rectangle
    // too.
    if (dragFrom_) {
        const int from = std::clamp(*dragFrom_, plot.left(), plot.right());
        const int to = std::clamp(dragTo_, plot.left(), plot.right());
        p.fillRect(QRect(QPoint(std::min(from, to), plot.top()), QPoint(std::max(from, to), plot.bottom())),
                   kBandColour);
    }
}

void GraphChart::paintBars(QPainter& p, const QRect& plot, const Axis& axis) {
    const std::vector<Bar>& bars = wnd_.bars_;
    if (bars.empty()) {
        return;
    }
    // A column may stand for several bars, from firstBar to lastBar, so the loop runs over columns
    // and not over bars.
    const std::vector<Column> columns = columnsOf(bars, plot.width());
    const auto n = static_cast<int>(columns.size());
    const auto heightOf = [&](std::uint64_t kb) {
        // Scales against the top of the axis and rounds to the nearest pixel: 155 KB of 1000 over
        // 300 pixels is 46.5, drawn as 47. Less than half a pixel draws nothing.
        return static_cast<int>(static_cast<double>(kb) * plot.height() / static_cast<double>(axis.topKB) + 0.5);
    };
    for (int i = 0; i < n; ++i) {
        const Column& c = columns[static_cast<std::size_t>(i)];
        // Both edges come from the same formula, so neighbours meet without gaps: 3 columns in 100
        // pixels have edges at 0, 33, 66 and 100, and the last one takes the spare pixel.
        const int x0 = plot.left() + i * plot.width() / n;
        const int x1 = plot.left() + (i + 1) * plot.width() / n;
        const int w = std::max(1, x1 - x0);
        // The whole column lights up when the hovered bar is one of those it stands for.
        if (hovered_ && *hovered_ >= c.firstBar && *hovered_ <= c.lastBar) {
            p.fillRect(QRect(x0, plot.top(), w, plot.height()), kHoverColour);
        }
        const int down = heightOf(c.down);
        const int up = heightOf(c.up);
        if (w >= kGroupedBarMinWidth) {
            // At 10 pixels the gap is 1 and each half is 4; at 5 pixels there is no gap, each half
            // is 2 and one pixel stays blank.
            const int gap = w >= 8 ? 1 : 0;
            const int half = (w - 2 * gap) / 2;
            // The + 1 makes a bar of height down end exactly on plot.bottom(), which belongs to
            // the plot.
            p.fillRect(QRect(x0 + gap, plot.bottom() - down + 1, half, down), kDownloadColour);
            p.fillRect(QRect(x0 + gap + half, plot.bottom() - up + 1, half, up), kUploadColour);
        } else {
            // Too narrow to stand side by side: the higher one behind, so both show.
            const bool downBehind = down >= up;
            p.fillRect(QRect(x0, plot.bottom() - std::max(down, up) + 1, w, std::max(down, up)),
                       downBehind ? kDownloadColour : kUploadColour);
            p.fillRect(QRect(x0, plot.bottom() - std::min(down, up) + 1, w, std::min(down, up)),
                       downBehind ? kUploadColour : kDownloadColour);
        }
    }
}

CGraphWnd::CGraphWnd(std::filesystem::path logFolder, DateRange range, int language, Load load, QWidget* parent)
    : QWidget(parent, Qt::Window),
      logFolder_(std::move(logFolder)),
      range_(range),
      language_(language),
      mainThread_(std::make_unique<QtMainThread>()) {
    setWindowTitle(qText(graphWindowTitle(range_, language_)));
    setFont(namedFont(QLatin1String(kFaceTahoma), kFontCellHeight));
    // The chart, label and buttons are children of the window, so Qt deletes them with it.
    chart_ = new GraphChart(*this);
    chart_->setFont(font());
    hover_ = new QLabel(qText(quibnet::tr(str::kGraphZoomHint, language_)), this);
    save_ = new QPushButton(qText(quibnet::tr(str::kSaveAsPng, language_)), this);
    showAll_ = new QPushButton(qText(quibnet::tr(str::kShowWholeRange, language_)), this);
    auto* close = new QPushButton(qText(quibnet::tr(str::kClose, language_)), this);
    for (QPushButton* b : {save_, showAll_, close}) {
        b->setAutoDefault(false);
    }
    // Both buttons wait for something to act on: saving is enabled by setDays, showing the whole
    // range by showSpan once zoomed.
    showAll_->setEnabled(false);
    save_->setEnabled(false);
    connect(save_, &QPushButton::clicked, this, &CGraphWnd::askAndSave);
    connect(showAll_, &QPushButton::clicked, this, [this] {
        zoom_.showAll();
        showSpan();
    });
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save_);
    buttons->addWidget(showAll_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chart_, 1);
    layout->addWidget(hover_);
    layout->addLayout(buttons);
    resize(kDefaultWidth, kDefaultHeight);

    // Without a loader from the caller, the days are read from the log folder. The folder and
    // range are captured by value, so the load does not reach into the window.
    if (!load) {
        load = [folder = logFolder_, range](const CancelCheck& cancelled, WorkProgress& progress) {
            return loadGraphDays(folder, range, cancelled, progress);
        };
    }
    // Started last, because its result goes to setDays, which uses the chart, the label and the
    // buttons created above.
    loader_ = std::make_unique<StatsWorker<GraphDays>>(*mainThread_, std::move(load),
                                                       [this](GraphDays days) { setDays(std::move(days)); });
}

// Defaulted here, where the types held by unique_ptr are complete, as their deletion requires.
CGraphWnd::~CGraphWnd() = default;

QWidget* CGraphWnd::chart() const {
    return chart_;
}

QRect CGraphWnd::plotRect() const {
    return chart_->plotRect();
}

void CGraphWnd::setDays(GraphDays days) {
    loader_.reset();  // given at once, or by the worker, which has ended
    // The day count has to be read before the next line moves the days away. A new GraphZoom also
    // drops any earlier zoom.
    zoom_ = GraphZoom(days.days.size());
    days_ = std::move(days);
    save_->setEnabled(true);
    showSpan();
    emit daysLoaded();
}

// Must follow each change of days_ or zoom_. The bars are rebuilt first, since the hover text and
// the repaint both read them.
void CGraphWnd::showSpan() {
    bars_ = days_ ? barsOf(*days_, zoom_.shown()) : std::vector<Bar>{};
    showAll_->setEnabled(zoom_.zoomed());
    hoverAt(chart_->hovered());
    chart_->update();
}

void CGraphWnd::hoverAt(std::optional<std::size_t> bar) {
    // The index may date from before a zoom: with bar 20 hovered and 7 bars left, the range check
    // falls back to the hint.
    if (days_ && bar && *bar < bars_.size()) {
        hover_->setText(qText(barText(*days_, bars_[*bar], language_)));
    } else {
        hover_->setText(qText(quibnet::tr(str::kGraphZoomHint, language_)));
    }
}

void CGraphWnd::zoomBetween(std::size_t a, std::size_t b) {
    // The indices refer to the bars on screen, so bars_ must still be the old list here; showSpan
    // replaces it only if the zoom took effect.
    if (zoom_.zoomTo(bars_, a, b)) {
        showSpan();
    }
}

void CGraphWnd::zoomOut() {
    if (zoom_.zoomOut()) {
        showSpan();
    }
}

bool CGraphWnd::savePng(const QString& path) {
    // Renders the chart widget alone, at its present size and without the label and buttons. It
    // paints as on screen, so a highlighted column would be in the picture too.
    return chart_->grab().save(path, "PNG");
}

void CGraphWnd::askAndSave() {
    const QString suggested = QDir::home().filePath(
        QStringLiteral("quibnet-%1-%2.png").arg(qText(dateText(range_.first)), qText(dateText(range_.last))));
    const QString path = QFileDialog::getSaveFileName(this, qText(quibnet::tr(str::kSaveAsPng, language_)), suggested,
                                                      qText(quibnet::tr(str::kPngFiles, language_)));
    // An empty path means the dialog was cancelled; testing it first keeps savePng from being
    // called at all.
    if (path.isEmpty() || savePng(path)) {
        return;
    }
    // open() returns at once, so the box has to live on the heap; it deletes itself when closed.
    auto* box =
        new QMessageBox(QMessageBox::Warning, windowTitle(),
                        qText(trWith(str::kPngSaveFailed, language_, path.toStdString())), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

}  // namespace quibnet
