/*
 * Shows a list of daily files and the 24 hours of one day, and starts the graph viewer or an
 * export for the selected days. The first show queues startLoading; its worker's result reaches
 * loadingDone, which fills both models. From then on, selecting a single day reads its file again
 * for the hour list. Loading and export use separate workers but share one progress dialog, which
 * a timer updates from whichever worker exists. Closing the window drops both workers before the
 * dialog goes.
 */
#include "traffic/ui/StatsDlg.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <utility>

#include "platform/qt/QtMainThread.h"
#include "traffic/ui/NamedFont.h"
#include "traffic/ui/ProgressDlg.h"

namespace quibnet {
namespace {

constexpr int kFontCellHeight = 11;  // Tahoma 7
// The widths of the classic columns, the least a column gets.
constexpr int kMinColumnWidths[kStatsColumns] = {50, 75, 75, 75, 75};
// Added after the widest need is found, so the first column gets at least 50 + 18 = 68 pixels.
constexpr int kColumnPadding = 18;
constexpr int kDefaultHeight = 440;
// The worker's count is polled, not signalled: 40 ms is 25 looks a second.
constexpr int kProgressPollMs = 40;

QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

// Without a clock of the engine's: the desktop's local time.
CalendarTime localNowOfQt() {
    // Read once, so date and time belong to the same moment even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    CalendarTime t;
    t.year = now.date().year(), t.month = now.date().month(), t.day = now.date().day();
    t.hour = now.time().hour(), t.minute = now.time().minute(), t.second = now.time().second();
    return t;
}

Qt::SortOrder orderOf(bool descending) {
    return descending ? Qt::DescendingOrder : Qt::AscendingOrder;
}

}  // namespace

// The day list: one row per daily file, in the order of its last sort.
class DayListModel final : public QAbstractTableModel {
public:
    explicit DayListModel(int language, QObject* parent) : QAbstractTableModel(parent), language_(language) {}

    int rowCount(const QModelIndex& parent) const override {
        // A table has no children: a valid parent is a cell, and it has no rows below it.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kStatsColumns; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) {
            return {};
        }
        return qText(dayCellText(rows_[static_cast<std::size_t>(index.row())], index.column()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal) {
            return {};
        }
        return qText(quibnet::tr(dayColumnTitle(section), language_));
    }

    void setRows(std::vector<DayRow> rows) {
        // A reset makes the views drop their selection and indexes, which would point at rows of
        // the old list.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const std::vector<DayRow>& rows() const { return rows_; }

    // Sorted in place: the selection follows its rows.
    void sortBy(const SortState& sort) {
        // Must come before any row moves: views answer it by storing their selection as persistent
        // indexes, which are remapped below.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // order[to] is the old row that goes to place `to`; newRow is the inverse. With order {2,
        // 0, 1} the old row 2 comes first and newRow is {1, 2, 0}.
        const std::vector<std::size_t> order = dayRowOrder(rows_, sort);
        std::vector<int> newRow(order.size());
        std::vector<DayRow> sorted;
        sorted.reserve(rows_.size());
        for (std::size_t to = 0; to < order.size(); ++to) {
            newRow[order[to]] = static_cast<int>(to);
            // The rows are moved out, so order must name each old row exactly once. Until rows_ is
            // replaced below, it holds emptied rows.
            sorted.push_back(std::move(rows_[order[to]]));
        }
        rows_ = std::move(sorted);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before) {
            // `after` must run parallel to `before`, entry for entry, because the model pairs them
            // by position.
            after.push_back(this->index(newRow[static_cast<std::size_t>(index.row())], index.column()));
        }
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

private:
    int language_;
    std::vector<DayRow> rows_;
};

// The hour list: the 24 hours of one day, in hour order or in the order of its last sort.
class HourListModel final : public QAbstractTableModel {
public:
    explicit HourListModel(int language, QObject* parent) : QAbstractTableModel(parent), language_(language) {}

    // No rows until setDay has run; after that there are 24, even for a day without traffic.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() || !day_ ? 0 : kHoursPerDay; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kStatsColumns; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || !day_) {
            return {};
        }
        // The row is looked up in hours_ first, since after a sort row 0 need not be 00h.
        return qText(hourCellText(hours_[static_cast<std::size_t>(index.row())], *day_, index.column()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal) {
            return {};
        }
        return qText(quibnet::tr(hourColumnTitle(section), language_));
    }

