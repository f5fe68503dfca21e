#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "traffic/GraphData.h"
#include "traffic/StatsWorker.h"

class QLabel;
class QPushButton;

namespace quibnet {

class GraphChart;
class QtMainThread;

// The graph viewer's window (the program quibgfx FIRST LAST): download and upload of the range as
// bars, per hour up to a week and per day beyond, with the axis in the user's units, the totals of
// the days shown, the value of the bar under the mouse, a zoom by dragging across the bars (a
// right click goes back, "Show all" to the whole range) and "Save as PNG". The daily files are
// read on a worker while the window shows "Loading data...".
class CGraphWnd final : public QWidget {
    Q_OBJECT

public:
    using Load = StatsWorker<GraphDays>::Job;

    // load: what the worker runs; empty: the daily files of logFolder over the range.
    CGraphWnd(std::filesystem::path logFolder, DateRange range, int language, Load load = {},
              QWidget* parent = nullptr);
    ~CGraphWnd() override;
    CGraphWnd(const CGraphWnd&) = delete;
    CGraphWnd& operator=(const CGraphWnd&) = delete;

    // The days to show, at once (instead of the worker's).
    void setDays(GraphDays days);
    bool loaded() const { return days_.has_value(); }
    // Writes what the chart shows now; false when the file cannot be written.
    bool savePng(const QString& path);

    // What the window holds, for the tests and the benchmarks.
    QWidget* chart() const;
    // Where the bars are drawn, in the chart's coordinates.
    QRect plotRect() const;
    QLabel* hoverLine() const { return hover_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* showAllButton() const { return showAll_; }
    const GraphZoom& zoom() const { return zoom_; }
    const std::vector<Bar>& bars() const { return bars_; }
    const std::optional<GraphDays>& days() const { return days_; }
    int language() const { return language_; }

signals:
    void daysLoaded();

private:
    friend class GraphChart;

    void showSpan();
    void hoverAt(std::optional<std::size_t> bar);
    void zoomBetween(std::size_t a, std::size_t b);
    void zoomOut();
    void askAndSave();

    std::filesystem::path logFolder_;
    DateRange range_;
    int language_;
    std::optional<GraphDays> days_;
    GraphZoom zoom_{0};
    std::vector<Bar> bars_;
    GraphChart* chart_ = nullptr;
    QLabel* hover_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* showAll_ = nullptr;
    std::unique_ptr<QtMainThread> mainThread_;
    std::unique_ptr<StatsWorker<GraphDays>> loader_;  // last: stopped and joined first
};

}  // namespace quibnet
