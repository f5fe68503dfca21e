// quibnet: the tray application. The engine runs on Qt's event loop with the main window as its
// screen. `--headless` hands the run over to quibnetd beside this program; the command line
// actions (--set, --set-secret, --version, --help) run without starting any window.

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <malloc.h>
#include <unistd.h>

#include "app/CommandLine.h"
#include "app/FrontEndStart.h"
#include "app/Monitor.h"
#include "app/ui/FirstExposeMark.h"
#include "app/ui/MonitorDlg.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "platform/InstanceGuard.h"
#include "platform/Paths.h"
#include "platform/ProcessHardening.h"
#include "platform/ResidentPages.h"
#include "platform/SecretKeyLoader.h"
#include "platform/linux/LinuxServices.h"
#include "platform/qt/DisplayCheck.h"
#include "platform/qt/QtMainThread.h"
#include "platform/qt/QtTimerHost.h"
#include "platform/qt/SessionEndWatch.h"
#include "platform/qt/StopSignalWatch.h"

namespace quibnet {
namespace {

void printError(const std::string& text) {
    std::cerr << programName(ProgramKind::Gui) << ": " << text << '\n' << std::flush;
}

int runGui(int& argc, char** argv, const CommandLine& commandLine) {
    // The language of the no-display line, taken before Qt starts.
    const int noDisplayLanguage = startLanguage(commandLine.home);
    if (!displayNamed()) {
        printError(tr(str::kNoDisplay, noDisplayLanguage));
        return kExitFailure;
    }
    // A second start asks the running one to show its window and ends before showing anything.
    Result<std::optional<FirstInstance>> first = becomeFirstInstance(commandLine.home);
    if (!first) {
        printError(first.error().text);
        return kExitFailure;
    }
    if (!*first) {
        std::cerr << anotherInstanceLine(commandLine.home) << '\n' << std::flush;
        return kExitOk;
    }
    const AppPaths& paths = (*first)->paths;
    InstanceGuard& guard = *(*first)->guard;

    // Before any thread exists (the key loader's, Qt's own), so they all inherit the mask.
    if (const Result<void> blocked = StopSignalWatch::blockStopSignals(); !blocked) {
        printError(blocked.error().text);
        return kExitFailure;
    }
    SecretKeyLoader keyLoader;

    // Without a screen Qt would abort with a text that speaks of reinstalling: say instead that
    // there is no display and where the headless run is, when nothing names a display (above)
    // and when Qt cannot reach the one named.
    auto noDisplay = std::make_unique<NoDisplayGuard>(std::string(programName(ProgramKind::Gui)) + ": " +
                                                      tr(str::kNoDisplay, noDisplayLanguage));
    QApplication app(argc, argv);
    noDisplay.reset();
    QApplication::setApplicationName(QString::fromLatin1(programName(ProgramKind::Gui)));
    // The window hides to the tray and boxes come and go while it is hidden: closing the last
    // visible window is not the end of the program.
    QApplication::setQuitOnLastWindowClosed(false);

    QtMainThread mainThread;
    QtTimerHost timers;
    LinuxServices services(keys::readText(paths.settingsIni, keys::kRasBackend));
    const SecretKeyOutcome key = keyLoader.wait();
    CMonitorDlg dlg;
    CMonitor monitor(monitorDepsFor(services, dlg.view(), mainThread, timers, paths, key.key));
    dlg.attach(monitor);
    QApplication::setWindowIcon(dlg.windowIcon());

    int exitCode = kExitOk;
    dlg.setQuitHandler([&exitCode](int code) {
        exitCode = code;
        QCoreApplication::exit(code);
    });

    // A second start's request to show the window.
    std::unique_ptr<QSocketNotifier> secondStarts;
    if (guard.listenFd() >= 0) {
        secondStarts = std::make_unique<QSocketNotifier>(guard.listenFd(), QSocketNotifier::Read);
        QObject::connect(secondStarts.get(), &QSocketNotifier::activated, &dlg,
                         [&guard, &monitor] { guard.handleIncoming([&monitor] { monitor.OnSecondInstance(); }); });
    }
    monitor.addReleaseHook([&guard, &secondStarts] {
        if (secondStarts) {
            secondStarts->setEnabled(false);  // the socket closes with the lock
        }
        guard.release();
    });

    // A stop signal: close down as a system stop, exit 0.
    bool stopping = false;
    auto sessionEnd = [&stopping, &monitor] {
        if (stopping) {
            return;
        }
        stopping = true;
        monitor.OnSessionEnd();
    };
    // The desktop session's end: what the close-down writes is saved at the session manager's
    // commit request, which may still be cancelled; the close-down itself (a system stop) runs
    // when the session really ends and the application quits.
    SessionEndWatch sessionWatch(
        app, [&monitor] { monitor.OnSessionCommit(); },
        [&stopping, &monitor] {
            if (!stopping && !monitor.closedDown()) {
                stopping = true;
                monitor.CloseDown(true, true);
            }
        });
    Result<std::unique_ptr<StopSignalWatch>> signalWatch =
        StopSignalWatch::create([&sessionEnd](int) { sessionEnd(); });
    if (!signalWatch) {
        printError(signalWatch.error().text);
    }

    // The start-up benchmark's mark, when asked for: on standard error at the first expose.
    const std::unique_ptr<FirstExposeMark> exposeMark = FirstExposeMark::fromEnvironment(dlg, std::cerr);

    monitor.InitMainWindow();
    logStartProblems(monitor, key, services.dialerProblem());
    // The start-up maps in nearly all of the program's text; once it is over, the pages only it
    // used are given back (the run goes on with them resident if that fails).
    QTimer::singleShot(kStartupOverMs, &dlg, [] { (void)releaseStartupPages(); });
    if (!dlg.quitRequested()) {
        dlg.showAtStart();
        exitCode = QApplication::exec();
    }

    // The loop ends through the engine's quit (after its close-down) or the application's own
    // quit; the latter still closes down like the window's destruction.
    if (!monitor.closedDown()) {
        monitor.OnWindowDestroyed();
    }
    secondStarts.reset();
    guard.release();
    return exitCode;
}

}  // namespace
}  // namespace quibnet

int main(int argc, char** argv) {
    using namespace quibnet;
    // One heap for every thread: the toolkit's and the engine's few threads allocate little, and
    // an arena of each one's own would keep pages resident (and 64 MB of address space) for it.
    ::mallopt(M_ARENA_MAX, 1);
    // Before anything reads the password key or a password (--set-secret does, too).
    if (const Result<void> hardened = keepOutOfCoreDumps(); !hardened) {
        std::cerr << programName(ProgramKind::Gui) << ": " << hardened.error().text << '\n' << std::flush;
    }
    const CommandLine commandLine = parseCommandLine(ProgramKind::Gui, argumentsOf(argc, argv));
    if (isCommandLineAction(commandLine)) {
        CommandLineContext context{std::cout, std::cerr, STDIN_FILENO, PathEnvironment::fromProcess(), {}};
        return runCommandLineAction(commandLine, ProgramKind::Gui, context);
    }
    if (commandLine.headless) {
        const PathEnvironment environment = PathEnvironment::fromProcess(commandLine.home);
        const Error error = execHeadless(environment.executable.parent_path(), commandLine);
        printError(error.text);
        return kExitFailure;
    }
    return runGui(argc, argv, commandLine);
}
