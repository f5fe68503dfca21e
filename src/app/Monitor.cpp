#include "app/Monitor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "app/Controls.h"
#include "app/Schedules.h"
#include "base/FormatText.h"
#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "link/AddressTracker.h"
#include "link/Scheduler.h"
#include "tools/TimeoutSocket.h"
#include "traffic/TrafficTexts.h"

namespace quibnet {
namespace {

#define QUIBNET_STRINGIFY_(x) #x
#define QUIBNET_STRINGIFY(x) QUIBNET_STRINGIFY_(x)
constexpr const char* kWindowTitle = "Quibnet v" QUIBNET_VERSION_TEXT " build " QUIBNET_STRINGIFY(QUIBNET_BUILD_NUMBER);
#undef QUIBNET_STRINGIFY
#undef QUIBNET_STRINGIFY_

// Event-line formats of the start-up sequence.
constexpr const char* kDelayLineFormat = "%u %s";  // CHECKRAS seconds, then "seconds before starting"
constexpr const char* kAdapterSpeedFormat = "Speed : %u Mbps";
constexpr const char* kAdapterMtuFormat = "MTU : %u";
constexpr const char* kBilingualFormat = "%s / %s";  // a text logged before the language is known

constexpr std::size_t kClipboardMaxChars = 199;  // the 200-byte clipboard block, zero included
// The connection entries listed at a settings load: the room of the classic enumeration.
constexpr std::size_t kMaxListedEntries = 11;
constexpr std::uint64_t kBitsPerMegabit = 1000000;
constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::time_t kSecondsPerMinute = 60;

// CHECKRAS is read as text and converted like an unsigned number: its leading digits count
// ("12abc" is 12), a value without leading digits is 0, an oversized one stops at UINT_MAX.
unsigned leadingUnsigned(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    unsigned long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > UINT_MAX) {
            return UINT_MAX;
        }
    }
    return static_cast<unsigned>(value);
}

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
}

