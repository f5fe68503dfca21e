// quibnetd: the engine without a screen, on sd-event. Event lines go to standard output,
// questions to the terminal when there is one; SIGTERM, SIGINT and SIGHUP end the run like the
// end of a desktop session (system stop, then exit 0).

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <malloc.h>
#include <sys/epoll.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include "app/CommandLine.h"
#include "app/ConsoleView.h"
#include "app/FrontEndStart.h"
#include "app/Monitor.h"
#include "base/SettingsKeys.h"
#include "platform/InstanceGuard.h"
#include "platform/Paths.h"
#include "platform/ProcessHardening.h"
#include "platform/ResidentPages.h"
#include "platform/SecretKeyLoader.h"
#include "platform/linux/EventLoop.h"
#include "platform/linux/LinuxServices.h"

namespace quibnet {
namespace {

constexpr std::array kStopSignals = {SIGTERM, SIGINT, SIGHUP};

void printError(const std::string& text) {
    std::cerr << kDaemonProgramName << ": " << text << '\n' << std::flush;
}

struct EventSourceDeleter {
    void operator()(sd_event_source* source) const { sd_event_source_disable_unref(source); }
};
using EventSource = std::unique_ptr<sd_event_source, EventSourceDeleter>;

int onStartupOver(sd_event_source*, std::uint64_t, void*) {
    if (const Result<std::size_t> released = releaseStartupPages(); !released) {
        printError(released.error().text);  // the run goes on with the pages resident
    }
    return 0;
}

// What the instance socket's handler reaches.
struct SecondStartWatch {
    InstanceGuard* guard = nullptr;
    CMonitor* monitor = nullptr;

    static int onReadable(sd_event_source*, int, std::uint32_t, void* self) {
        auto& watch = *static_cast<SecondStartWatch*>(self);
        watch.guard->handleIncoming([&watch] { watch.monitor->OnSecondInstance(); });
        return 0;
    }
};

int runDaemon(const CommandLine& commandLine) {
    // A second start asks the running one to show itself and ends; it touches no file.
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

    Result<std::unique_ptr<EventLoop>> created = EventLoop::create();
    if (!created) {
        printError(created.error().text);
        return kExitFailure;
    }
    EventLoop& loop = **created;

    // The stop signals are blocked here, before the key loader's thread exists, so every
    // thread inherits the mask and the signals reach the loop.
    CMonitor* running = nullptr;
    bool stopping = false;
    for (const int signo : kStopSignals) {
        const Result<void> hooked = loop.onSignal(signo, [&](int) {
            if (stopping) {
                return;  // a second signal while closing down: once is enough
            }
            stopping = true;
            if (running != nullptr) {
                running->OnSessionEnd();  // CloseDown (system stop, release), then quit(0)
            } else {
                loop.exit(kExitOk);
            }
        });
        if (!hooked) {
            printError(hooked.error().text);
            return kExitFailure;
        }
    }
    // Standard output may be a pipe whose reader went away; a write must fail, not kill us.
    std::signal(SIGPIPE, SIG_IGN);

    SecretKeyLoader keyLoader;
    LinuxServices services(keys::readText(paths.settingsIni, keys::kRasBackend));
    const SecretKeyOutcome key = keyLoader.wait();

    // Questions are asked on the terminal when there is one; a stop signal ends a question that
    // waits there (answered No) so the loop can handle it.
    const bool interactive = ::isatty(STDIN_FILENO) == 1;
    StopAwareInput terminalInput(STDIN_FILENO, {kStopSignals.begin(), kStopSignals.end()});
    std::istream terminal(&terminalInput);
    ConsoleView view(std::cout, terminal, interactive);
    CMonitor monitor(monitorDepsFor(services, view, loop.mainThread(), loop.timers(), paths, key.key));
    view.setLanguageSource([&monitor] { return monitor.language(); });
    view.setLogger([&monitor](std::string_view line) { monitor.AddLogLine(line); });
    view.setQuitHandler([&loop](int code) { loop.exit(code); });
    running = &monitor;

    SecondStartWatch watch{&guard, &monitor};
    EventSource secondStarts;
    if (guard.listenFd() >= 0) {
        sd_event_source* source = nullptr;
        if (sd_event_add_io(loop.event(), &source, guard.listenFd(), EPOLLIN, &SecondStartWatch::onReadable, &watch) >=
            0) {
            secondStarts.reset(source);
        }
    }

    // CloseDown's release gives up the single instance: the socket first, then the lock.
    monitor.addReleaseHook([&secondStarts, &guard] {
        secondStarts.reset();
        guard.release();
    });

    monitor.InitMainWindow();
    logStartProblems(monitor, key, services.dialerProblem());
    // The start-up maps in nearly all of the program's text; once it is over, the pages only it
    // used are given back.
    EventSource startupOver;
    if (sd_event_source* source = nullptr; sd_event_add_time_relative(loop.event(), &source, CLOCK_MONOTONIC,
                                                                      static_cast<std::uint64_t>(kStartupOverMs) * 1000,
                                                                      0, &onStartupOver, nullptr) >= 0) {
        startupOver.reset(source);
    }

    const int code = loop.run();
    running = nullptr;
    secondStarts.reset();
    // The loop ends through a stop signal or the engine's own quit, each after its close-down;
    // anything else still closes down like the end of the program.
    if (!monitor.closedDown()) {
        monitor.OnWindowDestroyed();
    }
    guard.release();
    return code < 0 ? kExitFailure : code;
}

}  // namespace
}  // namespace quibnet

int main(int argc, char** argv) {
    using namespace quibnet;
    // One heap for every thread: the daemon's few threads allocate little and seldom, and each
    // arena of its own would keep pages resident (and 64 MB of address space) for it.
    ::mallopt(M_ARENA_MAX, 1);
    // Before anything reads the password key or a password (--set-secret does, too).
    if (const Result<void> hardened = keepOutOfCoreDumps(); !hardened) {
        std::cerr << programName(ProgramKind::Daemon) << ": " << hardened.error().text << '\n' << std::flush;
    }
    const CommandLine commandLine = parseCommandLine(ProgramKind::Daemon, argumentsOf(argc, argv));
    if (isCommandLineAction(commandLine)) {
        CommandLineContext context{std::cout, std::cerr, STDIN_FILENO, PathEnvironment::fromProcess(), {}};
        return runCommandLineAction(commandLine, ProgramKind::Daemon, context);
    }
    // One event line per line, at once, also when standard output is a pipe or the journal.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return runDaemon(commandLine);
}