    // A new day, its hours from 00h to 23h.
    void setDay(const DayTraffic& day) {
        beginResetModel();
        // The model keeps its own copy of the day, so later sorts need neither the file nor the
        // caller's object.
        day_ = day;
        for (int h = 0; h < kHoursPerDay; ++h) {
            hours_[static_cast<std::size_t>(h)] = h;
        }
        endResetModel();
    }
    void sortBy(const SortState& sort) {
        if (!day_) {
            return;
        }
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const std::array<int, kHoursPerDay> sorted = sortedHours(*day_, sort);
        // The inverse of sorted: if 14h comes first, sorted[0] is 14 and rowOfHour[14] is 0.
        std::array<int, kHoursPerDay> rowOfHour{};
        for (int row = 0; row < kHoursPerDay; ++row) {
            rowOfHour[static_cast<std::size_t>(sorted[static_cast<std::size_t>(row)])] = row;
        }
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        for (const QModelIndex& index : before) {
            // Goes from old row to hour to new row, so hours_ must still hold the old order here
            // and is replaced only after the loop.
            const int hour = hours_[static_cast<std::size_t>(index.row())];
            after.push_back(this->index(rowOfHour[static_cast<std::size_t>(hour)], index.column()));
        }
        hours_ = sorted;
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

private:
    int language_;
    std::optional<DayTraffic> day_;
    std::array<int, kHoursPerDay> hours_{};
};

// The log folder is worked out from the member setup_, not the parameter, which has been moved
// from by then. setup_ must therefore be declared before logFolder_. Nothing is read here: loading
// waits for the first show.
CStatsDlg::CStatsDlg(StatsDialogSetup setup, StatsLoader::Job load, QWidget* parent)
    : QWidget(parent, Qt::Window),
      setup_(std::move(setup)),
      logFolder_(dayLogFolderOf(setup_.paths)),
      load_(std::move(load)),
      mainThread_(std::make_unique<QtMainThread>()) {
    setWindowTitle(qText(statsDialogTitle(setup_.language)));
    // Set before the lists are made, because makeList takes its font and row height from the
    // window.
    setFont(namedFont(QLatin1String(kFaceTahoma), kFontCellHeight));

    dayModel_ = new DayListModel(setup_.language, this);
    hourModel_ = new HourListModel(setup_.language, this);
    dayList_ = makeList(kDayList);
    dayList_->setModel(dayModel_);
    hourList_ = makeList(kHourList);
    hourList_->setModel(hourModel_);
    // The day list as loaded is by date, newest first; the hours go from 00h.
    dayList_->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    hourList_->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    // The views' own sorting stays off; a header click goes to OnColumnClick, which sorts the
    // model and sets the indicator.
    connect(dayList_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { OnColumnClick(List::Day, column); });
    connect(hourList_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { OnColumnClick(List::Hour, column); });
    // The selection model comes into being with setModel, so this connection has to follow it.
    connect(dayList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CStatsDlg::onDaySelectionChanged);

    const std::pair<int, StringId> kButtons[] = {
        {kButtonGraphics, str::kGraphics}, {kButtonExport, str::kExport}, {kButtonClose, str::kClose}};
    // The id is both the key for button() and the object name, so each widget can be found either
    // way.
    for (const auto& [id, text] : kButtons) {
        auto* b = new QPushButton(qText(quibnet::tr(text, setup_.language)), this);
        b->setObjectName(QString::number(id));
        b->setAutoDefault(false);
        buttons_[id] = b;
    }
    connect(buttons_[kButtonGraphics], &QPushButton::clicked, this, &CStatsDlg::LaunchGraphViewer);
    connect(buttons_[kButtonExport], &QPushButton::clicked, this, &CStatsDlg::ExportStatistics);
    connect(buttons_[kButtonClose], &QPushButton::clicked, this, &QWidget::close);

    // Every column wide enough for its title and its widest usual text.
    const QFontMetrics metrics(dayList_->horizontalHeader()->font());
    const char* const kSamples[kStatsColumns] = {"20240131", "99999.99 Mo", "99999.99 Mo", "9999.99 Ko/s",
                                                 "9999.99 Ko/s"};
    int listWidth = 0;
    for (int c = 0; c < kStatsColumns; ++c) {
        // Both lists get the same width per column, so both titles count. In the second column,
        // with titles of 60 and 70 pixels and a sample of 80, the width is 80 + 18 = 98.
        const int width = std::max({kMinColumnWidths[c],
                                    metrics.horizontalAdvance(qText(quibnet::tr(dayColumnTitle(c), setup_.language))),
                                    metrics.horizontalAdvance(qText(quibnet::tr(hourColumnTitle(c), setup_.language))),
                                    metrics.horizontalAdvance(QLatin1String(kSamples[c]))}) +
                          kColumnPadding;
        dayList_->setColumnWidth(c, width);
        hourList_->setColumnWidth(c, width);
        listWidth += width;
    }
    // Room for the vertical scroll bar and both frame edges, so that the columns fit without
    // scrolling sideways.
    listWidth += dayList_->verticalScrollBar()->sizeHint().width() + 2 * dayList_->frameWidth() + 4;
    resize(listWidth + 20, kDefaultHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    // Only set up here; startProgress starts the timer and endProgress stops it.
    progressTimer_.setInterval(kProgressPollMs);
    connect(&progressTimer_, &QTimer::timeout, this, &CStatsDlg::followProgress);
    applyLayout();
}

// Defined where CProgressDlg and QtMainThread are complete types, which a unique_ptr needs to
// delete them.
CStatsDlg::~CStatsDlg() = default;

QTableView* CStatsDlg::makeList(int id) {
    auto* list = new QTableView(this);
    list->setObjectName(QString::number(id));
    list->setFont(font());
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several days can be selected at once for the graph and the export; the hour list follows
    // only a selection of one.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setWordWrap(false);
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
    list->horizontalHeader()->setHighlightSections(false);
    list->horizontalHeader()->setSectionsClickable(true);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeader()->setStretchLastSection(false);
    list->horizontalHeader()->setSortIndicatorShown(true);
    return list;
}

QPushButton* CStatsDlg::button(int id) const {
    const auto it = buttons_.find(id);
    // An unknown id gives null, which applyLayout relies on for its check.
    return it == buttons_.end() ? nullptr : it->second;
}

const std::vector<DayRow>& CStatsDlg::rows() const {
    return dayModel_->rows();
}

QString CStatsDlg::cellText(List list, int row, int column) const {
    // The two model types have no common pointer type of their own, so one branch is cast to the
    // base.
    const QAbstractItemModel* model =
        list == List::Day ? static_cast<const QAbstractItemModel*>(dayModel_) : hourModel_;
    return model->data(model->index(row, column), Qt::DisplayRole).toString();
}

void CStatsDlg::applyLayout() {
    QPushButton* graphics = button(kButtonGraphics);
    QPushButton* close = button(kButtonClose);
    // Export needs no check of its own: the constructor makes it after Graphics and before Close.
    if (graphics == nullptr || close == nullptr || dayList_ == nullptr || hourList_ == nullptr) {
        return;
    }
    // Graphics and Export share the size of the wider of the two.
    const QSize size = graphics->sizeHint().expandedTo(button(kButtonExport)->sizeHint());
    const QSize closeSize = close->sizeHint();
    const StatsLayout layout =
        statsLayoutOf(width(), height(), size.width(), size.height(), closeSize.width(), closeSize.height());
    const auto place = [](QWidget* w, const ControlRect& r) { w->setGeometry(r.x, r.y, r.width, r.height); };
    place(graphics, layout.graphics);
    place(button(kButtonExport), layout.exportButton);
    place(close, layout.close);
    place(dayList_, layout.dayList);
    place(hourList_, layout.hourList);
}

void CStatsDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The positions are computed from width() and height(), so each new size needs a new layout.
    applyLayout();
}

void CStatsDlg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Filled once, when first shown: the window is on screen while its worker reads.
    if (!started_) {
        started_ = true;
        // Queued, so the call runs from the event loop after this show event has been handled, not
        // inside it.
        QMetaObject::invokeMethod(this, &CStatsDlg::startLoading, Qt::QueuedConnection);
    }
}

void CStatsDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CStatsDlg::closeEvent(QCloseEvent* event) {
    // Nothing outlives the window: its worker stops now and delivers nothing.
    loader_.reset();
    exporter_.reset();
    // Comes after the workers are dropped, so nothing is left to follow when the timer stops and
    // the dialog goes.
    endProgress();
    QWidget::closeEvent(event);
    emit closed();
}

// ---------------------------------------------------------------------------------------------
// Progress

void CStatsDlg::startProgress(StringId text, std::size_t total) {
    // Made on first need and kept while a step follows another; endProgress deletes it, so the
    // next load or export gets a new one.
    if (!progress_) {
        progress_ = std::make_unique<CProgressDlg>(this);
        connect(progress_.get(), &CProgressDlg::cancelRequested, this, &CStatsDlg::onProgressCancel);
    }
    progressText_ = text;
    progress_->StartProgress(qText(quibnet::tr(text, setup_.language)), total);
    progressTimer_.start();
}

void CStatsDlg::followProgress() {
    // At most one worker exists at a time, since ExportStatistics refuses to start while the other
    // runs.
    const WorkProgress::Snapshot now = loader_     ? loader_->progress()
                                       : exporter_ ? exporter_->progress()
                                                   : WorkProgress::Snapshot{};
    // While the text base is 0 the dialog keeps the text and count that startProgress gave it.
    if (!progress_ || now.text.base == 0) {
        return;
    }
    // A changed text marks a new step: the dialog starts again with that step's total, and the
    // count done so far is set just below.
    if (now.text != progressText_) {
        startProgress(now.text, now.total);  // the loading's second step
    }
    progress_->setProgress(now.done);
}

void CStatsDlg::endProgress() {
    progressTimer_.stop();
    if (progress_) {
        progress_->hide();
        progress_.reset();
    }
}

void CStatsDlg::onProgressCancel() {
    // This only asks the worker to stop. The dialog and the worker object stay until loadingDone
    // or exportDone clears them, or the window closes.
    if (loader_) {
        loader_->cancel();
    }
    if (exporter_) {
        exporter_->cancel();
    }
}

// ---------------------------------------------------------------------------------------------
// Loading

void CStatsDlg::startLoading() {
    // loader_ covers a load under way and loaded_ a finished one, so a second call does nothing.
    if (loader_ || loaded_) {
        return;
    }
    // A total of 1 holds the bar at its start until the worker reports a step of its own.
    startProgress(str::kLoadingData, 1);
    StatsLoader::Job job = load_;
    if (!job) {
        // The folder is copied into the job, so the worker's thread reads no member of the window.
        job = [folder = logFolder_](const CancelCheck& cancelled, WorkProgress& progress) {
            return StatsThreadProc(folder, cancelled, progress);
        };
    }
    loader_ = std::make_unique<StatsLoader>(*mainThread_, std::move(job),
                                            [this](LoadedHistory loaded) { loadingDone(std::move(loaded)); });
}

void CStatsDlg::loadingDone(LoadedHistory loaded) {
    endProgress();
    // `loaded` was taken by value, so it stays usable after the loader is gone.
    loader_.reset();
    loaded_ = true;
    const bool any = !loaded.rows.empty();
    // The date is read here because the next line moves the rows away. With no rows there is no
    // shown day, and the hour list is not given one.
    shownDay_ = any ? loaded.rows.front().date : std::nullopt;
    dayModel_->setRows(std::move(loaded.rows));
    if (any) {
        hourModel_->setDay(loaded.newest);
    }
    // Sent last, so a listener finds both lists filled and loaded() state already set.
    emit loadingFinished();
}

// ---------------------------------------------------------------------------------------------
// The lists

void CStatsDlg::OnColumnClick(List list, int column) {
    if (column < 0 || column >= kStatsColumns) {
        return;
    }
    // sort_ is shared by both lists, so a click in one carries on from the last click in the
    // other. Only the clicked list is sorted again.
    sort_.click(column);
    QTableView* view = list == List::Day ? dayList_ : hourList_;
    if (list == List::Day) {
        dayModel_->sortBy(sort_);
    } else {
        hourModel_->sortBy(sort_);
    }
    // The header moves its indicator by itself on a click; this sets it to the order the rows were
    // really sorted in.
    view->horizontalHeader()->setSortIndicator(column, orderOf(sort_.descending));
}

void CStatsDlg::onDaySelectionChanged() {
    const QModelIndexList selected = dayList_->selectionModel()->selectedRows();
    // With none or several days selected, the hour list keeps the day it showed last.
    if (selected.size() == 1) {
        ShowDayHours(selected.front().row());
    }
}

void CStatsDlg::ShowDayHours(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= rows().size()) {
        return;
    }
    // This reference points into the day model. It stays valid to the end because only the hour
    // model changes below.
    const DayRow& day = rows()[static_cast<std::size_t>(row)];
    // Read again: today's file grows while the dialog is open.
    const Result<DayLogFolder> folder = DayLogFolder::open(logFolder_);
    // If the folder cannot be opened, an empty day is shown: still 24 rows, not the hours of the
    // day before.
    hourModel_->setDay(folder ? folder->readDay(day.fileName) : DayTraffic{});
    // setDay has put the hours back to 00h first, so the indicator has to go back with them.
    hourList_->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    shownDay_ = day.date;
}

