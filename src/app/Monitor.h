#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/MonitorSettings.h"
#include "app/MonitorView.h"
#include "app/TrayMenuModel.h"
#include "base/EventLog.h"
#include "base/MonitorMessages.h"
#include "base/SecretSettings.h"
#include "link/AddressTracker.h"
#include "link/LinkSupervisor.h"
#include "notify/DynDns.h"
#include "notify/IpMail.h"
#include "notify/IpPage.h"
#include "notify/NotifyCommon.h"
#include "notify/UserUrls.h"
#include "notify/WebServiceClient.h"
#include "platform/Clock.h"
#include "platform/ClockSetter.h"
#include "platform/Dialer.h"
#include "platform/Ftp.h"
#include "platform/Http.h"
#include "platform/InterfaceCounters.h"
#include "platform/MainThread.h"
#include "platform/NetInfo.h"
#include "platform/Paths.h"
#include "platform/RouteTable.h"
#include "platform/SessionManager.h"
#include "platform/SupportLibrary.h"
#include "platform/SystemInfo.h"
#include "platform/TimerHost.h"
#include "platform/Udp.h"
#include "traffic/DayStats.h"
#include "traffic/TrafficSampler.h"
#include "web/EzTracker.h"

namespace quibnet {

// What the engine is built from: every interface to the system, the view and the paths.
// The front end owns these and keeps them alive longer than the engine.
struct MonitorDeps {
    const Clock& clock;
    MainThread& mainThread;
    TimerHost& timers;
    MonitorView& view;
    SystemInfo& system;
    ProgramLauncher& launcher;
    AppPaths paths;
    std::shared_ptr<const SecretKey> secretKey;  // null: passwords read as empty

    // ---- Address tracking and scheduled actions (src/link) ----
    // Set by name after the braces above (`deps.netInfo = &netInfo;`), so each front end and test
    // gives only what it uses.
    // The local addresses the public one is chosen from; null: the list cannot be had, so a
    // dial-up check stops before changing anything, as when the system's query fails.
    const NetInfo* netInfo = nullptr;
    // Ends the login session for a scheduled log-off; null: that request fails.
    SessionManager* session = nullptr;
    // Loads the support library at start; empty: SupportLibrary::load (the program's folder,
    // then the system's library search).
    SupportLibraryLoader loadSupportLibrary{};
    // Runs on each recorded change of the public address, once CHECKS.INI holds the new record
    // and the four notifications (IP mail, dynamic DNS, IP page, user URLs) have been started.
    std::function<void(const std::string& previous, const std::string& current)> onAddressChanged{};

    // ---- Link supervisor (src/link) ----
    // Set by name like the members above. The supervisor runs when the HTTP client is given (the
    // shell's tests give neither); without the dial-up layer (none could be set up on this
    // system) only its router/LAN mode can work.
    Dialer* dialer = nullptr;
    Http* http = nullptr;
    // The reverse look-ups of the connection's two addresses; empty: the system's resolver.
    HostNameLookup hostNameLookup{};

    // ---- IP-change notifications (src/notify) ----
    // Set by name like the members above. The IP page is published when the FTP client is given;
    // the dynamic DNS updates and the user URL list need the HTTP client above.
    Ftp* ftp = nullptr;

    // ---- Traffic accounting (src/traffic) ----
    // Set by name like the members above. The counters of NETWORK/NICINDEX for the router/LAN
    // path; null: they read as 0 and nothing is counted (the dial-up path reads the dialer).
    InterfaceCounters* interfaceCounters = nullptr;
    // Where the default route goes: NICINDEX 0, or an index no interface has, counts the
    // interface of the IPv4 default route; null: NICINDEX is counted as it is.
    const RouteTable* routes = nullptr;

    // ---- Clock synchronisation (src/sntp) ----
    // Set by name like the members above. The synchronisation runs when both are given.
    Udp* udp = nullptr;
    ClockSetter* clockSetter = nullptr;
};

enum class SamplingPath { DialUp, RouterLan };

// The engine: all state and operations of the main window, with no window of its own.
// Every member function runs on the engine thread; workers reach it through messages().
class CMonitor : private MonitorMessages {
public:
    explicit CMonitor(MonitorDeps deps);
    ~CMonitor() override;
    CMonitor(const CMonitor&) = delete;
    CMonitor& operator=(const CMonitor&) = delete;

