/*
 * Shows the system's TCP connections in a table and, on request, fills in the remote names from a
 * worker. refresh() stops the previous lookup, reads and sorts the table, gives the rows to the
 * model and then, if the toggle is on, starts a lookup whose names come back by row index into the
 * model. That index stays valid because rows are replaced only after the worker was stopped.
 * setLanguage() sets the texts and, like refresh(), ends by fitting the column widths. Buttons and
 * table are placed by hand on each resize.
 */
#include "tools/ui/NetstatDlg.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

#include <array>
#include <vector>

#include "base/StringTable.h"
#include "tools/TcpConnections.h"
#include "tools/ui/WhoisDlg.h"

namespace quibnet {

// The rows of the list: the five columns of the table and the names the lookup found.
class ConnectionTableModel final : public QAbstractTableModel {
public:
    static constexpr int kColumns = 6;
    static constexpr int kNameColumn = 5;
    static constexpr int kRemoteColumn = 2;

    // Only the headings are announced as changed: the row texts were made by connectionRows() in
    // the language of their refresh and stay as they are.
    void setLanguage(int language) {
        language_ = language;
        emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
    }
    void setRows(std::vector<ConnectionRow> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        // The names are resized inside the reset, together with the rows, so each row has a name
        // slot, empty until the lookup fills it.
        names_.assign(rows_.size(), QString());
        endResetModel();
    }
    // An index past the last row is ignored. Otherwise the signal covers the one changed cell, so
    // the selection and the other cells are left alone.
    void setName(std::size_t row, const std::string& name) {
        if (row >= rows_.size()) {
            return;
        }
        names_[row] = QString::fromStdString(name);
        const QModelIndex at = index(static_cast<int>(row), kNameColumn);
        emit dataChanged(at, at, {Qt::DisplayRole});
    }
    const std::vector<ConnectionRow>& rows() const { return rows_; }
    // Anything out of range gives an empty string. Within range the column picks the source: row
    // 3, column 5 reads names_[3], while row 3, column 2 reads rows_[3].columns[2].
    QString text(int row, int column) const {
        if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || column < 0 || column >= kColumns) {
            return {};
        }
        const auto r = static_cast<std::size_t>(row);
        return column == kNameColumn ? names_[r]
                                     : QString::fromStdString(rows_[r].columns[static_cast<std::size_t>(column)]);
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // Qt asks for the children of a cell through a valid parent; a flat table must answer 0
        // there, and likewise for the columns.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }
    QVariant data(const QModelIndex& at, int role) const override {
        if (role == Qt::DisplayRole) {
            return text(at.row(), at.column());
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) {
            return QAbstractTableModel::headerData(section, orientation, role);
        }
        // The order must match the column indexes: the first five follow ConnectionRow::columns,
        // and the last one stands at kNameColumn.
        static constexpr std::array<StringId, kColumns> kHeadings = {str::kColumnLocalIp,  str::kColumnLocalPort,
                                                                     str::kColumnRemoteIp, str::kColumnRemotePort,
                                                                     str::kColumnState,    str::kColumnResolution};
        return QString::fromStdString(quibnet::tr(kHeadings[static_cast<std::size_t>(section)], language_));
    }

private:
    int language_ = 1;
    std::vector<ConnectionRow> rows_;
    std::vector<QString> names_;
};

namespace {

constexpr const char* kTitlePrefix = "Quibnet - ";
constexpr const char* kTitleSeparator = " - ";
// The columns' widths at least, in pixels; an address longer than its column widens it.
constexpr std::array<int, ConnectionTableModel::kColumns> kColumnWidths = {75, 50, 75, 50, 75, 100};
constexpr int kMargin = 10;
constexpr int kButtonGap = 30;  // the list ends this far above the buttons' top, less their height
constexpr QSize kStartSize{560, 360};

}  // namespace

CNetstatDlg::CNetstatDlg(const ToolServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window),
      services_(services),
      model_(std::make_unique<ConnectionTableModel>()),
      worker_(services.mainThread) {
    table_ = new QTableView(this);
    table_->setModel(model_.get());
    table_->setShowGrid(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have one fixed height taken from the font plus 4 pixels, which fits since word wrap is
    // off.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table_->horizontalHeader()->setStretchLastSection(true);
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex&) {
        // The first selected row, as the double click leaves the selection.
        const QModelIndexList selected = table_->selectionModel()->selectedRows();
        if (!selected.isEmpty()) {
            openWhois(selected.front().row());
        }
    });