CMonitor::~CMonitor() {
    // ---- Link supervisor (src/link) ----
    // Its workers use the engine's members: no report of theirs is handled from now on, and
    // they end before anything else goes.
    workersStop_.request_stop();
    disconnectWorker_ = std::jthread();
    // ---- IP-change notifications (src/notify) ----
    // Their workers wait for the link through the supervisor: they end before it goes.
    ipMail_.reset();
    dnsUpdater_.reset();
    userUrls_.reset();
    ipPage_.reset();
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
    osFamily_ = 1;  // every feature is available on this platform
    LoadSupportLibrary();
    if (!deps_.system.dialUpServiceAvailable()) {
        // Logged before the language is known, so in both.
        AddLogLine(formatText(kBilingualFormat, tr(str::kRasApiNotFound, kLanguageFrench).c_str(),
                              tr(str::kRasApiNotFound, kLanguageEnglish).c_str()));
    }

    // The netstat window comes with the network tools; the traffic curve window is the view's,
    // made with it and hidden.

    std::error_code error;
    if (!std::filesystem::exists(ini, error)) {
        // First run. The configuration wizard follows once the configuration sheet exists.
        if (const std::optional<int> choice = deps_.view.chooseLanguage()) {
            keys::writeNumber(ini, keys::kMiscLanguage, *choice);
        }
    }

    LoadSettings();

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
    auto secret = [this](const keys::Key& key) { return secrets_->ReadSecretSetting(key.section, key.name); };
    auto text = [&ini](const keys::Key& key) { return keys::readText(ini, key); };
    auto number = [&ini](const keys::Key& key) { return keys::readNumber(ini, key); };
    auto existingFile = [&text](const keys::Key& key, std::string& member) {
        // A path is taken only when it names a file that exists now; otherwise the member keeps
        // what it held (empty at start).
        std::string path = text(key);
        if (fileExists(path)) {
            member = std::move(path);
        }
    };

    settings_.rasLogin = text(keys::kRasLogin);
    settings_.rasPassword = secret(keys::kRasPassword);
    settings_.startupDelaySeconds = leadingUnsigned(text(keys::kRasCheckRas));
    settings_.rasSelected = text(keys::kRasSelected);
    // The names of the system's connection entries, ENTRY0, ENTRY1, ...; names numbered beyond
    // today's count stay from earlier loads.
    if (deps_.dialer != nullptr) {
        if (const Result<std::vector<std::string>> entries = deps_.dialer->entries()) {
            const std::size_t count = std::min(entries->size(), kMaxListedEntries);
            for (std::size_t i = 0; i < count; ++i) {
                profile::writeString(ini, keys::kRasEntry.section,
                                     keys::numberedKey(keys::kRasEntry, static_cast<unsigned>(i)), (*entries)[i]);
            }
        }
    }

    settings_.ftpHost = text(keys::kConfigFtp);
    settings_.ftpUser = text(keys::kConfigUser);
    settings_.ftpPassword = secret(keys::kConfigPwd);
    settings_.ftpDir = text(keys::kConfigDir);
    settings_.ftpOwner = text(keys::kConfigOwner);
    settings_.ftpFile = text(keys::kConfigFile);

    settings_.dnsUser = text(keys::kDnsUser);
    settings_.dnsPassword = secret(keys::kDnsPwd);
    settings_.dnsHost = text(keys::kDnsHost);

    settings_.badIp = text(keys::kNetworkBadIp);

    settings_.mailFrom = text(keys::kEmailFromAddress);
    settings_.mailServer = text(keys::kEmailServer);
    settings_.mailFromName = text(keys::kEmailFromName);
    settings_.mailTo = text(keys::kEmailToAddress);

    settings_.launchProgram = text(keys::kMiscLaunchConn);

    // The background picture: the file when it exists, else the built-in one (the view paints it).
    const std::string bitmap = text(keys::kMiscBitmap);
    settings_.bitmapPath = fileExists(bitmap) ? bitmap : std::string();

    existingFile(keys::kSoundsConnect, settings_.soundConnect);
    existingFile(keys::kSoundsDisconnect, settings_.soundDisconnect);
    existingFile(keys::kSoundsSaveStats, settings_.soundSaveStats);

    // Colours for the buttons, the event list and the four text zones; the view paints with them.
    settings_.buttonsBackground = number(keys::kColorsButtonsBackground);
    settings_.buttonsText = number(keys::kColorsButtonsText);
    settings_.listsBackground = number(keys::kColorsListsBackground);
    settings_.listsText = number(keys::kColorsListsText);
    settings_.zonesBackground = number(keys::kColorsZonesBackground);
    settings_.zonesText = number(keys::kColorsZonesText);
    deps_.view.setSkinColours(SkinColourSettings{settings_.buttonsBackground, settings_.buttonsText,
                                                 settings_.listsBackground, settings_.listsText,
                                                 settings_.zonesBackground, settings_.zonesText});

    settings_.downBandwidth = number(keys::kPerfsDownBandwidth);
    settings_.upBandwidth = number(keys::kPerfsUpBandwidth);

    // The sampler's baselines and per-second figures are cleared with its settings, below.

    language_ = number(keys::kMiscLanguage);
    ApplyLanguage();
    // The netstat window takes the language here once it exists; the curve window takes it
    // with the rest of its settings, below.
    dayStats_.setLanguage(language_);

    const bool routerLan = number(keys::kNetworkRouterLan) != 0;
    routerLanMode_ = routerLan;
    samplingPath_ = routerLan ? SamplingPath::RouterLan : SamplingPath::DialUp;

    settings_.nicIndex = number(keys::kNetworkNicIndex);
    settings_.atomicTime = number(keys::kMiscAtomicTime) != 0;
    settings_.sntpServer = text(keys::kMiscSntpServer);
    // The curve window's opacity (255: not layered).
    settings_.transparency = number(keys::kColorsTransparency);
    // ---- Traffic accounting (src/traffic) ----
    deps_.view.configureTrafficDisplay(
        TrafficDisplaySettings{language_, deps_.paths.settingsIni, nonNegative(settings_.downBandwidth),
                               nonNegative(settings_.upBandwidth), settings_.transparency});

    // Asked once: the answer is written and the question never comes back.
    auto askedOnce = [&](const keys::Key& key, StringId question) {
        if (number(key) == -1) {
            const bool yes = deps_.view.askYesNo(tr(question, language_), false);
            keys::write(ini, key, yes ? "1" : "0");
            return yes;
        }
        return profile::readInt(ini, key.section, key.name, keys::kAnsweredDefault) != 0;
    };
    settings_.checkUpdates = askedOnce(keys::kMiscCheckUpdates, str::kAskCheckUpdates);
    settings_.checkUsers = askedOnce(keys::kMiscCheckUsers, str::kAskCountUsers);

    // Every load restarts a pending schedule from its full length.
    const std::time_t now = deps_.clock.nowSeconds();
    const int decoMinutes = number(keys::kMiscDecoTime);
    decoDeadline_ = decoMinutes > 0 ? now + kSecondsPerMinute * decoMinutes : 0;
    const int actionMinutes = number(keys::kMiscActionTime);
    if (actionMinutes > 0) {
        actionKind_ = number(keys::kMiscAction);
        actionDeadline_ = now + kSecondsPerMinute * actionMinutes;
    } else {
        actionDeadline_ = 0;
    }

    settings_.offNetwork = number(keys::kMiscOffNetwork) != 0;
    settings_.offReason = number(keys::kMiscOffReason);
    settings_.noNetBiosStats = number(keys::kNetworkNoNetBiosStats) != 0;

    // ---- Traffic accounting (src/traffic) ----
    // The baselines and the per-second figures start again here, with the settings read above
    // (the maxima, the hour totals and the rings stay); loading OFFNETWORK arms the low-traffic
    // rule anew.
    sampler_.LoadSettings(TrafficSettings{.nicIndex = nonNegative(settings_.nicIndex),
                                          .noNetBiosStats = settings_.noNetBiosStats,
                                          .offNetwork = settings_.offNetwork,
                                          .offReason = settings_.offReason});
    lowTraffic_ = false;

    deps_.view.repaint();
}