    // Start-up sequence, run once by the front end after its window exists.
    void InitMainWindow();

    // Settings.
    void LoadSettings();
    void ResetSchedules();
    void ApplyLanguage();
    // The start-up list of network adapters: description, then speed and MTU where known.
    void LogAdapters();

    // Event list and log.
    void AddLogLine(std::string_view text);
    const EventLog& eventLog() const { return *eventLog_; }

    // Link state and its handling.
    void SetLinkState(bool connected);
    // The link-up's steps; in RAS mode with the watched connection's projection and names,
    // read by the sender of the report (never on this thread: D-Bus and DNS may take seconds).
    void OnLinkUp(const std::optional<ProjectionReport>& projection = std::nullopt);
    void OnLinkDown();
    void OnLanMode();

    // Commands of the window and the tray.
    void OnTimer(int id);
    void OnCommand(int id);    // buttons and tray-menu commands
    void OnTrayDoubleClick();  // ShowMainWindow
    void ShowMainWindow();
    void ConfirmExit();
    void ToggleTopmost();
    void OnEscape();  // hides the window like Minimize
    void OnSystemCloseOrMinimize();
    void OnSecondInstance();  // a second start asked us to show the window

    // End of a run. Callers: the window's destruction (false, true), the session ending or a
    // stop signal (true, true), the scheduled action. Releases at most once.
    void CloseDown(bool systemStop, bool release);
    void OnSessionEnd();       // CloseDown(true, true), then the front end exits 0
    void OnWindowDestroyed();  // CloseDown(false, true)
    // The session manager asks what must be saved before the session ends, an end the user may
    // still cancel: the close-down's writes (the schedule keys, the hour's totals) are made now
    // and nothing else; the session's real end runs the close-down.
    void OnSessionCommit();

    // ---- Configuration (src/config) ----
    // The configuration sheet, or at the first run the wizard; when it ends with OK or Finish,
    // LoadSettings. Its pages write the file themselves (and Apply reloads through reloadConfig).
    void OpenConfiguration(bool wizard);

    void PlayWaveFile(const std::string& path);
    void RunLaunchProgram(const std::string& path);

    // What CloseDown releases, registered by the front end (the single-instance lock, later the
    // support library). Each hook runs once, at the first CloseDown with release, in the order added.
    void addReleaseHook(std::function<void()> hook);

    // ---- Address tracking and scheduled actions (src/link) ----
    // Finds the public address, shows it and, when it differs from the one recorded in
    // CHECKS.INI, records it and starts the notifications.
    void TrackIpAddress();
    // The handler of the stats timer (ids::kTimerStats), every 15 s whether or not the link is up.
    void OnStatsTimer();
    // Logs the action of actionKind, requests it from the system and closes down.
    void PerformScheduledAction();
    // The support library bound at start (functions empty when it was not found).
    const SupportFunctions& supportFunctions() const { return supportLibrary_.functions(); }

    // ---- Link supervisor (src/link) ----
    // Starts the supervisor's thread, once (the first tick of the start-up timer).
    void StartLinkSupervisor();
    // Hangs up the watched connection and keeps the supervisor parked until Reconnect; nothing
    // without a watched connection (router/LAN mode). The waits (the supervisor parked, the
    // connection gone) run on a worker while this thread goes on with its timers and messages;
    // the address check that ends the disconnection runs here when they are over.
    void Disconnect(bool confirm);
    // Lets the supervisor go on: its next cycle dials. During a disconnection, once it is over.
    void Reconnect();
    // The connection's counters in a box, or str::kNoRasInformation when there are none.
    void ShowRasStatistics();
    // The IPv4 projection of the watched connection in the event list, with the names of both
    // ends, as the link-up's sender read them.
    void LogRasProjection(const ProjectionReport& report);
    // The watched connection (0: none), shared with the supervisor and WaitForLink.
    ConnHandle currentRasConn() const { return currentRasConn_.load(); }
    // For the workers that call WaitForLink before they go on line; null without an HTTP client.
    const LinkSupervisor* linkSupervisor() const { return supervisor_.get(); }
    bool disconnecting() const { return disconnecting_; }
    // Workers of the engine's own (disconnections, the entry listing, the system's requests)
    // started and not yet ended.
    std::size_t backgroundWorkRunning() const { return linkWorkers_.running() + requestWorkers_.running(); }

