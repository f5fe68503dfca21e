// quibgfx FIRST LAST: the graph viewer of the traffic history. The statistics dialog's Graphics
// button starts it beside quibnet with the earliest and the latest selected day (YYYYMMDD) and the
// app folder in QUIBNET_HOME; it finds the daily files itself by the app folder's rules and shows
// its texts in the language of the settings.

#include <QApplication>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Controls.h"
#include "app/ui/Pictures.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "platform/Paths.h"
#include "platform/qt/DisplayCheck.h"
#include "traffic/DayHistory.h"
#include "traffic/GraphData.h"
#include "traffic/ui/GraphWnd.h"

namespace {

constexpr const char* kProgram = "quibgfx";
constexpr const char* kUsage =
    "Usage: quibgfx FIRST LAST\n"
    "  Shows the traffic of the days FIRST to LAST (YYYYMMDD) as saved in the LOGFILES folder of the\n"
    "  app folder: $QUIBNET_HOME, else $XDG_DATA_HOME/quibnet, else ~/.local/share/quibnet.\n";

int usageError(const std::string& error) {
    std::cerr << kProgram << ": " << error << '\n' << kUsage << std::flush;
    return quibnet::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quibnet;
    // Read before Qt starts, so a wrong command line is answered without a display.
    const std::vector<std::string> args = argumentsOf(argc, argv);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage << std::flush;
        return kExitOk;
    }
    if (args.size() != 2) {
        return usageError("give the first and the last day");
    }
    const Result<DateRange> range = parseGraphRange(args[0], args[1]);
    if (!range) {
        return usageError(range.error().text);
    }
    const Result<AppPaths> paths = resolveAppPaths(PathEnvironment::fromProcess());
    if (!paths) {
        std::cerr << kProgram << ": " << paths.error().text << '\n' << std::flush;
        return kExitFailure;
    }
    const int language = keys::readNumber(paths->settingsIni, keys::kMiscLanguage) == 0 ? 0 : 1;

    // Without a screen, a line that says so instead of Qt's abort: when nothing names a display,
    // and when Qt cannot reach the one named.
    const std::string noDisplayLine = std::string(kProgram) + ": " + tr(str::kNoDisplayViewer, language);
    if (!displayNamed()) {
        std::cerr << noDisplayLine << '\n' << std::flush;
        return kExitFailure;
    }
    auto noDisplay = std::make_unique<NoDisplayGuard>(noDisplayLine);
    QApplication app(argc, argv);
    noDisplay.reset();
    QApplication::setApplicationName(QString::fromLatin1(kProgram));
    QApplication::setWindowIcon(Pictures::icon(ids::kIconProgram));
    CGraphWnd window(dayLogFolderOf(*paths), *range, language);
    window.show();
    return QApplication::exec();
}
