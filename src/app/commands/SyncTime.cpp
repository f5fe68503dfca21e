/*
 * Connects the system clock, UDP and the clock setter to the shared time synchronisation and turns
 * its outcome into an exit status. TimeSyncThread is called here as a plain function, so the
 * command ends when it returns.
 */
#include "app/commands/SyncTime.h"

#include <memory>
#include <ostream>

#include "base/SettingsKeys.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/TimedatedClockSetter.h"
#include "platform/linux/UdpLinux.h"
#include "sntp/TimeSync.h"
#include "tools/TimeoutSocket.h"

namespace quibnet {
namespace {

int runSyncTime(const ToolInvocation&, ToolContext& context) {
    SystemClock clock;
    UdpLinux udp;
    TimedatedClockSetter clockSetter;
    // The clock, UDP and setter are locals declared before deps, so they last until the call below
    // has returned. Each event line is flushed at once to show progress.
    const TimeSyncDeps deps{clock, udp, clockSetter, [&context](std::string_view line) {
                                context.out << line << '\n' << std::flush;
                            }};
    auto request = std::make_unique<TimeSyncRequest>();
    request->language = context.language;
    const HostPort server = splitHostPort(keys::readText(context.paths.settingsIni, keys::kMiscSntpServer), kNtpPort);
    request->server = server.host;
    request->port = static_cast<std::uint16_t>(server.port);
    // The request is moved away and must not be used afterwards. Any outcome other than Set gives
    // 1.
    return TimeSyncThread(std::move(request), deps, {}) == TimeSyncOutcome::Set ? 0 : 1;
}

}  // namespace

ToolCommand syncTimeCommand() {
    return ToolCommand{.option = "--sync-time",
                       .synopsis = "",
                       .help = "set the clock once from MISCELLANEOUS/SNTPServer and exit (0: set, 1: not)",
                       .minArguments = 0,
                       .maxArguments = 0,
                       .flags = {},
                       .run = runSyncTime};
}

}  // namespace quibnet