    // ---- IP-change notifications (src/notify) ----
    // Started on every recorded change of the public address, in this order, and by the tray's
    // forced commands; each reads previousAddress and currentAddress and runs on workers of its
    // own. Each does nothing when its settings are incomplete (or its client was not given).
    void SendIpMail();
    void UpdateDynDns();
    void PublishIpPage();
    void RunUserUrls();
    // Notification workers started and not yet ended.
    std::size_t notificationsRunning() const;

    // ---- Traffic accounting (src/traffic) ----
    // One tick of the perfs timer (ids::kTimerPerfs) on each sampling path: the system line, the
    // connection line and the tooltip (dial-up), the download and upload lines with the gauges,
    // the curve window's rings and the low-traffic rule, which fires once per arming of OFFNETWORK.
    void SampleRasTraffic();
    void SampleLanTraffic();
    // ids::kButtonResetStats: with a watched connection, once confirmed, the maxima and the
    // baselines start again and the connection's counters are cleared; the hour totals stay.
    void ResetTrafficStats();
    // ids::kButtonTrafficWindow and ids::kCmdBandwidth: shows or hides the curve window.
    void ToggleTrafficWindow();
    // ids::kButtonStatistics and ids::kCmdStatistics: a new statistics dialog in the language of
    // now, reading the daily files of the app folder; the engine goes on meanwhile.
    void OpenStatistics();
    const TrafficFigures& trafficFigures() const { return sampler_.figures(); }
    // The interface index the router/LAN path counts (0: none).
    unsigned countedInterface() const { return trafficSettings().nicIndex; }
    const TrafficRings& trafficRings() const { return sampler_.rings(); }
    const Clock& clock() const { return deps_.clock; }
    // ---- Network tools (src/tools) ----
    // The engine thread, for the tool windows' workers.
    MainThread& mainThread() const { return deps_.mainThread; }

    // ---- Clock synchronisation (src/sntp) ----
    // With ATOMICTIME on, one exchange with SNTPServer on a worker of its own, which waits for
    // the link first; otherwise nothing. Called at each link-up, at the hourly save and by the
    // tray command.
    void StartTimeSync();
    // Synchronisation workers started and not yet ended.
    std::size_t timeSyncsRunning() const { return timeSyncWorkers_.running(); }
    // ---- Web helpers (src/web) ----
    // ids::kButtonEzSearch and ids::kCmdEzSearch: the EZSearch window over the app folder's
    // QUIBSRCH.TXT. ids::kButtonEzTrack and ids::kCmdEzTrack: the EZTrack window over its
    // QUIBTRAK.TXT, whose checks run on the engine's tracker (none without an HTTP client).
    void ShowEzSearch();
    void ShowEzTrack();
    // The page checks, which outlive the window that starts them; null without an HTTP client.
    EzTracker* ezTracker() { return ezTrack_.get(); }

    // ---- Version check and user counter (src/notify) ----
    // Each does nothing without MISCELLANEOUS/WEBSERVICE (or the HTTP client), and starts a
    // worker of its own, which waits for the link first. StartVersionCheck(true), the automatic
    // one, only with CHECKUPDATES on; StartVersionCheck(false) is asked for (WM_CHECKVERSION) and
    // says in a line when there is no web service. The counter's two only with CHECKUSERS on.
    void StartVersionCheck(bool automatic);
    void StartGetUsers();
    void StartAddUser();
    // ids::kButtonAbout, ids::kCmdAbout: the about box, modal, with the addresses of the settings.
    void OpenAboutBox();
    // The last count of registered users read from the web service (0 until one is read).
    std::uint32_t registeredUsers() const { return webService_ ? webService_->registeredUsers() : 0; }
    // Version check and counter workers started and not yet ended.
    std::size_t webServiceRequestsRunning() const { return webService_ ? webService_->running() : 0; }

    // The protocol for workers: each call is a blocking send to the engine thread.
    MonitorMessages& messages() { return *this; }

