#include "app/Monitor.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include "app/Controls.h"
#include "base/FormatText.h"
#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "web/TrackedPages.h"

namespace quibnet {
namespace {

#define QUIBNET_STRINGIFY_(x) #x
#define QUIBNET_STRINGIFY(x) QUIBNET_STRINGIFY_(x)
constexpr const char* kWindowTitle = "Quibnet v" QUIBNET_VERSION_TEXT " build " QUIBNET_STRINGIFY(QUIBNET_BUILD_NUMBER);
#undef QUIBNET_STRINGIFY
#undef QUIBNET_STRINGIFY_

// Event-line formats of the start-up sequence.
constexpr const char* kDelayLineFormat = "%u %s";          // CHECKRAS seconds, then "seconds before starting"
constexpr const char* kAdapterIndexFormat = "Index : %u";  // what NETWORK/NICINDEX takes
constexpr const char* kAdapterSpeedFormat = "Speed : %u Mbps";
constexpr const char* kAdapterMtuFormat = "MTU : %u";

constexpr std::size_t kClipboardMaxChars = 199;  // the 200-byte clipboard block, zero included
constexpr std::uint64_t kBitsPerMegabit = 1000000;
constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::time_t kSecondsPerMinute = 60;

bool fileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

// A count read from the settings (a bandwidth, an interface index); a negative one is 0.
std::uint32_t nonNegative(int value) {
    return value > 0 ? static_cast<std::uint32_t>(value) : 0;
}

std::string withoutLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '\n' && c != '\r') {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

CMonitor::CMonitor(MonitorDeps deps)
    : deps_(std::move(deps)),
      eventLog_(std::make_unique<EventLog>(deps_.paths.eventLog, deps_.clock)),
      secrets_(std::make_unique<SecretSettings>(deps_.paths.settingsIni, deps_.secretKey)) {
    eventLog_->setListener([this](const std::string& line) { deps_.view.eventLineAdded(line); });
    deps_.timers.setHandler([this](int id) { OnTimer(id); });
    // ---- Link supervisor (src/link) ----
    if (deps_.http != nullptr) {
        supervisor_ = std::make_unique<LinkSupervisor>(LinkSupervisorDeps{
            deps_.dialer, *deps_.http, messages(), deps_.clock, *secrets_, deps_.paths.settingsIni, currentRasConn_});
    }
    // ---- IP-change notifications (src/notify) ----
    // The failure alerts of the DNS and FTP workers ask the same question as the IP mail when
    // the mail server stays silent.
    const auto ask = [this] { return askNoAnswer(); };
    ipMail_ = std::make_unique<IpMailSender>(IpMailDeps{messages(), deps_.clock, deps_.mainThread, ask});
    const FailureAlertHook alerts = mailFailureAlerts(messages(), deps_.clock, deps_.mainThread, ask);
    if (deps_.http != nullptr) {
        dnsUpdater_ = std::make_unique<DynDnsUpdater>(DnsUpdateServices{*deps_.http, messages(), alerts});
        userUrls_ = std::make_unique<UserUrlRunner>(UserUrlServices{*deps_.http, messages()});
    }
    if (deps_.ftp != nullptr) {
        ipPage_ = std::make_unique<IpPagePublisher>(FtpUploadServices{*deps_.ftp, messages(), alerts});
    }
    // ---- Version check and user counter (src/notify) ----
    // The download question is asked on this thread, as the other questions are.
    if (deps_.http != nullptr) {
        webService_ = std::make_unique<WebServiceClient>(WebServiceServices{
            *deps_.http, messages(),
            [this](const std::string& question, const std::string& address, std::stop_token stop) {
                (void)deps_.mainThread.send([&] { OfferDownload(question, address); }, std::move(stop));
            }});
    }
    // ---- Web helpers (src/web) ----
    if (deps_.http != nullptr) {
        ezTrack_ = std::make_unique<EzTracker>(TrackServices{*deps_.http, messages(), deps_.clock, deps_.mainThread},
                                               deps_.paths.appDir / kTrackedPagesFileName);
    }
}

CMonitor::~CMonitor() {
    // ---- Link supervisor (src/link) ----
    // Its workers use the engine's members: no report of theirs is handled from now on, and
    // they end before anything else goes.
    workersStop_.request_stop();
    linkWorkers_.stopAll();
    requestWorkers_.stopAll();
    // ---- IP-change notifications (src/notify) ----
    // Their workers wait for the link through the supervisor: they end before it goes.
    ipMail_.reset();
    dnsUpdater_.reset();
    userUrls_.reset();
    ipPage_.reset();
    // ---- Clock synchronisation (src/sntp) ----
    timeSyncWorkers_.stopAll();
    // ---- Version check and user counter (src/notify) ----
    webService_.reset();
    // ---- Web helpers (src/web) ----
    ezTrack_.reset();
    supervisor_.reset();

    // The timer host outlives the engine: no tick may reach it once it is gone.
    for (const int id : {ids::kTimerStartup, ids::kTimerPerfs, ids::kTimerStats}) {
        deps_.timers.stop(id);
    }
    deps_.timers.setHandler({});
    eventLog_->setListener({});
}

std::string CMonitor::windowTitle() const {
    return kWindowTitle;
}

void CMonitor::addReleaseHook(std::function<void()> hook) {
    releaseHooks_.push_back(std::move(hook));
}

// ---------------------------------------------------------------------------------------------
// Start-up

void CMonitor::InitMainWindow() {
    const auto& ini = deps_.paths.settingsIni;
    deps_.view.setWindowTitle(windowTitle());

    // No low-traffic alarm and no schedule before the first settings load.
    lowTraffic_ = false;
    decoDeadline_ = 0;
    actionDeadline_ = 0;
    // The single-instance lock is taken by the front end before the engine exists, and the paths
    // come with the deps; the window's shape is the window's own business.

    const bool splash = keys::readNumber(ini, keys::kMiscSplashWindow) != 0;
    if (splash) {
        // The view fades the splash in on its own; the engine does not hold its thread for it.
        deps_.view.showSplash();
    }

    // ---- Traffic accounting (src/traffic) ----
    // The traffic figures and the watched connection are 0 since the engine was made: the
    // running hour's totals go on from what today's file holds for it. The tray menu's model
    // was built with the engine.
    dayStats_.LoadHourStats(sampler_.hourTotals());

    AddLogLine(deps_.system.platformLine());
    LoadSupportLibrary();

    // The netstat window comes with the network tools; the traffic curve window is the view's,
    // made with it and hidden.

    std::error_code error;
    if (!std::filesystem::exists(ini, error)) {
        // First run: the language, then every page of the configuration as a wizard.
        if (const std::optional<int> choice = deps_.view.chooseLanguage()) {
            keys::writeNumber(ini, keys::kMiscLanguage, *choice);
        }
        OpenConfiguration(true);
    }

    LoadSettings();
    CheckDialUpService();

    if (deps_.view.trayAvailable()) {
        trayAdded_ = deps_.view.addTrayIcon(ids::kIconProgram, windowTitle());
    }
    noTray_ = !trayAdded_;
    trayIconId_ = ids::kIconProgram;

    SetLinkState(false);
    samplingPath_ = SamplingPath::DialUp;
    AddLogLine(formatText(kDelayLineFormat, settings_.startupDelaySeconds,
                          tr(str::kSecondsBeforeStarting, language_).c_str()));
    // ---- Traffic accounting (src/traffic) ----
    if (keys::readNumber(ini, keys::kMiscTrafficWindow) != 0) {
        deps_.view.showTrafficWindow();
    }
    LogAdapters();

    deps_.timers.start(ids::kTimerStats, ids::kStatsPeriodMs);
    deps_.timers.start(ids::kTimerStartup,
                       static_cast<std::int64_t>(settings_.startupDelaySeconds) * kMsPerSecond + ids::kStartupExtraMs);

    if (splash) {
        deps_.view.closeSplash();
    }
}

void CMonitor::LogAdapters() {
    const auto adapters = deps_.system.adapters();
    if (!adapters.ok()) {
        return;  // a failed query writes nothing
    }
    for (const AdapterInfo& adapter : adapters.value()) {
        AddLogLine(adapter.description);
        AddLogLine(formatText(kAdapterIndexFormat, adapter.index));
        if (adapter.speedBitsPerSecond) {
            AddLogLine(
                formatText(kAdapterSpeedFormat, static_cast<unsigned>(*adapter.speedBitsPerSecond / kBitsPerMegabit)));
        }
        if (adapter.mtu) {
            AddLogLine(formatText(kAdapterMtuFormat, *adapter.mtu));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Settings

void CMonitor::LoadSettings() {
    const auto& ini = deps_.paths.settingsIni;
    MonitorSettings loaded = readMonitorSettings(ini, *secrets_);
    // A sound whose file is missing now keeps the one loaded before (none at start).
    for (auto [sound, before] : {std::pair{&loaded.soundConnect, &settings_.soundConnect},
                                 std::pair{&loaded.soundDisconnect, &settings_.soundDisconnect},
                                 std::pair{&loaded.soundSaveStats, &settings_.soundSaveStats}}) {
        if (sound->empty()) {
            *sound = *before;
        }
    }
    settings_ = std::move(loaded);

    ListDialUpEntries();

    deps_.view.setSkinColours(SkinColourSettings{settings_.buttonsBackground, settings_.buttonsText,
                                                 settings_.listsBackground, settings_.listsText,
                                                 settings_.zonesBackground, settings_.zonesText});

    // The sampler's baselines and per-second figures are cleared with its settings, below.

    language_ = settings_.language;
    ApplyLanguage();
    // The netstat window takes the language here; the curve window takes it with the rest of
    // its settings, below.
    deps_.view.setNetstatLanguage(language_);
    dayStats_.setLanguage(language_);
    if (supervisor_) {
        supervisor_->setLanguage(language_);
    }

    // Without a usable dial-up entry the supervisor reads the my-ip page: the address and the
    // sampling are router/LAN's then, whatever ROUTERLAN says.
    routerLanMode_ = settings_.routerLan || routerLanWithoutEntry_;
    samplingPath_ = routerLanMode_ ? SamplingPath::RouterLan : SamplingPath::DialUp;

    // ---- Traffic accounting (src/traffic) ----
    deps_.view.configureTrafficDisplay(
        TrafficDisplaySettings{language_, deps_.paths.settingsIni, nonNegative(settings_.downBandwidth),
                               nonNegative(settings_.upBandwidth), settings_.transparency});

    // Asked once: the answer is written and the question never comes back.
    auto askOnce = [&](const keys::Key& key, StringId question, bool& ask, bool& answer) {
        if (ask) {
            answer = deps_.view.askYesNo(tr(question, language_), false);
            keys::write(ini, key, answer ? "1" : "0");
            ask = false;
        }
    };
    askOnce(keys::kMiscCheckUpdates, str::kAskCheckUpdates, settings_.askCheckUpdates, settings_.checkUpdates);
    askOnce(keys::kMiscCheckUsers, str::kAskCountUsers, settings_.askCheckUsers, settings_.checkUsers);

    // Every load restarts a pending schedule from its full length.
    const std::time_t now = deps_.clock.nowSeconds();
    decoDeadline_ = settings_.decoMinutes > 0 ? now + kSecondsPerMinute * settings_.decoMinutes : 0;
    if (settings_.actionMinutes > 0) {
        actionKind_ = settings_.actionKind;
        actionDeadline_ = now + kSecondsPerMinute * settings_.actionMinutes;
    } else {
        actionDeadline_ = 0;
    }

    // ---- Traffic accounting (src/traffic) ----
    // The baselines and the per-second figures start again here, with the settings read above
    // (the maxima, the hour totals and the rings stay); loading OFFNETWORK arms the low-traffic
    // rule anew.
    (void)FollowCountedInterface();
    sampler_.LoadSettings(trafficSettings());
    lowTraffic_ = false;

    deps_.view.repaint();
}

void CMonitor::ApplyLanguage() {
    deps_.view.languageChanged(language_);
    for (const TrayMenuModel::ButtonText& button : TrayMenuModel::languageButtons()) {
        deps_.view.setControlText(button.control, tr(button.text, language_));
    }
    for (const int button : TrayMenuModel::buttonsNotYetAvailable()) {
        deps_.view.setControlEnabled(button, false);
    }
    trayMenu_.applyLanguage(language_);
    PublishTrayMenu();
}

void CMonitor::PublishTrayMenu() {
    deps_.view.setTrayMenu(trayMenu_.shown());
}

void CMonitor::SetControlEnabled(int controlId, bool enabled) {
    trayMenu_.setControlEnabled(controlId, enabled);
    deps_.view.setControlEnabled(controlId, trayMenu_.controlShown(controlId));
}

// ---------------------------------------------------------------------------------------------
// Event list

void CMonitor::AddLogLine(std::string_view text) {
    eventLog_->add(text);
}

// ---------------------------------------------------------------------------------------------
// Timers and commands

void CMonitor::OnTimer(int id) {
    if (id == ids::kTimerStartup) {
        deps_.timers.stop(ids::kTimerStartup);
        if (noTray_) {
            // Hiding would leave no way back to the window. Without any window (the console)
            // there is nothing to say.
            if (deps_.view.hasWindow()) {
                AddLogLine(tr(str::kNoTrayWindowStays, language_));
            }
        } else {
            deps_.view.hideMainWindow();
        }
        StartLinkSupervisor();
    } else if (id == ids::kTimerPerfs) {
        if (samplingPath_ == SamplingPath::RouterLan) {
            SampleLanTraffic();
        } else {
            SampleRasTraffic();
        }
    } else if (id == ids::kTimerStats) {
        OnStatsTimer();
    }
}

void CMonitor::OnCommand(int id) {
    switch (id) {
        case ids::kButtonExit:
        case ids::kCmdExit:
            ConfirmExit();
            break;
        case ids::kButtonMinimize:
            deps_.view.hideMainWindow();
            break;
        case ids::kButtonTopmost:
            ToggleTopmost();
            break;
        case ids::kCmdShowMain:
            ShowMainWindow();
            break;
        case ids::kCmdCopyIp:
            CopyAddressToClipboard();
            break;
        case ids::kButtonConnect:
        case ids::kCmdReconnect:
            Reconnect();
            break;
        case ids::kButtonDisconnect:
        case ids::kCmdDisconnect:
            Disconnect(true);
            break;
        case ids::kButtonRasInfo:
            ShowRasStatistics();
            break;
        // ---- Configuration (src/config) ----
        case ids::kButtonSetup:
        case ids::kCmdSetup:
            OpenConfiguration(false);
            break;
        // ---- Traffic accounting (src/traffic) ----
        case ids::kButtonResetStats:
            ResetTrafficStats();
            break;
        case ids::kButtonTrafficWindow:
        case ids::kCmdBandwidth:
            ToggleTrafficWindow();
            break;
        case ids::kButtonStatistics:
        case ids::kCmdStatistics:
            OpenStatistics();
            break;
        // ---- IP-change notifications (src/notify) ----
        case ids::kCmdForceDns:
            // Some providers take an update with an unchanged address for abuse: asked first,
            // with No as the default button. The user URL list is not run by this command.
            if (deps_.view.askYesNo(tr(str::kConfirmForceDnsUpdate, language_), true)) {
                UpdateDynDns();
            }
            break;
        case ids::kCmdForceFtp:
            PublishIpPage();
            break;
        case ids::kCmdForceIpMail:
            SendIpMail();
            break;
        // ---- Clock synchronisation (src/sntp) ----
        case ids::kCmdSyncTime:
            StartTimeSync();
            break;
        // ---- Network tools (src/tools) ----
        case ids::kButtonNetstat:
        case ids::kCmdNetstat:
            deps_.view.showNetstat();
            break;
        case ids::kButtonPing:
        case ids::kCmdPing:
            deps_.view.runPingDialog(language_);
            break;
        case ids::kButtonTraceroute:
        case ids::kCmdTraceroute:
            deps_.view.runTraceDialog(language_);
            break;
        // ---- Version check and user counter (src/notify) ----
        case ids::kButtonAbout:
        case ids::kCmdAbout:
            OpenAboutBox();
            break;
        // ---- Web helpers (src/web) ----
        case ids::kButtonEzSearch:
        case ids::kCmdEzSearch:
            ShowEzSearch();
            break;
        case ids::kButtonEzTrack:
        case ids::kCmdEzTrack:
            ShowEzTrack();
            break;
        default:
            // Every other command belongs to a feature not yet available (kept disabled) or is
            // not ours.
            break;
    }
}

void CMonitor::OnTrayDoubleClick() {
    ShowMainWindow();
}

void CMonitor::ShowMainWindow() {
    deps_.view.showMainWindow();
}

void CMonitor::ConfirmExit() {
    if (deps_.view.askYesNo(tr(str::kConfirmExit, language_), false)) {
        CloseDown(false, true);
        deps_.view.quit(0);
    }
}

void CMonitor::ToggleTopmost() {
    alwaysOnTop_ = !alwaysOnTop_;
    deps_.view.setControlText(ids::kButtonTopmost, tr(alwaysOnTop_ ? str::kAlwaysVisible : str::kNormal, language_));
    deps_.view.setTopmost(alwaysOnTop_);
}

void CMonitor::OnEscape() {
    deps_.view.hideMainWindow();
}

void CMonitor::OnSystemCloseOrMinimize() {
    deps_.view.hideMainWindow();
}

void CMonitor::OnSecondInstance() {
    ShowMainWindow();
}

void CMonitor::CopyAddressToClipboard() {
    const std::string text = currentAddress_.substr(0, std::min(currentAddress_.size(), kClipboardMaxChars));
    const bool copied = deps_.view.copyToClipboard(text);
    AddLogLine(tr(copied ? str::kIpAddressCopied : str::kIpAddressCopyFailed, language_));
}

// ---------------------------------------------------------------------------------------------
// End of a run

void CMonitor::CloseDown(bool systemStop, bool release) {
    ResetSchedules();
    // The running hour's totals, under its keys of today's file (or the next hour's after this
    // hour's save in minute 59).
    dayStats_.SaveHourStats(sampler_.hourTotals());
    if (trayAdded_) {
        deps_.view.removeTrayIcon();
        trayAdded_ = false;
    }
    AddLogLine(tr(systemStop ? str::kSystemStop : str::kQuibnetStop, language_));
    if (release && !released_) {
        released_ = true;
        for (auto& hook : releaseHooks_) {
            hook();
        }
        releaseHooks_.clear();
    }
}

void CMonitor::OnSessionEnd() {
    CloseDown(true, true);
    deps_.view.quit(0);
}

void CMonitor::OnSessionCommit() {
    ResetSchedules();
    dayStats_.SaveHourStats(sampler_.hourTotals());
}

void CMonitor::OnWindowDestroyed() {
    // After ConfirmExit or the session's end the close-down has run already; a run whose last
    // close-down kept its resources (a scheduled reboot or power-off) closes down again.
    if (!released_) {
        CloseDown(false, true);
    }
}

void CMonitor::PlayWaveFile(const std::string& path) {
    if (fileExists(path)) {
        deps_.view.playSound(path);
    }
}

void CMonitor::RunLaunchProgram(const std::string& path) {
    if (fileExists(path)) {
        // Started and forgotten: a program that cannot start is silently ignored.
        (void)deps_.launcher.launchDetached(path);
    }
}

// ---------------------------------------------------------------------------------------------
// Messages from workers: each is a blocking send to the engine thread, refused once the engine
// is going (a worker still running then gives up instead of reaching a half-destroyed engine).

bool CMonitor::logLine(std::string_view text) {
    return deps_.mainThread.send([this, text] { AddLogLine(withoutLineBreaks(text)); }, workersStop_.get_token());
}

bool CMonitor::linkDown() {
    return deps_.mainThread.send([this] { OnLinkDown(); }, workersStop_.get_token());
}

bool CMonitor::linkUp(std::string_view lanText) {
    // On the sender's thread: the projection of the connection the supervisor has just set as
    // watched (none in router/LAN mode) and the names of its ends, so that the link-up's
    // projection lines come in their place without the engine thread waiting on D-Bus or DNS.
    // The sender is held meanwhile, as it is for the whole handling.
    std::optional<ProjectionReport> projection;
    if (deps_.dialer != nullptr) {
        projection = readProjectionReport(*deps_.dialer, currentRasConn_.load(), hostNameLookup());
    }
    return deps_.mainThread.send(
        [this, lanText, &projection] {
            if (routerLanMode_) {
                lanAddressText_ = std::string(lanText);
                if (!lanAddressText_.empty()) {
                    TrackIpAddress();
                }
            } else {
                OnLinkUp(projection);
            }
        },
        workersStop_.get_token());
}

bool CMonitor::lanMode() {
    return deps_.mainThread.send(
        [this] {
            if (!settings_.routerLan && !routerLanWithoutEntry_) {
                // The supervisor found no usable dial-up entry: the local addresses are no public
                // address then (192.0.2.2 is not what the my-ip page says). Said once.
                routerLanWithoutEntry_ = true;
                AddLogLine(tr(str::kRouterLanWithoutEntry, language_));
            }
            OnLanMode();
            OnLinkUp();
        },
        workersStop_.get_token());
}

bool CMonitor::checkVersion() {
    return deps_.mainThread.send([this] { StartVersionCheck(false); }, workersStop_.get_token());
}

bool CMonitor::reloadConfig() {
    return deps_.mainThread.send([this] { LoadSettings(); }, workersStop_.get_token());
}

}  // namespace quibnet
