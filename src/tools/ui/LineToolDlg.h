#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "tools/ToolServices.h"
#include "tools/ToolWorker.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quibnet {

// What the ping and the trace windows share: the host to reach, the list of result lines, the
// start button (the default one: Enter in the host field starts, it does not close), WhoIs on
// the host text and Close (Escape and the close box too). The worker's lines reach the list only
// while its run is the current one: a new start clears the list and drops every later line of
// the old run, and closing the window stops the run.
class LineToolDlg : public QDialog {
    Q_OBJECT

public:
    // How WhoIs opens its window; by default CWhoisDlg, modally.
    using WhoisOpener = std::function<void(const std::string& query)>;

    ~LineToolDlg() override;
    LineToolDlg(const LineToolDlg&) = delete;
    LineToolDlg& operator=(const LineToolDlg&) = delete;

    QLineEdit& hostEdit() const { return *host_; }
    QListWidget& list() const { return *list_; }
    QPushButton& startButton() const { return *start_; }
    QPushButton& whoisButton() const { return *whois_; }
    QPushButton& closeButton() const { return *close_; }
    // A run started and not ended yet.
    bool running() const { return worker_.running(); }
    void setWhoisOpener(WhoisOpener opener) { whoisOpener_ = std::move(opener); }
    // The list's lines, in order.
    std::vector<std::string> lines() const;

    // Starts a run: the old one is stopped, the list emptied, the job started.
    void start();

signals:
    // A line was added to the list.
    void lineAdded();
    // The current run ended.
    void runEnded();

protected:
    // A job that hands its lines to `line` (false: the run was superseded or the window went).
    using LineJob = std::function<void(std::stop_token, const std::function<bool(const std::string&)>& line)>;

    LineToolDlg(const ToolServices& services, int language, const char* startText, QWidget* parent);
    // The job of a start, from what the fields hold now.
    virtual LineJob makeJob() = 0;
    // The grid of the fields: row 0 holds the host, further rows are the window's own.
    QGridLayout& fields() const { return *fields_; }
    const ToolServices& services() const { return services_; }
    int language() const { return language_; }
    void done(int result) override;

private:
    void addLine(const std::string& line);

    const ToolServices& services_;
    int language_;
    QGridLayout* fields_ = nullptr;
    QLineEdit* host_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* whois_ = nullptr;
    QPushButton* close_ = nullptr;
    WhoisOpener whoisOpener_;
    ToolWorker worker_;  // last: its jobs end before the window's parts go
};

}  // namespace quibnet