    // Observable state (the view paints from it; tests read it).
    int language() const { return language_; }
    // The system family whose features are all there: always this one on this platform.
    static constexpr int kOsFamily = 1;
    int osFamily() const { return kOsFamily; }
    bool connected() const { return connected_; }
    bool alwaysOnTop() const { return alwaysOnTop_; }
    bool routerLanMode() const { return routerLanMode_; }
    SamplingPath samplingPath() const { return samplingPath_; }
    const MonitorSettings& settings() const { return settings_; }
    // The tray menu as shown: the item-state rules with the commands not yet available forced off.
    const std::vector<TrayMenuItem>& trayMenu() const { return trayMenu_.shown(); }
    // The tray menu as the item-state rules alone leave it (ApplyLanguage and SetLinkState).
    const std::vector<TrayMenuItem>& trayMenuByRules() const { return trayMenu_.byRules(); }
    // A button's state as the rules left it (true for a button no rule touched yet).
    bool controlEnabledByRules(int controlId) const { return trayMenu_.controlEnabledByRules(controlId); }
    // Buttons and tray commands whose feature comes with a later subsystem: always disabled.
    static bool notYetAvailable(int controlOrCommand) { return TrayMenuModel::notYetAvailable(controlOrCommand); }
    int trayIconId() const { return trayIconId_; }
    bool trayMissing() const { return noTray_; }  // no notification area: the window never hides
    const std::string& currentAddress() const { return currentAddress_; }
    const std::string& previousAddress() const { return previousAddress_; }
    const std::string& lanAddressText() const { return lanAddressText_; }
    std::time_t decoDeadline() const { return decoDeadline_; }
    std::time_t actionDeadline() const { return actionDeadline_; }
    int actionKind() const { return actionKind_; }
    const AppPaths& paths() const { return deps_.paths; }
    std::string windowTitle() const;  // "Quibnet v0.99 build 2351"
    bool closedDown() const { return released_; }

private:
    // MonitorMessages: blocking sends through the main thread.
    bool logLine(std::string_view text) override;
    bool linkDown() override;
    bool linkUp(std::string_view lanText) override;
    bool lanMode() override;
    bool checkVersion() override;
    bool reloadConfig() override;

    void CopyAddressToClipboard();
    void PublishTrayMenu();
    void SetControlEnabled(int controlId, bool enabled);

    MonitorDeps deps_;
    std::unique_ptr<EventLog> eventLog_;
    std::unique_ptr<SecretSettings> secrets_;
    MonitorSettings settings_;
    TrayMenuModel trayMenu_;
    std::vector<std::function<void()>> releaseHooks_;

    int language_ = 1;
    bool routerLanMode_ = false;
    bool routerLanWithoutEntry_ = false;  // the supervisor works in router/LAN mode with ROUTERLAN 0
    SamplingPath samplingPath_ = SamplingPath::DialUp;
    bool connected_ = false;
    bool alwaysOnTop_ = false;
    bool trayAdded_ = false;
    bool noTray_ = false;
    int trayIconId_ = 0;
    bool released_ = false;
    bool lowTraffic_ = false;  // the low-traffic rule fired since OFFNETWORK was last loaded
    std::time_t decoDeadline_ = 0;
    std::time_t actionDeadline_ = 0;
    int actionKind_ = 0;
    std::string currentAddress_;
    std::string previousAddress_;
    std::string lanAddressText_;

    // ---- Address tracking and scheduled actions (src/link) ----
    void LoadSupportLibrary();
    // The end of PerformScheduledAction once the system has answered: the log-off's refusal, then
    // the close-down.
    void FinishScheduledAction(const std::optional<Error>& logOffRefusal);
    SupportLibrary supportLibrary_;
    // The requests of the scheduled actions (logind may take its time): joined before the support
    // library they call into is closed.
    WorkerSet requestWorkers_;

    // ---- Traffic accounting (src/traffic) ----
    // What a tick changed, shown in the order of a sample; the low-traffic rule's action last.
    void ShowTrafficTick(const TrafficTick& tick);
    // The last step of the stats timer: the scheduled disconnection, then the scheduled action.
    void RunDeadlines(std::time_t now);
    // What the hourly save asks of the engine: the event line and the save sound.
    DayStats::Hooks dayStatsHooks();
    // The sampler's settings from the snapshot, with the interface chosen below.
    TrafficSettings trafficSettings() const;
    // On the router/LAN path, chooses the interface to count (NICINDEX while an interface has it,
    // otherwise the default route's) and says which in the event list when that changes. True when
    // the index changed, so the sampler starts again from that interface's counters.
    bool FollowCountedInterface();
    struct CountedInterface {
        enum class Why { Configured, DefaultRoute, NoRoute };
        unsigned index = 0;
        std::string name;
        Why why = Why::NoRoute;
        friend bool operator==(const CountedInterface&, const CountedInterface&) = default;
    };
    std::optional<CountedInterface> counted_;
    // The SMB correction is looked up in the support library at each tick, so a library
    // released by the close-down is never called.
    TrafficSampler sampler_{
        TrafficSources{deps_.clock, deps_.dialer, deps_.interfaceCounters, netBiosStatsOf(supportLibrary_)}};
    DayStats dayStats_{deps_.clock, deps_.paths, dayStatsHooks()};

