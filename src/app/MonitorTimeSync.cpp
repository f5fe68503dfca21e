#include "app/Monitor.h"

#include "sntp/TimeSync.h"
#include "tools/TimeoutSocket.h"

namespace quibnet {

// ---------------------------------------------------------------------------------------------
// Clock synchronisation (src/sntp)

void CMonitor::StartTimeSync() {
    if (!settings_.atomicTime || deps_.udp == nullptr || deps_.clockSetter == nullptr) {
        return;
    }
    // The worker gets copies: the settings may be loaded again while it waits for the link.
    auto request = std::make_unique<TimeSyncRequest>();
    request->language = language_;
    // "host" or "host:port": a server on another port than 123 is named with it.
    const HostPort server = splitHostPort(settings_.sntpServer, kNtpPort);
    request->server = server.host;
    request->port = static_cast<std::uint16_t>(server.port);
    request->waitForLink = waitForLink();
    const TimeSyncDeps deps{deps_.clock, *deps_.udp, *deps_.clockSetter,
                            [this](std::string_view line) { (void)messages().logLine(line); }};
    timeSyncWorkers_.start([deps, request = std::move(request)](std::stop_token stop) mutable {
        (void)TimeSyncThread(std::move(request), deps, std::move(stop));
    });
}

}  // namespace quibnet
