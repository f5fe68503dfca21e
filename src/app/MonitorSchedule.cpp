#include "app/Monitor.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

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
    addReleaseHook([this] {
        // A shutdown request under way calls into the library: it ends first (the release comes
        // only with the program's end).
        requestWorkers_.stopAll();
        supportLibrary_.release();
    });
}

void CMonitor::TrackIpAddress() {
    const auto& checks = deps_.paths.checksIni;
    previousAddress_ = keys::readText(checks, keys::kCheckIpAddress);

    std::string candidate;
    if (routerLanMode_) {
        candidate = lanAddressText_;
    } else {
        // The public address of a dial-up link is the PPP interface's own: the rules look at the
        // watched connection's IPv4 address first, so a container bridge (docker0) or a VPN
        // listed after ppp0 is never taken for it. Only a link without a projection (none
        // watched, or the dial-up layer gave none) has the rules walk every local address, the
        // private ones of the LAN cards being passed over. No list at all then stops the check
        // with nothing changed.
        if (watchedProjection_ && watchedProjection_->handle == currentRasConn_.load() &&
            !watchedProjection_->addresses.localAddress.empty()) {
            candidate = selectPublicAddress({watchedProjection_->addresses.localAddress}, settings_.badIp);
        } else {
            if (deps_.netInfo == nullptr) {
                return;
            }
            const Result<std::vector<std::string>> addresses = deps_.netInfo->localIPv4Addresses();
            if (!addresses) {
                return;
            }
            candidate = selectPublicAddress(*addresses, settings_.badIp);
        }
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
    // ---- Traffic accounting (src/traffic) ----
    // The default route may have moved to another interface: the counting follows it, from that
    // interface's own counters.
    if (FollowCountedInterface()) {
        sampler_.LoadSettings(trafficSettings());
    }
    // 1. At minute 59, once per hour: the user count, SaveHourStats, the hour's totals cleared,
    //    CHECKS/STATSUPDATE, the save sound and the clock synchronisation; at other ticks, five
    //    minutes after the last write, the silent checkpoint of the running hour.
    // 2. The daily user counter.
    // 3. The deadlines. All three take the time of the tick.
    dayStats_.OnStatsTimer(
        sampler_.hourTotals(),
        DayStats::LaterSteps{.dailyUserCounter = [this](std::time_t now) { RunDailyUserCounter(now); },
                             .deadlines = [this](std::time_t now) { RunDeadlines(now); }});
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

    // The request goes to logind, which may take seconds to answer (15 s for the support
    // library's call): on a worker, and the close-down follows on this thread once it has.
    MainThread& mainThread = deps_.mainThread;
    const std::weak_ptr<const bool> alive = alive_;
    switch (action.request) {
        case ActionRequest::Reboot:
        case ActionRequest::PowerOff: {
            // logind answers whether it accepted; like the request's own outcome, that answer is
            // not looked at: the close-down follows either way.
            const auto shutDown = supportLibrary_.functions().mySystemShutDown;
            if (!shutDown) {
                FinishScheduledAction(std::nullopt);
                return;
            }
            const int powerOff = action.request == ActionRequest::PowerOff ? 1 : 0;
            requestWorkers_.start([shutDown, powerOff, &mainThread, alive, this](std::stop_token) {
                (void)shutDown(powerOff);
                mainThread.post([alive, this] {
                    if (alive.lock()) {
                        FinishScheduledAction(std::nullopt);
                    }
                });
            });
            return;
        }
        case ActionRequest::LogOff: {
            if (deps_.session == nullptr) {
                FinishScheduledAction(errnoError(ENOSYS));
                return;
            }
            SessionManager& session = *deps_.session;
            requestWorkers_.start([&session, &mainThread, alive, this](std::stop_token) {
                const Result<void> ended = session.terminateSession();
                std::optional<Error> refusal;
                if (!ended) {
                    refusal = ended.error();
                }
                mainThread.post([alive, this, refusal] {
                    if (alive.lock()) {
                        FinishScheduledAction(refusal);
                    }
                });
            });
            return;
        }
        case ActionRequest::None:
            break;
    }
    FinishScheduledAction(std::nullopt);
}

void CMonitor::FinishScheduledAction(const std::optional<Error>& logOffRefusal) {
    if (logOffRefusal) {
        AddLogLine(formatText(kActionErrorFormat, static_cast<unsigned>(logOffRefusal->code)));
    }
    // The libraries and the single instance are given up only when the program really ends (the
    // session's end or a stop signal, which the system sends once it carries out the request):
    // a request it refuses, or a log-off that leaves this program running (a user service
    // outside the session), must not leave an engine running that a second start would not see.
    CloseDown(true, false);
}

}  // namespace quibnet
