#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "tools/ToolServices.h"
#include "tools/ToolWorker.h"

class QPushButton;
class QTableView;

namespace quibnet {

class ConnectionTableModel;

// The active connections window: the TCP table of both families (local address and port,
// remote address and port, state, and the remote name once looked up), with grid lines and
// whole-row selection. Update reads the table again; NSLookup (a toggle) makes each refresh look
// up the remote names on a worker, whose names reach the rows here, and a new refresh stops the
// lookup of the old rows; Always visible keeps the window on top; Close only hides it. A double
// click on a row opens WhoIs for its remote address.
//
// The main window makes it once, hidden, and keeps it: show() then refresh() from its Netstat
// button and tray command.
class CNetstatDlg final : public QWidget {
    Q_OBJECT

public:
    using WhoisOpener = std::function<void(const std::string& query)>;

    explicit CNetstatDlg(const ToolServices& services, QWidget* parent = nullptr);
    ~CNetstatDlg() override;
    CNetstatDlg(const CNetstatDlg&) = delete;
    CNetstatDlg& operator=(const CNetstatDlg&) = delete;

    // Rebuilds the list from the system's table; starts the lookup when NSLookup is on.
    void refresh();
    // The title, the four button texts and the headings in the language; the rows keep theirs
    // until the next refresh.
    void setLanguage(int language);
    int language() const { return language_; }

    QTableView& table() const { return *table_; }
    const ConnectionTableModel& model() const { return *model_; }
    QPushButton& refreshButton() const { return *refresh_; }
    QPushButton& lookupButton() const { return *lookup_; }
    QPushButton& topmostButton() const { return *topmost_; }
    QPushButton& closeButton() const { return *close_; }
    // The text of a cell as shown (row, column 0 to 5).
    std::string cell(int row, int column) const;
    int rowCount() const;
    bool lookupRunning() const { return worker_.running(); }
    void setWhoisOpener(WhoisOpener opener) { whoisOpener_ = std::move(opener); }

signals:
    // The lookup of the current rows has ended (not sent for a lookup a refresh stopped).
    void lookupFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void openWhois(int row);
    void setTopmost(bool on);
    void layOut();
    void fitColumns();

    const ToolServices& services_;
    int language_ = 1;
    bool readFailed_ = false;  // the list holds the reason the table could not be read
    std::unique_ptr<ConnectionTableModel> model_;
    QTableView* table_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* lookup_ = nullptr;
    QPushButton* topmost_ = nullptr;
    QPushButton* close_ = nullptr;
    WhoisOpener whoisOpener_;
    ToolWorker worker_;  // last: its lookup ends before the window's parts go
};

}  // namespace quibnet
