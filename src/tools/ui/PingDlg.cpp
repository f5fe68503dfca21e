/*
 * Adds an attempts field to the shared tool window and turns it and the host into a ping job,
 * whose lines the base class shows.
 */
#include "tools/ui/PingDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "base/StringTable.h"
#include "tools/IcmpEcho.h"

namespace quibnet {
namespace {

constexpr const char* kTitlePrefix = "Quibnet - ";
constexpr const char* kPingText = "Ping";
constexpr const char* kDefaultAttempts = "5";

}  // namespace

CPingDlg::CPingDlg(const ToolServices& services, int language, QWidget* parent)
    : LineToolDlg(services, language, kPingText, parent) {
    setWindowTitle(QString::fromLatin1(kTitlePrefix) +
                   QString::fromStdString(quibnet::tr(str::kPingToolTitle, language)));
    attempts_ = new QLineEdit(QString::fromLatin1(kDefaultAttempts), this);
    fields().addWidget(new QLabel(QString::fromStdString(quibnet::tr(str::kPingAttempts, language)), this), 1, 0);
    fields().addWidget(attempts_, 1, 1);
}

// The fields are read now and copied into the request, because the job runs on the worker, where
// widgets must not be touched. The services are held by reference, so they must outlive the run.
LineToolDlg::LineJob CPingDlg::makeJob() {
    const PingRequest request{hostEdit().text().trimmed().toStdString(),
                              parseAttempts(attempts_->text().toStdString())};
    const ToolServices& tools = services();
    const int lang = language();
    return [request, &tools, lang](std::stop_token stop, const std::function<bool(const std::string&)>& line) {
        // Made inside the job, so each run has its own echo object, which ends with it.
        CIcmpEcho echo(tools.icmp, tools.resolver, tools.clock);
        runPing(request, echo, tools.resolver, lang, line, stop);
    };
}

}  // namespace quibnet