std::vector<DayRow> CStatsDlg::selectedDays() const {
    QModelIndexList selected = dayList_->selectionModel()->selectedRows();
    // Qt gives no promise about the order of selected rows. Sorted by row, a click on row 4 and
    // then on row 1 gives 1, 4, as the list shows them.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<DayRow> days;
    for (const QModelIndex& index : selected) {
        // Copies, so the result does not depend on the model's rows staying where they are.
        days.push_back(rows()[static_cast<std::size_t>(index.row())]);
    }
    return days;
}

// ---------------------------------------------------------------------------------------------
// Graphics and Export

void CStatsDlg::LaunchGraphViewer() {
    // No range comes back when there is nothing to show, and the user is told to select a day.
    const std::optional<DateRange> range = viewerRangeOf(selectedDays());
    if (!range) {
        showBoxes({{QMessageBox::NoIcon, quibnet::tr(str::kNoItemSelected, setup_.language)}});
        return;
    }
    if (setup_.launcher == nullptr) {
        return;
    }
    const ViewerCommand command = viewerCommandOf(setup_.paths, *range);
    // A viewer that is missing or cannot start fails silently.
    (void)setup_.launcher->launchDetachedWith(command.program, command.arguments, command.environment);
}

void CStatsDlg::ExportStatistics() {
    // loader_ counts too: the export would otherwise take over the progress dialog of a load still
    // running.
    if (exporter_ || loader_) {
        return;  // one slow step at a time
    }
    const std::vector<DayRow> selected = selectedDays();
    if (selected.empty()) {
        showBoxes({{QMessageBox::Critical, quibnet::tr(str::kNoItemSelected, setup_.language)}});
        return;
    }
    // The request carries everything the export needs, so the worker uses neither the window's
    // members nor its selection.
    ExportRequest request;
    request.logFolder = logFolder_;
    request.exportFolder = setup_.paths.appDir / kExportFolderName;
    // One reading of the clock names both files.
    request.startedAt = setup_.clock != nullptr ? setup_.clock->localNow() : localNowOfQt();
    request.language = setup_.language;
    for (const DayRow& row : selected) {
        request.days.push_back(exportDayOf(row));
    }
    // The number of days must be read before the request is moved into the job below.
    startProgress(str::kExportingData, request.days.size());
    exporter_ = std::make_unique<StatsExporter>(
        *mainThread_,
        [request = std::move(request)](const CancelCheck& cancelled, WorkProgress& progress) {
            // The namespace is needed: the plain name would find this class's own
            // ExportStatistics, which takes no arguments.
            return quibnet::ExportStatistics(request, cancelled, progress);
        },
        [this](ExportOutcome outcome) { exportDone(std::move(outcome)); });
}