void CMonitor::ResetSchedules() {
    resetSchedules(deps_.paths.settingsIni);
}

void CMonitor::ApplyLanguage() {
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

void CMonitor::OnLinkUp() {
    deps_.timers.start(ids::kTimerPerfs, ids::kPerfsPeriodMs);
    AddLogLine(tr(str::kPerfsTimerOn, language_));
    deps_.timers.start(ids::kTimerStats, ids::kStatsPeriodMs);
    AddLogLine(tr(str::kStatsTimerOn, language_));
    SetLinkState(true);
    AddLogLine(tr(str::kRasConnected, language_));
    PlayWaveFile(settings_.soundConnect);
    LogRasProjection();
    TrackIpAddress();
    RunLaunchProgram(settings_.launchProgram);
    // Then StartGetUsers (when CHECKUSERS is on) and StartVersionCheck(true) (when CHECKUPDATES
    // is on) with the version check, and StartTimeSync (when ATOMICTIME is on) with the clock
    // synchronisation.
}

void CMonitor::OnLinkDown() {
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
        // ---- Traffic accounting (src/traffic) ----
        case ids::kButtonResetStats:
            ResetTrafficStats();
            break;
        case ids::kButtonTrafficWindow:
        case ids::kCmdBandwidth:
            ToggleTrafficWindow();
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
    return deps_.mainThread.send(
        [this, lanText] {
            if (routerLanMode_) {
                lanAddressText_ = std::string(lanText);
                if (!lanAddressText_.empty()) {
                    TrackIpAddress();
                }
            } else {
                OnLinkUp();
            }
        },
        workersStop_.get_token());
}

bool CMonitor::lanMode() {
    return deps_.mainThread.send(
        [this] {
            OnLanMode();
            OnLinkUp();
        },
        workersStop_.get_token());
}

bool CMonitor::checkVersion() {
    // The unconditional version check comes with the version check's subsystem; until then the
    // message is received and dropped.
    return deps_.mainThread.send([] {}, workersStop_.get_token());
}

bool CMonitor::reloadConfig() {
    return deps_.mainThread.send([this] { LoadSettings(); }, workersStop_.get_token());
}

// ---------------------------------------------------------------------------------------------
// Address tracking and scheduled actions (src/link)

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
            const Result<void> ended = deps_.session != nullptr ? deps_.session->terminateSession()
                                                                : Result<void>(Error{std::strerror(ENOSYS), ENOSYS});
            if (!ended) {
                AddLogLine(formatText(kActionErrorFormat, static_cast<unsigned>(ended.error().code)));
            }
            break;
        }
        case ActionRequest::None:
            break;
    }

    // A log-off ends this program with the session: the libraries and the single instance are
    // given up first. After a reboot or power-off request they stay, in case it is refused.
    CloseDown(true, action.request == ActionRequest::LogOff);
}