    refresh_ = new QPushButton(this);
    lookup_ = new QPushButton(this);
    topmost_ = new QPushButton(this);
    close_ = new QPushButton(this);
    // Drawn as push-like toggles; neither is saved, both start off.
    lookup_->setCheckable(true);
    topmost_->setCheckable(true);
    // The lookup toggle has no handler: refresh() reads its state, so switching it takes effect at
    // the next refresh and does not touch a lookup under way.
    connect(refresh_, &QPushButton::clicked, this, [this] { refresh(); });
    connect(topmost_, &QPushButton::toggled, this, [this](bool on) { setTopmost(on); });
    connect(close_, &QPushButton::clicked, this, [this] { close(); });

    resize(kStartSize);
    // Comes last because it writes to the buttons and the model and measures the table's headings,
    // so all of them must exist.
    setLanguage(language_);
}

CNetstatDlg::~CNetstatDlg() {
    worker_.stop();
}

void CNetstatDlg::setLanguage(int language) {
    language_ = language;
    setWindowTitle(
        QString::fromLatin1(kTitlePrefix) + QString::fromStdString(quibnet::tr(str::kActiveConnections, language)) +
        QString::fromLatin1(kTitleSeparator) + QString::fromStdString(quibnet::tr(str::kDoubleClickWhois, language)));
    refresh_->setText(QString::fromStdString(quibnet::tr(str::kRefresh, language)));
    lookup_->setText(QString::fromStdString(quibnet::tr(str::kReverseLookup, language)));
    topmost_->setText(QString::fromStdString(quibnet::tr(str::kAlwaysVisible, language)));
    close_->setText(QString::fromStdString(quibnet::tr(str::kClose, language)));
    model_->setLanguage(language);
    fitColumns();
}

void CNetstatDlg::refresh() {
    // The lookup of the old rows must not write over the new ones.
    worker_.stop();
    const bool lookUp = lookup_->isChecked();
    // Read on the calling thread; the worker is used just for the name lookup.
    Result<std::vector<TcpRow>> table = services_.tcpTable.read();
    std::vector<ConnectionRow> rows;
    if (table) {
        sortTcpTable(*table);
        rows = connectionRows(*table, language_);
    } else {
        // Said where the rows would be: an empty list would look like a machine without connections.
        ConnectionRow failure;
        failure.columns[0] = trWith(str::kTcpTableUnreadable, language_, table.error().text);
        rows.push_back(std::move(failure));
    }
    // Must be set before fitColumns(), which uses it to leave the error text out of its measuring.
    readFailed_ = !table;
    model_->setRows(std::move(rows));
    fitColumns();
    // After a failed read the single row is a message without a remote address, so no lookup
    // starts and lookupFinished() is not sent, just as when the toggle is off.
    if (!lookUp || !table) {
        return;
    }
    // The addresses are copied in row order, so the index a lookup reports is the row's index in
    // the model, and the worker never reads the model's rows itself.
    std::vector<IpAddress> remotes;
    remotes.reserve(model_->rows().size());
    for (const ConnectionRow& row : model_->rows()) {
        remotes.push_back(row.remote);
    }
    const NameResolver& resolver = services_.resolver;
    worker_.start(
        [this, &resolver, remotes = std::move(remotes)](std::stop_token stop, const ToolWorker::Report& report) {
            lookUpRemoteNames(
                remotes, resolver,
                [&](std::size_t index, const std::string& name) {
                    // The name is copied into the closure, and the model is touched only when that
                    // closure runs. The result of report goes back to the lookup.
                    return report([this, index, name] { model_->setName(index, name); });
                },
                stop);
            report([this] { emit lookupFinished(); });
        });
}

