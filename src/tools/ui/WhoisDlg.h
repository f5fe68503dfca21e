#pragma once

#include <QDialog>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tools/TimeoutSocket.h"
#include "tools/ToolServices.h"
#include "tools/ToolWorker.h"

class QPlainTextEdit;

namespace quibnet {

// The whois window: one read-only text in a fixed-width font filling the window, 3 pixels from
// each edge. The query of the address of `query` runs on a worker from the moment the window is
// made, at the server of MISCELLANEOUS/WHOISSERVER; a server silent for the reply timeout is
// asked about (Retry/Cancel, on this thread, the windows staying live) and Cancel shows what came
// so far. The text arrives when the query ends, the caret at its end.
class CWhoisDlg final : public QDialog {
    Q_OBJECT

public:
    // The question of a silent server: true for Retry. Runs on the engine thread.
    using AskRetry = std::function<bool()>;

    // askRetry empty: a Retry/Cancel box over the window. timeout: how long a receive waits before
    // the question (the whois client's 15 s unless a test says otherwise).
    CWhoisDlg(const ToolServices& services, std::string query, int language, QWidget* parent = nullptr,
              AskRetry askRetry = {}, std::chrono::milliseconds timeout = kReplyTimeout);
    ~CWhoisDlg() override;
    CWhoisDlg(const CWhoisDlg&) = delete;
    CWhoisDlg& operator=(const CWhoisDlg&) = delete;

    QPlainTextEdit& text() const { return *text_; }
    bool queryDone() const { return done_; }
    const std::string& query() const { return query_; }
    // Shows the window modally, as the other tools open it.
    static void open(const ToolServices& services, const std::string& query, int language, QWidget* parent);

signals:
    void queryFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showAnswer(const std::string& answer);
    void moveCaretToEnd();

    std::string query_;
    QPlainTextEdit* text_ = nullptr;
    bool done_ = false;
    ToolWorker worker_;  // last: its job ends before the window's parts go
};

// The text of an answer for the screen: UTF-8 when it is, Latin-1 (the old registries') when not.
QString whoisText(const std::string& bytes);

}  // namespace quibnet