    // ---- Link supervisor (src/link) ----
    // A watched connection, a supervisor and no disconnection under way.
    bool CanDisconnect() const;
    // The reverse look-up of the connection's ends: the front end's, else the system's resolver.
    HostNameLookup hostNameLookup() const;
    // The names of the dial-up layer's entries into RAS ENTRY0, ENTRY1, ..., on a worker.
    void ListDialUpEntries();
    // At start, with a dial-up entry chosen: says in the event list when neither NetworkManager
    // nor pppd is there (asked on a worker: the bus may be slow to answer).
    void CheckDialUpService();
    // Why a link command does nothing: there is no dial-up layer.
    void LogNoDialUpService();
    // The end of a disconnection, on the engine thread: the hang-up's failure in the event list,
    // the state down, the address check, a Reconnect asked meanwhile.
    void FinishDisconnect(const HangUpOutcome& outcome);
    // Requested when the engine goes: the sends of workers are refused from then on.
    std::stop_source workersStop_;
    std::atomic<ConnHandle> currentRasConn_{0};
    std::unique_ptr<LinkSupervisor> supervisor_;  // null without an HTTP client
    // The projection of the connection last reported up, until it goes down: its own address
    // is the one TrackIpAddress looks at first.
    std::optional<ProjectionReport> watchedProjection_;
    // What the entry listings share: one writes at a time, and only the latest one writes.
    struct EntryListing {
        std::mutex mutex;
        std::atomic<unsigned> latest{0};
    };
    std::shared_ptr<EntryListing> entryListing_ = std::make_shared<EntryListing>();
    WorkerSet linkWorkers_;  // the waits of the disconnections, the entry listings
    bool disconnecting_ = false;
    bool reconnectPending_ = false;  // Reconnect asked while a disconnection was under way
    // Continuations posted by workers run only while the engine still exists.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);

    // ---- IP-change notifications (src/notify) ----
    // What the workers go on line with: WaitForLink of the supervisor (nothing to wait for without one).
    WaitForLinkFn waitForLink() const;
    MailSettings mailSettings() const;
    // The silent server's question through the view, on the engine thread: true for Retry.
    bool askNoAnswer();
    std::string previousForNotice() const;
    std::unique_ptr<IpMailSender> ipMail_;
    std::unique_ptr<DynDnsUpdater> dnsUpdater_;  // null without an HTTP client
    std::unique_ptr<UserUrlRunner> userUrls_;    // null without an HTTP client
    std::unique_ptr<IpPagePublisher> ipPage_;    // null without an FTP client

    // ---- Clock synchronisation (src/sntp) ----
    WorkerSet timeSyncWorkers_;

    // ---- Version check and user counter (src/notify) ----
    // The daily rule of the stats tick: with CHECKUSERS on, StartAddUser once per counter day
    // (the local date five minutes ago), recorded in CHECKS/LASTDAY.
    void RunDailyUserCounter(std::time_t now);
    // A job for the web service, or null (nothing to say) when WEBSERVICE is empty.
    std::unique_ptr<WebServiceJob> webServiceJob() const;
    // The download question of a version check, on the engine thread; the download on Yes.
    void OfferDownload(const std::string& question, const std::string& address);
    void OnAboutButton(const AboutButton& button);
    void OpenAddress(const std::string& address);
    // The counter day of the last increment started, also when CHECKS.INI could not take it: a
    // record that did not reach the file must not let every tick count the user again.
    std::string lastCounterDay_;
    std::unique_ptr<WebServiceClient> webService_;  // null without an HTTP client
    // ---- Web helpers (src/web) ----
    std::unique_ptr<EzTracker> ezTrack_;  // null without an HTTP client
};

}  // namespace quibnet