void CNetstatDlg::fitColumns() {
    // A heading or an address wider than its column widens it, so nothing is cut; the texts of
    // one column differ little, so the longest one stands for all.
    const QFontMetrics cells(table_->font());
    const QFontMetrics headings(table_->horizontalHeader()->font());
    // The last column is skipped because the header stretches it over the remaining width.
    for (int column = 0; column + 1 < ConnectionTableModel::kColumns; ++column) {
        const auto c = static_cast<std::size_t>(column);
        const QString heading = model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        // With a least width of 75, a heading 70 pixels wide asks for 70 + 14 = 84, and a longest
        // cell of 90 then raises it to 90 + 12 = 102.
        int wanted = std::max(kColumnWidths[c], headings.horizontalAdvance(heading) + 14);
        // On failure the first column holds a whole sentence, which would blow up the address
        // column; the headings alone decide then.
        if (!readFailed_) {
            std::size_t longest = 0;
            const std::string* widest = nullptr;
            for (const ConnectionRow& row : model_->rows()) {
                // Length is counted in bytes and the first of equally long texts is kept, so one
                // text per column is measured instead of one per row. The pointer stays null when
                // the column has no text.
                if (row.columns[c].size() > longest) {
                    longest = row.columns[c].size();
                    widest = &row.columns[c];
                }
            }
            if (widest != nullptr) {
                wanted = std::max(wanted, cells.horizontalAdvance(QString::fromStdString(*widest)) + 12);
            }
        }
        table_->setColumnWidth(column, wanted);
    }
}

std::string CNetstatDlg::cell(int row, int column) const {
    return model_->text(row, column).toStdString();
}

int CNetstatDlg::rowCount() const {
    return model_->rowCount();
}

void CNetstatDlg::openWhois(int row) {
    const std::string remote = cell(row, ConnectionTableModel::kRemoteColumn);
    if (whoisOpener_) {
        whoisOpener_(remote);
    } else {
        CWhoisDlg::open(services_, remote, language_, this);
    }
}

void CNetstatDlg::setTopmost(bool on) {
    // Already in the wanted state: returning spares the window the hiding and showing that a flag
    // change brings.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) {
        return;
    }
    // A new native window, hidden: shown again at the same place and size.
    const QRect where = geometry();
    // Read before the flag changes, since setWindowFlag() hides the window; one that was hidden
    // before must stay hidden.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    setGeometry(where);
    if (wasVisible) {
        show();
    }
}

void CNetstatDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void CNetstatDlg::layOut() {
    // Four buttons of equal width in one row 10 pixels above the bottom, the list above them.
    const int buttonHeight = refresh_->sizeHint().height();
    // At 560 by 360 with buttons 24 high, each is (560 - 20) / 4 = 135 wide, at x 10, 145, 280 and
    // 415. Their top is 360 - 10 - 24 = 326; the list is 360 - 24 - 30 = 306 high and ends at 316,
    // 10 pixels above them. Pixels lost in the division stay free at the right.
    const int quarter = (width() - 2 * kMargin) / 4;
    const int top = height() - kMargin - buttonHeight;
    QPushButton* const order[] = {refresh_, lookup_, topmost_, close_};
    for (int i = 0; i < 4; ++i) {
        order[i]->setGeometry(kMargin + i * quarter, top, quarter, buttonHeight);
    }
    table_->setGeometry(kMargin, kMargin, width() - 2 * kMargin, height() - buttonHeight - kButtonGap);
}

// The Close button comes through here too, as it calls close(). The worker is not stopped, so a
// running lookup goes on filling the hidden rows.
void CNetstatDlg::closeEvent(QCloseEvent* event) {
    // Only hidden: the next show finds it as it was.
    event->ignore();
    hide();
}

}  // namespace quibnet