// ---------------------------------------------------------------------------------------------
// Traffic accounting (src/traffic)

namespace {

constexpr int kActionPowerOff = 2;  // MISCELLANEOUS/ACTION: what the low-traffic rule asks for

}  // namespace

DayStats::Hooks CMonitor::dayStatsHooks() {
    // The user count and the clock synchronisation join the hourly save with their subsystems.
    return DayStats::Hooks{.startGetUsers = {},
                           .addLogLine = [this](std::string_view line) { AddLogLine(line); },
                           .playSaveSound = [this] { PlayWaveFile(settings_.soundSaveStats); },
                           .startTimeSync = {}};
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
        actionKind_ = kActionPowerOff;
        PerformScheduledAction();
    }
}

void CMonitor::ResetTrafficStats() {
    // Only a dial-up connection has counters of its own to clear.
    if (osFamily_ != 1 || currentRasConn_.load() == 0) {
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

// ---------------------------------------------------------------------------------------------
// Link supervisor (src/link)

namespace {

// The connection's counters, the same text in both languages.
constexpr const char* kRasStatisticsCaption = "Quibnet - RAS statistics";
constexpr const char* kRasStatisticsFormat =
    "%u alignment errors\n%u bps\n%u buffer overrun errors\n%u%% input compression ratio\n%u%% output "
    "compression ratio\n%u sec. connected\n%u CRC errors\n%u received frames\n%u sent frames\n%u frames "
    "errors\n%u hardware buffer overrun\n%u timeouts";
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

void CMonitor::Disconnect(bool confirm) {
    if (!supervisor_ || currentRasConn_.load() == 0 || disconnecting_) {
        return;
    }
    if (confirm && !deps_.view.askYesNo(tr(str::kConfirmDisconnect, language_), false)) {
        return;
    }
    OnLinkDown();
    // The supervisor stops only at the start of a cycle or right before a dial, so it may take
    // up to a cycle (or a dial under way) to park; the hang-up comes after, then its own wait of
    // a few seconds. Meanwhile this thread goes on: the worker hands the end back to it.
    supervisor_->pause();
    disconnecting_ = true;
    reconnectPending_ = false;
    const LinkSupervisor& supervisor = *supervisor_;
    MainThread& mainThread = deps_.mainThread;
    disconnectWorker_ =
        std::jthread([&supervisor, &mainThread, alive = std::weak_ptr<const bool>(alive_), this](std::stop_token stop) {
            if (!supervisor.waitUntilParked(stop) || !supervisor.HangUpAndWait(stop)) {
                return;  // the engine is going
            }
            mainThread.post([alive, this] {
                if (alive.lock()) {
                    FinishDisconnect();
                }
            });
        });
}

void CMonitor::FinishDisconnect() {
    disconnecting_ = false;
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
    if (disconnecting_) {
        // Resuming now would let the supervisor dial while the hang-up is still under way.
        reconnectPending_ = true;
        return;
    }
    supervisor_->resume();
}

void CMonitor::ShowRasStatistics() {
    if (osFamily_ != 1 || deps_.dialer == nullptr) {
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
    deps_.view.showCaptionedMessage(
        kRasStatisticsCaption,
        formatText(kRasStatisticsFormat, counter(s.alignmentErrors), counter(s.bitsPerSecond),
                   counter(s.bufferOverrunErrors), counter(s.inputCompressionRatio), counter(s.outputCompressionRatio),
                   counter(s.connectDurationMs / static_cast<std::uint64_t>(kMsPerSecond)), counter(s.crcErrors),
                   counter(s.framesReceived), counter(s.framesSent), counter(s.framingErrors),
                   counter(s.hardwareOverrunErrors), counter(s.timeoutErrors)));
}

void CMonitor::LogRasProjection() {
    if (deps_.dialer == nullptr || currentRasConn_.load() == 0) {
        return;  // router/LAN mode: no connection of ours
    }
    const Result<Projection> projection = deps_.dialer->projection(currentRasConn_.load());
    if (!projection) {
        return;
    }
    // The name, the address itself when it has none, or "" for a text that is not an address.
    auto nameOf = [this](const std::string& address) {
        std::string name;
        if (deps_.hostNameLookup) {
            (void)ResolveHostName(address, name, deps_.hostNameLookup);
        } else {
            (void)ResolveHostName(address, name);
        }
        return name;
    };
    AddLogLine(formatText(kProjectionLineFormat, tr(str::kIspGivenAddress, language_).c_str(),
                          projection->localAddress.c_str()));
    AddLogLine(nameOf(projection->localAddress));
    AddLogLine(formatText(kProjectionLineFormat, tr(str::kRasServerAddress, language_).c_str(),
                          projection->serverAddress.c_str()));
    AddLogLine(nameOf(projection->serverAddress));
}

// ---------------------------------------------------------------------------------------------
// IP-change notifications (src/notify)

WaitForLinkFn CMonitor::waitForLink() const {
    // The supervisor outlives every notification worker (the destructor ends them first).
    const LinkSupervisor* supervisor = supervisor_.get();
    if (supervisor == nullptr) {
        return {};
    }
    return [supervisor](std::stop_token stop) { (void)supervisor->WaitForLink(stop); };
}

MailSettings CMonitor::mailSettings() const {
    return MailSettings{settings_.mailServer, settings_.mailFrom, settings_.mailFromName, settings_.mailTo};
}

bool CMonitor::askNoAnswer() {
    return deps_.view.askRetryCancel(std::string(kNoAnswerCaption), std::string(kNoAnswerQuestion));
}

void CMonitor::SendIpMail() {
    (void)ipMail_->SendIpMail(mailSettings(), previousAddress_, currentAddress_, language_, waitForLink());
}

void CMonitor::UpdateDynDns() {
    if (!dnsUpdater_) {
        return;
    }
    // The accounts are read from the file at each update, the passwords through the secret settings.
    dnsUpdater_->UpdateDynDns(DnsUpdateContext{deps_.paths.settingsIni, deps_.paths.checksIni, *secrets_,
                                               currentAddress_, language_, mailSettings(), waitForLink(),
                                               [this](std::string_view line) { AddLogLine(line); }});
}

void CMonitor::PublishIpPage() {
    if (!ipPage_) {
        return;
    }
    ipPage_->PublishIpPage(IpPageContext{deps_.clock,
                                         FtpSettings{settings_.ftpHost, settings_.ftpUser, settings_.ftpPassword,
                                                     settings_.ftpDir, settings_.ftpOwner, settings_.ftpFile},
                                         mailSettings(), deps_.paths.ipPageTemplate, deps_.paths.checksIni,
                                         previousAddress_, currentAddress_, language_, waitForLink()});
}

void CMonitor::RunUserUrls() {
    if (userUrls_) {
        userUrls_->RunUserUrls(deps_.paths.appDir, currentAddress_, language_, waitForLink());
    }
}

std::size_t CMonitor::notificationsRunning() const {
    return ipMail_->running() + (dnsUpdater_ ? dnsUpdater_->running() : 0) + (userUrls_ ? userUrls_->running() : 0) +
           (ipPage_ ? ipPage_->running() : 0);
}

}  // namespace quibnet
