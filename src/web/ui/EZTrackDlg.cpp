/*
 * Shows the tracked pages in a list and starts, counts and reports their checks. LoadList reads
 * the file into rows_ and showRows copies rows_ into the list item by item, so an item's index is
 * also its index in rows_; double click and removal rely on that. CheckAllPages reloads and starts
 * one check per row, and OnTrackDone takes each finished one off running_ and reloads. Sorting
 * reorders rows_ only, so any reload brings back the file's order.
 */
#include "web/ui/EZTrackDlg.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "base/FormatText.h"
#include "base/StringTable.h"
#include "web/ui/AddUrlDlg.h"
#include "web/ui/WebTexts.h"

namespace quibnet {
namespace {

// Auto-default is off so that Enter stays with the check button wherever the focus is among the
// buttons. An empty text is filled in later by LoadList.
QPushButton* namedButton(int id, const char* text, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// trackDone_ is built once and handed to each StartCheck. It captures this, so it may only run
// while the window exists. The tracker and the opener are held by reference and must outlive the
// window too.
CEZTrackDlg::CEZTrackDlg(EzTracker& tracker, int language, UrlOpener& opener, QWidget* parent)
    : QDialog(parent),
      tracker_(tracker),
      language_(language),
      opener_(opener),
      list_(new QTreeWidget(this)),
      add_(namedButton(kAddId, ui::kAddUrlButton, this)),
      remove_(namedButton(kRemoveId, ui::kRemoveUrlButton, this)),
      check_(namedButton(kCheckId, "", this)),
      close_(namedButton(kCloseId, "", this)),
      trackDone_(std::make_shared<const TrackDoneHandler>([this] { OnTrackDone(); })) {
    setWindowTitle(QString::fromUtf8(ui::kEzTrackCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* banner = new QLabel(QString::fromUtf8(ui::kEzTrackBanner), this);
    banner->setObjectName(QString::number(kBannerId));
    QFont bannerFont = banner->font();
    bannerFont.setBold(true);
    bannerFont.setPointSizeF(bannerFont.pointSizeF() * 1.5);
    banner->setFont(bannerFont);

    list_->setObjectName(QString::number(kListId));
    list_->setColumnCount(TrackRow::kColumns);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAllColumnsShowFocus(true);
    list_->setSortingEnabled(false);  // sorted by our own byte order, on a heading's click
    list_->header()->setSectionsClickable(true);
    list_->header()->setStretchLastSection(false);
    list_->setMinimumHeight(220);
    // Enter checks: the check button is the default one, and checking never closes the window.
    check_->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    buttons->addWidget(check_);
    buttons->addWidget(close_);
    auto* page = new QVBoxLayout(this);
    page->addWidget(banner);
    page->addWidget(list_, 1);
    page->addLayout(buttons);

    // Only prepared here; showEvent starts it, so a window that is built but not shown checks
    // nothing by itself.
    firstCheck_.setSingleShot(true);
    firstCheck_.setInterval(kFirstCheckDelayMs);
    connect(&firstCheck_, &QTimer::timeout, this, [this] { CheckAllPages(); });
    connect(check_, &QPushButton::clicked, this, [this] { CheckAllPages(); });
    connect(add_, &QPushButton::clicked, this, [this] { AddPage(); });
    connect(remove_, &QPushButton::clicked, this, [this] { RemovePage(); });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) { sortBy(column); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        const int row = list_->indexOfTopLevelItem(item);
        // The URL comes from rows_, not from the item's text. The index is tested first because
        // indexOfTopLevelItem gives -1 for an item it does not find.
        if (row >= 0 && static_cast<std::size_t>(row) < rows_.size()) {
            opener_.open(rows_[static_cast<std::size_t>(row)].url());
        }
    });

    LoadList();
}

CEZTrackDlg::~CEZTrackDlg() = default;

// Gives nullptr for an id that is not one of the four buttons, such as that of the list or the
// banner.
QPushButton* CEZTrackDlg::button(int id) const {
    for (QPushButton* b : {add_, remove_, check_, close_}) {
        if (b->objectName() == QString::number(id)) {
            return b;
        }
    }
    return nullptr;
}

void CEZTrackDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events also come when a hidden window is shown again; the flag keeps the automatic
    // check to the first one.
    if (!shownOnce_) {
        shownOnce_ = true;
        firstCheck_.start();
    }
}

// Rebuilds everything from the file, so the selection is lost. sortOrder_ is not reset: after a
// sort by column 1 descending and a reload, the next click on column 1 sorts ascending.
void CEZTrackDlg::LoadList() {
    QStringList headings;
    for (const std::string& heading : trackHeadings(language_)) {
        headings << QString::fromStdString(heading);
    }
    list_->setHeaderLabels(headings);
    list_->header()->setSortIndicatorShown(false);  // file order again

    rows_.clear();
    for (const TrackedPage& page : loadTrackedPages(tracker_.file())) {
        rows_.push_back(trackRowOf(page, tracker_.clock(), language_));
    }
    showRows();
    // Callers change running_ before they come here, so that the button shows the new count.
    updateCheckButton();
    close_->setText(QString::fromStdString(quibnet::tr(str::kClose, language_)));
}

void CEZTrackDlg::showRows() {
    // Deletes the old items, so no QTreeWidgetItem pointer may be kept across a call.
    list_->clear();
    for (const TrackRow& row : rows_) {
        // Constructing the item with the list as its parent appends it and gives the list
        // ownership.
        auto* item = new QTreeWidgetItem(list_);
        for (int column = 0; column < TrackRow::kColumns; ++column) {
            item->setText(column, QString::fromStdString(row.columns[column]));
            item->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    fitColumns();
}

// Sizes each column to its content within fixed limits, then sets the list's minimum width.
// Columns of 100, 200, 150 and 150 pixels with a frame of 1 and a scroll bar of 15 give 600 + 2 +
// 15 = 617.
void CEZTrackDlg::fitColumns() {
    int total = 0;
    for (int column = 0; column < TrackRow::kColumns; ++column) {
        list_->resizeColumnToContents(column);  // the heading and the texts
        // std::clamp requires kColumnWidth to be no greater than kMaxColumnWidth; otherwise its
        // behaviour is undefined.
        list_->setColumnWidth(column, std::clamp(list_->columnWidth(column), kColumnWidth, kMaxColumnWidth));
        total += list_->columnWidth(column);
    }
    // The whole row in view without scrolling sideways: the window grows with the columns.
    list_->setMinimumWidth(total + 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width());
}

void CEZTrackDlg::updateCheckButton() {
    check_->setText(QString::fromStdString(trackButtonText(running_, language_)));
}

void CEZTrackDlg::CheckAllPages() {
    // A check started by hand during the initial delay replaces the automatic one; otherwise the
    // timer would start a second round.
    firstCheck_.stop();
    LoadList();
    // rows_ must not change during this loop: a done handler run from inside StartCheck would
    // rebuild it through LoadList and invalidate the iteration.
    for (const TrackRow& row : rows_) {
        // Counted before the check starts, so its completion finds it in the count. Rounds add up:
        // with three pages, a second click before any check has finished brings the count to 6.
        ++running_;
        updateCheckButton();
        tracker_.StartCheck(row.title(), language_, trackDone_);
    }
}

void CEZTrackDlg::OnTrackDone() {
    // Keeps the count from dropping below zero. The decrement must precede LoadList, which redraws
    // the button from it.
    if (running_ > 0) {
        --running_;
    }
    LoadList();
}

void CEZTrackDlg::tell(const QString& text) {
    QMessageBox::warning(this, windowTitle(), text);
}

void CEZTrackDlg::AddPage() {
    // A local object, so the fields can still be read after exec() returns and are gone when this
    // method ends.
    CAddUrlDlg dialog(language_, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (!addTrackedPage(tracker_.file(), dialog.title(), dialog.url())) {
        tell(QString::fromStdString(trWith(str::kTrackFileNotWritten, language_, tracker_.file().string())));
        return;
    }
    // Checks the whole list, not just the new page, and its reload is what makes the new row
    // appear.
    CheckAllPages();
}

void CEZTrackDlg::RemovePage() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    // The list allows a single selection, so the front item is the only one. Its index leads to
    // the title in rows_, which names the section to delete.
    const int row = list_->indexOfTopLevelItem(selected.front());
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) {
        return;
    }
    if (!removeTrackedPage(tracker_.file(), rows_[static_cast<std::size_t>(row)].title())) {
        tell(QString::fromStdString(trWith(str::kTrackFileNotWritten, language_, tracker_.file().string())));
    }
    // Runs after a failed removal as well, so the list shows what the file really holds.
    LoadList();
}

void CEZTrackDlg::sortBy(int column) {
    const bool descending = sortOrder_.click(column);
    // Sorts rows_ in its current order and keeps ties, so sorting by URL and then by title leaves
    // rows of equal title in URL order.
    sortTrackRows(rows_, column, descending);
    showRows();
    // Only draws the arrow: the list's own sorting is off, so this does not reorder the items.
    list_->header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    list_->header()->setSortIndicatorShown(true);
}

}  // namespace quibnet
