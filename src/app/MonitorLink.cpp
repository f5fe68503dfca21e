#include "app/Monitor.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "base/FormatText.h"
#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "link/AddressTracker.h"
#include "platform/NetInfo.h"

namespace quibnet {

// ---------------------------------------------------------------------------------------------
// Link state

void CMonitor::SetLinkState(bool connected) {
    connected_ = connected;
    SetControlEnabled(ids::kButtonDisconnect, connected);
    SetControlEnabled(ids::kButtonConnect, !connected);
    if (!connected) {
        // The next link's first tick counts 0; the maxima, the hour totals and the rings stay.
        sampler_.OnLinkDown();
    }
    trayIconId_ = connected ? ids::kIconProgram : ids::kIconDisconnected;
    trayMenu_.setLinkState(connected);
    PublishTrayMenu();
    deps_.view.setTrayIcon(trayIconId_);
    deps_.view.repaint();
}

void CMonitor::OnLinkUp(const std::optional<ProjectionReport>& projection) {
    deps_.timers.start(ids::kTimerPerfs, ids::kPerfsPeriodMs);
    AddLogLine(tr(str::kPerfsTimerOn, language_));
    deps_.timers.start(ids::kTimerStats, ids::kStatsPeriodMs);
    AddLogLine(tr(str::kStatsTimerOn, language_));
    SetLinkState(true);
    AddLogLine(tr(str::kRasConnected, language_));
    PlayWaveFile(settings_.soundConnect);
    watchedProjection_ = projection;
    if (projection) {
        LogRasProjection(*projection);
    }
    TrackIpAddress();
    RunLaunchProgram(settings_.launchProgram);
    StartGetUsers();
    StartVersionCheck(true);
    StartTimeSync();
}

void CMonitor::OnLinkDown() {
    watchedProjection_.reset();
    SetLinkState(false);
    PlayWaveFile(settings_.soundDisconnect);
    deps_.timers.stop(ids::kTimerPerfs);
    AddLogLine(tr(str::kPerfsTimerOff, language_));
    AddLogLine(tr(str::kRasNotConnected, language_));
}

void CMonitor::OnLanMode() {
    samplingPath_ = SamplingPath::RouterLan;
    for (const int id : {ids::kButtonConnect, ids::kButtonDisconnect, ids::kButtonResetStats, ids::kButtonRasInfo}) {
        SetControlEnabled(id, false);
    }
    // Its ROUTERLAN step chooses the sampling path again: dial-up when the key is 0.
    LoadSettings();
}

// ---------------------------------------------------------------------------------------------
// Link supervisor (src/link)

namespace {

constexpr std::int64_t kMsPerSecond = 1000;
// The connection entries listed at a settings load: the room of the classic enumeration.
constexpr std::size_t kMaxListedEntries = 11;

// "IP address given by the ISP : 82.1.2.3"
constexpr const char* kProjectionLineFormat = "%s : %s";

// The box shows 32-bit counters, as the statistics record of the classic dial-up layer has.
unsigned counter(std::uint64_t value) {
    return static_cast<unsigned>(value);
}

}  // namespace

void CMonitor::StartLinkSupervisor() {
    if (supervisor_) {
        supervisor_->start();
    }
}

bool CMonitor::CanDisconnect() const {
    return supervisor_ && currentRasConn_.load() != 0 && !disconnecting_;
}

void CMonitor::Disconnect(bool confirm) {
    if (!CanDisconnect()) {
        return;
    }
    if (confirm && !deps_.view.askYesNo(tr(str::kConfirmDisconnect, language_), false)) {
        return;
    }
    // The box keeps the loop running: while it was open a scheduled disconnection may have
    // started one, or the link may have gone.
    if (!CanDisconnect()) {
        return;
    }
    OnLinkDown();
    // The supervisor stops only at the start of a cycle or right before a dial, so it may take
    // up to a cycle (or a dial under way) to park; the hang-up comes after, then its own wait of
    // a few seconds (bounded: a connection that is never released fails after kHangUpLimitMs).
    // Meanwhile this thread goes on: the worker hands the end back to it.
    supervisor_->pause();
    disconnecting_ = true;
    reconnectPending_ = false;
    const LinkSupervisor& supervisor = *supervisor_;
    MainThread& mainThread = deps_.mainThread;
    // Never joined while it runs: the set joins only workers that have ended, and the engine's
    // end stops it.
    linkWorkers_.start(
        [&supervisor, &mainThread, alive = std::weak_ptr<const bool>(alive_), this](std::stop_token stop) {
            if (!supervisor.waitUntilParked(stop)) {
                return;  // the engine is going
            }
            HangUpOutcome outcome = supervisor.HangUpAndWait(stop);
            if (outcome.kind == HangUpOutcome::Kind::Stopped) {
                return;
            }
            mainThread.post([alive, this, outcome = std::move(outcome)] {
                if (alive.lock()) {
                    FinishDisconnect(outcome);
                }
            });
        });
}

void CMonitor::FinishDisconnect(const HangUpOutcome& outcome) {
    disconnecting_ = false;
    if (outcome.failed()) {
        // The connection may still be up: the supervisor stays parked, so Connect reports it again
        // (or dials), and Disconnect can be tried again once it is.
        AddLogLine(hangUpFailureLine(outcome, language_));
    }
    if (connected_) {
        // A dial that was under way when the disconnection began came up meanwhile; it has
        // been hung up with the rest.
        OnLinkDown();
    }
    // The addresses that remain: with only private ones left nothing is recorded, and the next
    // link-up compares its address with the one recorded before.
    TrackIpAddress();
    if (reconnectPending_) {
        reconnectPending_ = false;
        Reconnect();
    }
}

void CMonitor::Reconnect() {
    if (!supervisor_) {
        return;
    }
    if (deps_.dialer == nullptr) {
        LogNoDialUpService();  // nothing could dial
        return;
    }
    if (disconnecting_) {
        // Resuming now would let the supervisor dial while the hang-up is still under way.
        reconnectPending_ = true;
        return;
    }
    supervisor_->resume();
}

void CMonitor::ShowRasStatistics() {
    if (deps_.dialer == nullptr) {
        LogNoDialUpService();
        return;
    }
    // Nothing watched (never connected, router/LAN mode) has no counters either.
    const ConnHandle watched = currentRasConn_.load();
    std::optional<LinkStatistics> statistics;
    if (watched != 0) {
        if (Result<LinkStatistics> read = deps_.dialer->statistics(watched)) {
            statistics = *read;
        }
    }
    if (!statistics) {
        deps_.view.showMessage(tr(str::kNoRasInformation, language_));
        return;
    }
    const LinkStatistics& s = *statistics;
    // The connection's counters: the caption and the format are the same in both languages.
    deps_.view.showCaptionedMessage(
        tr(str::kRasStatisticsCaption, language_),
        formatText(tr(str::kRasStatisticsFormat, language_).c_str(), counter(s.alignmentErrors),
                   counter(s.bitsPerSecond), counter(s.bufferOverrunErrors), counter(s.inputCompressionRatio),
                   counter(s.outputCompressionRatio),
                   counter(s.connectDurationMs / static_cast<std::uint64_t>(kMsPerSecond)), counter(s.crcErrors),
                   counter(s.framesReceived), counter(s.framesSent), counter(s.framingErrors),
                   counter(s.hardwareOverrunErrors), counter(s.timeoutErrors)));
}

void CMonitor::LogRasProjection(const ProjectionReport& report) {
    AddLogLine(formatText(kProjectionLineFormat, tr(str::kIspGivenAddress, language_).c_str(),
                          report.addresses.localAddress.c_str()));
    AddLogLine(report.localName);
    AddLogLine(formatText(kProjectionLineFormat, tr(str::kRasServerAddress, language_).c_str(),
                          report.addresses.serverAddress.c_str()));
    AddLogLine(report.serverName);
}

void CMonitor::LogNoDialUpService() {
    AddLogLine(tr(str::kNoDialUpService, language_));
}

void CMonitor::CheckDialUpService() {
    // Only a chosen entry needs a dial-up service: router/LAN mode does without.
    if (settings_.rasSelected.empty()) {
        return;
    }
    if (deps_.dialer == nullptr) {
        LogNoDialUpService();
        return;
    }
    const SystemInfo& system = deps_.system;
    MainThread& mainThread = deps_.mainThread;
    linkWorkers_.start([&system, &mainThread, alive = std::weak_ptr<const bool>(alive_), this](std::stop_token) {
        if (system.dialUpServiceAvailable()) {
            return;
        }
        mainThread.post([alive, this] {
            if (alive.lock()) {
                LogNoDialUpService();
            }
        });
    });
}

HostNameLookup CMonitor::hostNameLookup() const {
    return deps_.hostNameLookup ? deps_.hostNameLookup : HostNameLookup(lookUpHostName);
}

void CMonitor::ListDialUpEntries() {
    if (deps_.dialer == nullptr) {
        return;
    }
    // 1 + N D-Bus calls with NetworkManager, each up to its timeout: on a worker, which writes
    // the names itself (the settings store serialises its writers). Only the latest listing
    // writes, so a slow one never puts back what a later load replaced.
    Dialer& dialer = *deps_.dialer;
    const std::shared_ptr<EntryListing> listing = entryListing_;
    const unsigned serial = ++listing->latest;
    linkWorkers_.start([&dialer, listing, serial, ini = deps_.paths.settingsIni](std::stop_token stop) {
        std::lock_guard lock(listing->mutex);
        if (serial != listing->latest.load() || stop.stop_requested()) {
            return;
        }
        // The names of the system's connection entries, ENTRY0, ENTRY1, ...; names numbered
        // beyond today's count stay from earlier loads.
        if (const Result<std::vector<std::string>> entries = dialer.entries(); entries && !stop.stop_requested()) {
            const std::size_t count = std::min(entries->size(), kMaxListedEntries);
            for (std::size_t i = 0; i < count; ++i) {
                profile::writeString(ini, keys::kRasEntry.section,
                                     keys::numberedKey(keys::kRasEntry, static_cast<unsigned>(i)), (*entries)[i]);
            }
        }
    });
}

}  // namespace quibnet
