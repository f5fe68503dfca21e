#include "app/Monitor.h"

#include "app/Controls.h"
#include "base/FormatText.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "traffic/TrafficTexts.h"

namespace quibnet {

// ---------------------------------------------------------------------------------------------
// Traffic accounting (src/traffic)

DayStats::Hooks CMonitor::dayStatsHooks() {
    return DayStats::Hooks{.startGetUsers = [this] { StartGetUsers(); },
                           .addLogLine = [this](std::string_view line) { AddLogLine(line); },
                           .playSaveSound = [this] { PlayWaveFile(settings_.soundSaveStats); },
                           .startTimeSync = [this] { StartTimeSync(); }};
}

TrafficSettings CMonitor::trafficSettings() const {
    const unsigned configured = settings_.nicIndex > 0 ? static_cast<unsigned>(settings_.nicIndex) : 0;
    return TrafficSettings{
        .nicIndex = counted_ && samplingPath_ == SamplingPath::RouterLan ? counted_->index : configured,
        .noNetBiosStats = settings_.noNetBiosStats,
        .offNetwork = settings_.offNetwork,
        .offReason = settings_.offReason};
}

bool CMonitor::FollowCountedInterface() {
    // Only the router/LAN path counts an interface of its own choosing.
    if (deps_.routes == nullptr || samplingPath_ != SamplingPath::RouterLan) {
        return false;
    }
    const unsigned configured = settings_.nicIndex > 0 ? static_cast<unsigned>(settings_.nicIndex) : 0;
    CountedInterface chosen;
    // Index 0 is no interface on Linux: a new user's NICINDEX would count nothing. The default
    // route's interface is the one the traffic to the Internet takes, followed as it changes (a
    // laptop going from cable to Wi-Fi, a VPN that takes the route).
    if (const std::optional<std::string> name = deps_.routes->interfaceName(configured)) {
        chosen = CountedInterface{configured, *name, CountedInterface::Why::Configured};
    } else if (const Result<std::optional<NetInterface>> route = deps_.routes->defaultIPv4Interface();
               route && *route) {
        chosen = CountedInterface{(*route)->index, (*route)->name, CountedInterface::Why::DefaultRoute};
    } else {
        chosen = CountedInterface{0, {}, CountedInterface::Why::NoRoute};
    }
    if (counted_ && *counted_ == chosen) {
        return false;
    }
    const bool changed = !counted_ || counted_->index != chosen.index;
    counted_ = chosen;
    if ((chosen.why == CountedInterface::Why::DefaultRoute || chosen.why == CountedInterface::Why::NoRoute) &&
        configured != 0) {
        AddLogLine(formatText(tr(str::kNicIndexMissing, language_).c_str(), configured));
    }
    switch (chosen.why) {
        case CountedInterface::Why::Configured:
            AddLogLine(formatText(tr(str::kTrafficInterface, language_).c_str(), chosen.name.c_str(), chosen.index));
            break;
        case CountedInterface::Why::DefaultRoute:
            AddLogLine(formatText(tr(str::kTrafficInterfaceDefaultRoute, language_).c_str(), chosen.name.c_str(),
                                  chosen.index));
            break;
        case CountedInterface::Why::NoRoute:
            AddLogLine(tr(str::kNoDefaultRoute, language_));
            break;
    }
    return changed;
}

void CMonitor::SampleRasTraffic() {
    ShowTrafficTick(sampler_.SampleRasTraffic(currentRasConn_.load()));
}

void CMonitor::SampleLanTraffic() {
    ShowTrafficTick(sampler_.SampleLanTraffic());
}

void CMonitor::ShowTrafficTick(const TrafficTick& tick) {
    // The low-traffic mark shows while the rule is armed; once it has fired it is spent.
    const bool armed = settings_.offNetwork && !lowTraffic_;
    // The lines, the tooltip, the gauges and the curve are for a screen. Without one (the
    // console) a tick only counts: the daemon's second stays its counter reads, with no text
    // built for nobody.
    if (deps_.view.hasWindow()) {
        const std::time_t now = deps_.clock.nowSeconds();
        deps_.view.setControlText(ids::kZoneSystem, systemLineText(language_, deps_.clock.sinceBootMs(), now,
                                                                   actionDeadline_, actionKind_, armed));
        if (tick.connectDurationMs) {
            // The tooltip has the address but not the countdown of a scheduled disconnection.
            deps_.view.setTrayTooltip(trayTooltipText(language_, *tick.connectDurationMs, currentAddress_));
            deps_.view.setControlText(ids::kZoneConnection,
                                      connectionLineText(language_, *tick.connectDurationMs, now, decoDeadline_));
        }
        const TrafficFigures& figures = sampler_.figures();
        if (tick.counted) {
            deps_.view.setControlText(ids::kZoneDownload, downloadLineText(language_, figures));
            deps_.view.setControlText(ids::kZoneUpload, uploadLineText(language_, figures));
            deps_.view.drawTrafficGauges();
        }
        // Every tick wrote its second of the rings, counted or not.
        deps_.view.showTrafficRings(sampler_.rings(), figures.recvPerSec, figures.sentPerSec);
    }

    if (tick.lowTraffic && armed) {
        // Once per arming: the close-down after the request writes OFFNETWORK 0 to the file, and
        // a power-off the system refused leaves this program running, which must not ask again
        // every second until the settings are next loaded.
        lowTraffic_ = true;
        AddLogLine(lowTrafficLineText(*tick.lowTraffic));
        actionKind_ = keys::kActionPowerOff;
        PerformScheduledAction();
    }
}

void CMonitor::ResetTrafficStats() {
    // Only a dial-up connection has counters of its own to clear.
    if (currentRasConn_.load() == 0) {
        return;
    }
    if (deps_.view.askYesNo(tr(str::kConfirmResetStats, language_), false)) {
        // The connection may have gone while the question waited: then only the figures restart.
        sampler_.ResetTrafficStats(currentRasConn_.load());
    }
}

void CMonitor::ToggleTrafficWindow() {
    deps_.view.toggleTrafficWindow();
}

void CMonitor::OpenStatistics() {
    deps_.view.openStatistics(StatsDialogSetup{language_, deps_.paths, &deps_.launcher, &deps_.clock});
}

}  // namespace quibnet
