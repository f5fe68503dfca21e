#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMessageBox>

#include "traffic/StatsExport.h"
#include "traffic/StatsLoader.h"
#include "traffic/StatsTable.h"

class QPushButton;
class QTableView;

namespace quibnet {

class CProgressDlg;
class DayListModel;
class HourListModel;
class QtMainThread;

// The statistics dialog: the day list (one row per daily file, totals and averages) above the
// hour list of one day, with Graphics (the viewer over the selected days), Export (the selected
// days to EXPORTS) and Close. A window of its own, not modal: several may be open at once, each
// filled once when it is first shown, from a worker that a progress dialog with Cancel follows,
// so the main window and the other windows go on meanwhile. Closing it stops its worker.
class CStatsDlg final : public QWidget {
    Q_OBJECT

public:
    enum class List { Day, Hour };
    // Control numbers of the classic dialog, also the widgets' object names.
    static constexpr int kDayList = 1051;
    static constexpr int kHourList = 1050;
    static constexpr int kButtonGraphics = 1053;
    static constexpr int kButtonExport = 1054;
    static constexpr int kButtonClose = 1052;

    // load: what the worker runs to fill the day list; empty: StatsThreadProc over LOGFILES.
    explicit CStatsDlg(StatsDialogSetup setup, StatsLoader::Job load = {}, QWidget* parent = nullptr);
    ~CStatsDlg() override;
    CStatsDlg(const CStatsDlg&) = delete;
    CStatsDlg& operator=(const CStatsDlg&) = delete;

    // A click on a column header of either list: sorts it by that column, the same column as the
    // last sort of either list reversing the direction.
    void OnColumnClick(List list, int column);
    // The hour list shows the day of that row of the day list, read again from its file.
    void ShowDayHours(int row);
    // Graphics: the viewer over the earliest to the latest selected day, or string 945.
    void LaunchGraphViewer();
    // Export: the selected days, in the order shown, or string 945.
    void ExportStatistics();

    // What the dialog holds, for the main window and the tests.
    QTableView* dayList() const { return dayList_; }
    QTableView* hourList() const { return hourList_; }
    QPushButton* button(int id) const;
    // The progress dialog while the loading or an export runs; null otherwise.
    CProgressDlg* progressDialog() const { return progress_.get(); }
    bool loaded() const { return loaded_; }
    bool exporting() const { return exporter_ != nullptr; }
    const SortState& sortState() const { return sort_; }
    // The rows of the day list in the order shown.
    const std::vector<DayRow>& rows() const;
    // The date whose hours the hour list shows (nullopt before the loading, or for a row that is not a date).
    std::optional<int> shownDay() const { return shownDay_; }
    // The text of a cell as shown.
    QString cellText(List list, int row, int column) const;

signals:
    // The day list is filled (also after a Cancel, with the rows read until then).
    void loadingFinished();
    // An export ended and its messages were shown (closed by the user).
    void exportFinished(bool ok);
    // The dialog was closed; its owner may let it go.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Box {
        QMessageBox::Icon icon;
        std::string text;
    };

    QTableView* makeList(int id);
    void applyLayout();
    void startLoading();
    void loadingDone(LoadedHistory loaded);
    void exportDone(ExportOutcome outcome);
    void startProgress(StringId text, std::size_t total);
    void followProgress();
    void endProgress();
    void onProgressCancel();
    std::vector<DayRow> selectedDays() const;
    void onDaySelectionChanged();
    // Message boxes one after the other, each modal to this dialog alone, then `then`.
    void showBoxes(std::vector<Box> boxes, std::function<void()> then = {});

    StatsDialogSetup setup_;
    std::filesystem::path logFolder_;
    StatsLoader::Job load_;
    std::unique_ptr<QtMainThread> mainThread_;  // where the workers' results arrive
    DayListModel* dayModel_ = nullptr;
    HourListModel* hourModel_ = nullptr;
    QTableView* dayList_ = nullptr;
    QTableView* hourList_ = nullptr;
    std::map<int, QPushButton*> buttons_;
    SortState sort_;
    std::optional<int> shownDay_;
    std::unique_ptr<CProgressDlg> progress_;
    QTimer progressTimer_;
    StringId progressText_{0};
    bool started_ = false;
    bool loaded_ = false;
    // Last, so they stop and join before what their results would reach goes.
    std::unique_ptr<StatsLoader> loader_;
    std::unique_ptr<StatsExporter> exporter_;
};

}  // namespace quibnet
