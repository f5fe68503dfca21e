/*
 * Sets the title and start text of the shared tool window and supplies the job that traces the
 * route to the typed host.
 */
#include "tools/ui/TraceDlg.h"

#include <QLineEdit>

#include "base/StringTable.h"
#include "tools/TraceRoute.h"

namespace quibnet {
namespace {

constexpr const char* kTitlePrefix = "Quibnet - ";
constexpr const char* kTraceText = "Trace route";

}  // namespace

CTraceDlg::CTraceDlg(const ToolServices& services, int language, QWidget* parent)
    : LineToolDlg(services, language, kTraceText, parent) {
    setWindowTitle(QString::fromLatin1(kTitlePrefix) +
                   QString::fromStdString(quibnet::tr(str::kTraceToolTitle, language)));
}

// Host and language are copied while still on the window's thread, so the job needs no widget and
// later typing does not alter a running trace. The services are captured by reference and must
// outlive it.
LineToolDlg::LineJob CTraceDlg::makeJob() {
    const std::string host = hostEdit().text().trimmed().toStdString();
    const ToolServices& tools = services();
    const int lang = language();
    return [host, &tools, lang](std::stop_token stop, const std::function<bool(const std::string&)>& line) {
        runTrace(host, tools.icmp, tools.resolver, tools.clock, lang, line, stop);
    };
}

}  // namespace quibnet
