#include "app/Monitor.h"

#include <cerrno>
#include <cstring>

#include "base/FormatText.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "link/AddressTracker.h"
#include "link/Scheduler.h"

namespace quibnet {

// ---------------------------------------------------------------------------------------------
// Address tracking and scheduled actions (src/link)

void CMonitor::ResetSchedules() {
    resetSchedules(deps_.paths.settingsIni);
}

void CMonitor::LoadSupportLibrary() {
    supportLibrary_ = deps_.loadSupportLibrary ? deps_.loadSupportLibrary(deps_.paths.programDir)
                                               : SupportLibrary::load(deps_.paths.programDir);
    addReleaseHook([this] { supportLibrary_.release(); });
}

void CMonitor::TrackIpAddress() {
    const auto& checks = deps_.paths.checksIni;
    previousAddress_ = keys::readText(checks, keys::kCheckIpAddress);

    std::string candidate;
    if (routerLanMode_) {
        candidate = lanAddressText_;
    } else {
        // The public address of a dial-up link is the PPP interface's own; the private ones of
        // the LAN cards are passed over. No list at all stops the check with nothing changed.
        if (deps_.netInfo == nullptr) {
            return;
        }
        const Result<std::vector<std::string>> addresses = deps_.netInfo->localIPv4Addresses();
        if (!addresses) {
            return;
        }
        candidate = selectPublicAddress(*addresses, settings_.badIp);
    }

    currentAddress_ = candidate;
    deps_.view.repaint();  // the address is painted on the window
    if (currentAddress_.empty() || currentAddress_ == previousAddress_) {
        return;
    }

    AddLogLine(formatText(kAddressChangeLineFormat, tr(str::kComparingIpAddresses, language_).c_str(),
                          previousAddress_.c_str(), currentAddress_.c_str()));
    // Recorded before any notification starts: a notification that fails is not retried at the
    // next check (the tray's forced updates serve for that).
    keys::write(checks, keys::kCheckIpAddress, currentAddress_);
    keys::write(checks, keys::kCheckDateTime, formatAddressChangeTime(deps_.clock.localNow()));
    keys::write(checks, keys::kCheckFtpUpdate, "0");
    keys::write(checks, keys::kCheckHttpUpdate, "0");

    // ---- IP-change notifications (src/notify) ----
    // Each on workers of its own, which get copies of previousAddress and currentAddress.
    SendIpMail();
    UpdateDynDns();
    PublishIpPage();
    RunUserUrls();
    if (deps_.onAddressChanged) {
        deps_.onAddressChanged(previousAddress_, currentAddress_);
    }
}

void CMonitor::OnStatsTimer() {
    // 1. At minute 59, once per hour: the user count, SaveHourStats, the hour's totals cleared,
    //    CHECKS/STATSUPDATE, the save sound and the clock synchronisation; at other ticks, five
    //    minutes after the last write, the silent checkpoint of the running hour.
    // 2. The daily user counter (with the version check and user counter).
    // 3. The deadlines. All three take the time of the tick.
    dayStats_.OnStatsTimer(
        sampler_.hourTotals(),
        DayStats::LaterSteps{.dailyUserCounter = {}, .deadlines = [this](std::time_t now) { RunDeadlines(now); }});
}

void CMonitor::RunDeadlines(std::time_t now) {
    // In this order. Each is cleared before its action runs, so a tick that comes while the
    // action waits (Disconnect keeps the loop running) does not fire it again.
    const auto& ini = deps_.paths.settingsIni;
    if (decoDeadline_ != 0 && now > decoDeadline_) {
        decoDeadline_ = 0;
        keys::write(ini, keys::kMiscDecoTime, "0");
        Disconnect(false);
    }
    if (actionDeadline_ != 0 && now > actionDeadline_) {
        actionDeadline_ = 0;
        keys::write(ini, keys::kMiscAction, "0");
        keys::write(ini, keys::kMiscActionTime, "0");
        PerformScheduledAction();
    }
}

void CMonitor::PerformScheduledAction() {
    const ScheduledAction action = scheduledActionOf(actionKind_);
    AddLogLine(action.text ? tr(*action.text, language_) : std::string());

    switch (action.request) {
        case ActionRequest::Reboot:
        case ActionRequest::PowerOff:
            // logind answers whether it accepted; like the request's own outcome, that answer is
            // not looked at: the close-down follows either way.
            if (supportLibrary_.functions().mySystemShutDown) {
                (void)supportLibrary_.functions().mySystemShutDown(action.request == ActionRequest::PowerOff ? 1 : 0);
            }
            break;
        case ActionRequest::LogOff: {
            const Result<void> ended =
                deps_.session != nullptr ? deps_.session->terminateSession() : Result<void>(errnoError(ENOSYS));
            if (!ended) {
                AddLogLine(formatText(kActionErrorFormat, static_cast<unsigned>(ended.error().code)));
            }
            break;
        }
        case ActionRequest::None:
            break;
    }

    // The libraries and the single instance are given up only when the program really ends (the
    // session's end or a stop signal, which the system sends once it carries out the request):
    // a request it refuses, or a log-off that leaves this program running (a user service
    // outside the session), must not leave an engine running that a second start would not see.
    CloseDown(true, false);
}

}  // namespace quibnet
