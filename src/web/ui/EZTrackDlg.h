#pragma once

#include <QDialog>
#include <QTimer>

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/UrlOpener.h"
#include "web/EzTracker.h"
#include "web/TrackedPages.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace quibnet {

// EZTrack: the pages of QUIBTRAK.TXT with their last change and last check, a check of every
// page half a second after the window opens (and on "EZTrack", Enter, and after an add), the add
// and remove buttons, a double-click that opens a page in the browser and a click on a heading
// that sorts by that column. Each page is checked on a worker of the engine's tracker; the
// button shows how many run, and each check that ends (WM_TRACKDONE) counts down and reloads
// the list. Closing (Close, Escape) ends the window at once: the checks still running only
// update the file.
class CEZTrackDlg final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kBannerId = 1151;
    static constexpr int kListId = 1154;
    static constexpr int kAddId = 1004;
    static constexpr int kRemoveId = 1003;
    static constexpr int kCheckId = 1002;
    static constexpr int kCloseId = 1005;
    // Each column is this wide at least, and wider where its heading or a date needs it (up to
    // kMaxColumnWidth), so no heading is cut.
    static constexpr int kColumnWidth = 125;
    static constexpr int kMaxColumnWidth = 300;
    static constexpr int kFirstCheckDelayMs = 500;

    CEZTrackDlg(EzTracker& tracker, int language, UrlOpener& opener, QWidget* parent = nullptr);
    ~CEZTrackDlg() override;

    // Loading the list: the columns in the window's language, a row per page in file order, the
    // button texts.
    void LoadList();
    // Checking all pages: the list loaded again, then one check per row, all at once.
    void CheckAllPages();
    // WM_TRACKDONE: one check fewer, and the list again.
    void OnTrackDone();
    // Button 1004: the add dialog; a page added is written, then every page is checked.
    void AddPage();
    // Button 1003: the selected page's section deleted, the list again; nothing without a selection.
    void RemovePage();

    std::size_t checksRunning() const { return running_; }
    const std::vector<TrackRow>& rows() const { return rows_; }
    QTreeWidget& list() { return *list_; }
    QPushButton* button(int id) const;
    // The one-shot timer of the first check, started when the window is first shown.
    QTimer& firstCheckTimer() { return firstCheck_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showRows();
    void fitColumns();
    void sortBy(int column);
    void updateCheckButton();
    void tell(const QString& text);

    EzTracker& tracker_;
    int language_;
    UrlOpener& opener_;
    std::vector<TrackRow> rows_;
    std::size_t running_ = 0;
    TrackSortOrder sortOrder_;
    bool shownOnce_ = false;
    QTimer firstCheck_;
    QTreeWidget* list_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* check_;
    QPushButton* close_;
    // WM_TRACKDONE's receiver: the checks hold it weakly, so one that ends after the window has
    // gone finds nothing to call.
    std::shared_ptr<const TrackDoneHandler> trackDone_;
};

}  // namespace quibnet
