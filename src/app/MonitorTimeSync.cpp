#include "app/Monitor.h"

#include "sntp/TimeSync.h"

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
    request->server = settings_.sntpServer;
    request->port = kNtpPort;
    request->waitForLink = waitForLink();
    const TimeSyncDeps deps{deps_.clock, *deps_.udp, *deps_.clockSetter,
                            [this](std::string_view line) { (void)messages().logLine(line); }};
    timeSyncWorkers_.start([deps, request = std::move(request)](std::stop_token stop) mutable {
        (void)TimeSyncThread(std::move(request), deps, std::move(stop));
    });
}

}  // namespace quibnet
