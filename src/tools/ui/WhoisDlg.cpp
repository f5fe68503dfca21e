/*
 * Opens a window that asks a whois server once and shows the answer. The constructor already
 * starts the query on a worker, which runs runWhois() and reports the text to showAnswer(). If a
 * receive times out, the worker's question is put on the main thread, by default as a Retry/Cancel
 * box. Destroying the window stops the worker.
 */
#include "tools/ui/WhoisDlg.h"

#include <QFontDatabase>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

#include "base/SettingsKeys.h"
#include "tools/TimeoutSocket.h"
#include "tools/Whois.h"

namespace quibnet {
namespace {

constexpr const char* kCaption = "Quibnet - WhoIs";
constexpr int kMargin = 3;
constexpr int kFontPoints = 8;
constexpr const char* kFontFamilies[] = {"Courier New", "DejaVu Sans Mono", "Liberation Mono", "Monospace"};
constexpr QSize kStartSize{560, 420};

// Escape counts as Cancel, and anything but Retry returns false.
bool askWithBox(QWidget* parent) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kNoAnswerCaption.data(), kNoAnswerCaption.size()),
                    QString::fromUtf8(kNoAnswerQuestion.data(), kNoAnswerQuestion.size()),
                    QMessageBox::Retry | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Retry);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Retry;
}

}  // namespace

// The bytes are tried as UTF-8, and one replacement character in the result makes the whole text
// Latin-1. C3 A9 is valid and gives "é"; a lone E9 before a space is not, so the text is read
// again as Latin-1, where E9 is "é".
QString whoisText(const std::string& bytes) {
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const QString utf8 = QString::fromUtf8(raw);
    if (!utf8.contains(QChar::ReplacementCharacter)) {
        return utf8;
    }
    return QString::fromLatin1(raw);
}

CWhoisDlg::CWhoisDlg(const ToolServices& services, std::string query, int language, QWidget* parent, AskRetry askRetry,
                     std::chrono::milliseconds timeout)
    : QDialog(parent), query_(std::move(query)), worker_(services.mainThread) {
    setWindowTitle(QString::fromLatin1(kCaption));
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font;
    QStringList families;
    for (const char* family : kFontFamilies) {
        families << QString::fromLatin1(family);
    }
    font.setFamilies(families);
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(kFontPoints);
    text_->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->addWidget(text_);
    resize(kStartSize);

    if (!askRetry) {
        askRetry = [this] { return askWithBox(this); };
    }
    // Read before the worker starts and captured by value, so the job does not touch the settings.
    const std::string server = keys::readText(services.settingsIni, keys::kMiscWhoisServer);
    const NameResolver& resolver = services.resolver;
    MainThread& mainThread = services.mainThread;
    worker_.start([this, &resolver, &mainThread, server, language, timeout, askRetry = std::move(askRetry),
                   query = query_](std::stop_token stop, const ToolWorker::Report& report) {
        // The question may open a message box, which belongs to the main thread, so it is wrapped
        // before the worker uses it. The stop token goes along with it.
        const quibnet::AskRetry ask = askOnEngineThread(mainThread, askRetry, stop);
        WhoisOutcome outcome = runWhois(query, server, resolver, ask, language, stop, timeout);
        // outcome.ran is not needed here: the text holds either the answers or the reason there
        // are none.
        report([this, text = std::move(outcome.text)] { showAnswer(text); });
    });
}

CWhoisDlg::~CWhoisDlg() {
    worker_.stop();
}

// Blocks until the window is closed; leaving the scope then destroys it and ends a query still
// running.
void CWhoisDlg::open(const ToolServices& services, const std::string& query, int language, QWidget* parent) {
    CWhoisDlg dlg(services, query, language, parent);
    dlg.exec();
}

void CWhoisDlg::showAnswer(const std::string& answer) {
    // The line ends are CR LF; the text widget wants one break per line.
    QString shown = whoisText(answer);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text_->setPlainText(shown);
    moveCaretToEnd();
    // Set before the signal, so that a slot connected to it already finds the query marked as
    // done.
    done_ = true;
    emit queryFinished();
}

void CWhoisDlg::moveCaretToEnd() {
    text_->moveCursor(QTextCursor::End);
    text_->ensureCursorVisible();
}

// The answer may have arrived before the window had its final size, so the scrolling to the end is
// repeated once it is shown.
void CWhoisDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    moveCaretToEnd();
}

}  // namespace quibnet