void CStatsDlg::exportDone(ExportOutcome outcome) {
    endProgress();
    exporter_.reset();
    std::vector<Box> boxes;
    // A successful export shows each problem as a warning and then the success box, so two
    // problems make three boxes. A failed one shows only its last problem and then the failure
    // box, so two problems make two boxes.
    if (outcome.ok) {
        for (const std::string& problem : outcome.problems) {
            boxes.push_back({QMessageBox::Warning, problem});
        }
        boxes.push_back({QMessageBox::Information, quibnet::tr(str::kExportDone, setup_.language)});
    } else {
        if (!outcome.problems.empty()) {
            boxes.push_back({QMessageBox::Critical, outcome.problems.back()});
        }
        boxes.push_back({QMessageBox::Critical, quibnet::tr(str::kExportFailed, setup_.language)});
    }
    // Kept in a bool because the signal goes out only after the last box is closed, when outcome
    // no longer exists.
    const bool ok = outcome.ok;
    showBoxes(std::move(boxes), [this, ok] { emit exportFinished(ok); });
}

// Shows the boxes one after another: each opens the next when it finishes, and the call that finds
// the list empty runs `then`. Two boxes thus take three calls, and an empty list runs `then` at
// once.
void CStatsDlg::showBoxes(std::vector<Box> boxes, std::function<void()> then) {
    if (boxes.empty()) {
        if (then) {
            then();
        }
        return;
    }
    // Opened, not run: no nested loop holds this window while the box waits, and closing the
    // window takes the box with it.
    auto* box = new QMessageBox(boxes.front().icon, windowTitle(), qText(boxes.front().text), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Removed only after its icon and text were used above, and before the rest of the list moves
    // into the handler.
    boxes.erase(boxes.begin());
    // The handler owns the remaining boxes and `then`. It must be mutable to move them on, which
    // is sound because a box finishes once.
    connect(box, &QMessageBox::finished, this, [this, boxes = std::move(boxes), then = std::move(then)]() mutable {
        showBoxes(std::move(boxes), std::move(then));
    });
    box->open();
}

}  // namespace quibnet
