#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "base/MonitorMessages.h"
#include "base/SecretSettings.h"
#include "platform/Clock.h"
#include "platform/Dialer.h"
#include "platform/Http.h"

namespace quibnet {

// Timing of the supervisor and of the routines other threads use to know the link.
inline constexpr std::int64_t kRasCyclePeriodMs = 1000;
inline constexpr std::int64_t kFailedDialWaitMs = 3000;
inline constexpr std::int64_t kRouterLanCyclePeriodMs = 60000;
inline constexpr std::int64_t kHangUpPollMs = 1000;
// How long a hung-up connection may stay before the hang-up counts as failed: a backend that
// never lets go (a deactivation NetworkManager queued but never carries out, a pppd that
// ignores its signal) must not hold a disconnection, or the redial after a drop, for good.
inline constexpr std::int64_t kHangUpLimitMs = 10000;
inline constexpr std::int64_t kHangUpSettleMs = 3000;  // after the hang-up, before a new dial
inline constexpr std::int64_t kWaitForLinkPollMs = 1000;
inline constexpr std::int64_t kWaitForLinkSettleMs = 5000;  // once connected, before the worker goes on line

// What an event line may hold of a my-ip answer that is not an address, and of the HTTP
// library's error text.
inline constexpr std::size_t kMyIpAnswerLogChars = 100;
inline constexpr std::size_t kHttpErrorLogChars = 259;

// The format of a refused dial, with the code and the dial-up layer's text for it.
inline constexpr const char* kDialErrorFormat = "Error %d: %s";
// A my-ip answer that is not an address, has a status other than 2xx and no text at all.
inline constexpr const char* kHttpStatusFormat = "HTTP %ld";

// What the supervisor is built from. Everything here outlives the supervisor.
struct LinkSupervisorDeps {
    // Null when the system has no dial-up layer that could be set up (the front end has said
    // why): router/LAN mode works as ever; in RAS mode nothing can be watched or dialled, so the
    // supervisor only waits for the end and WaitForLink never sees the link.
    Dialer* dialer;
    Http& http;
    MonitorMessages& messages;
    const Clock& clock;
    const SecretSettings& secrets;  // RAS PASSWORD, of the same settings file
    std::filesystem::path settingsIni;
    // The watched connection, 0 when there is none: one value for the whole process, written by
    // the supervisor and WaitForLink, read by the engine (disconnect, statistics, projection,
    // traffic sampler). Always read and written whole.
    std::atomic<ConnHandle>& currentRasConn;
};

// How a hang-up ended.
struct HangUpOutcome {
    enum class Kind {
        Gone,        // the handle is invalid (or was already): the connection is no more
        Refused,     // the dial-up layer refused the hang-up; detail holds its words
        StillThere,  // accepted, but the connection was still there after kHangUpLimitMs
        Stopped,     // a stop request ended the wait
    };
    Kind kind = Kind::Gone;
    std::string detail;

    bool failed() const { return kind == Kind::Refused || kind == Kind::StillThere; }
};

// The event line of a failed hang-up, in the language: the dial-up layer's own words when it
// refused, the time waited when the connection stayed. Empty for one that did not fail.
std::string hangUpFailureLine(const HangUpOutcome& outcome, int language);

// The link supervisor: a worker that runs for the whole program. In RAS mode it checks once a
// second that the selected entry is connected, reports a link that went down, hangs it up, waits
// until it is gone and dials it again; in router/LAN mode it reads the public address from the
// my-ip page once a minute. It reports only through MonitorMessages (each a blocking send) and
// reads RAS SELECTED, LOGIN and PASSWORD from the settings file itself.
//
// The mode is decided once, from the settings read when the thread starts.
//
// Pausing is cooperative: the thread looks at the pause request at the start of each cycle and
// right before each dial, so it never stops inside a call of the dial-up layer; pause() returns
// at once and waitUntilParked() waits until the thread has stopped at one of those points.
//
// Every wait goes through Clock::sleepFor with the stop token, and every member that waits
// returns false when stopped, so shutdown never hangs and tests run on a fake clock.
class LinkSupervisor {
public:
    enum class Mode { NotStarted, Ras, RouterLan };

    explicit LinkSupervisor(LinkSupervisorDeps deps);
    // Stops and joins the thread.
    ~LinkSupervisor();
    LinkSupervisor(const LinkSupervisor&) = delete;
    LinkSupervisor& operator=(const LinkSupervisor&) = delete;

    // StartLinkSupervisor: starts LinkSupervisorThread on a thread of its own. Once; later calls
    // do nothing.
    void start();
    bool started() const { return thread_.joinable(); }
    // Asks the thread to end and waits for it (used at shutdown).
    void stop();
    void requestStop() { thread_.request_stop(); }

    // LinkSupervisorThread on the calling thread, until stop is requested or the engine's loop
    // has ended. start() runs it on the supervisor's own thread.
    void LinkSupervisorThread(std::stop_token stop);

    Mode mode() const { return mode_.load(); }
    // The language of the lines the supervisor words itself (a failed hang-up), from each
    // settings load of the engine.
    void setLanguage(int language) { language_ = language; }

    // Pause (Disconnect) and resume (Reconnect). Any thread.
    void pause();
    void resume();
    bool paused() const;
    // True while the thread waits at a pause point. A supervisor that does not run in RAS mode
    // (not running, or in router/LAN mode) never dials, so it counts as parked too.
    bool parked() const;
    // Waits until parked(); false when stop came first.
    bool waitUntilParked(std::stop_token stop) const;

    // Shared routines, for any thread.
    //
    // The status of currentRasConn is the connected state.
    bool IsLinkConnected() const;
    // Hangs up currentRasConn unless its handle is invalid already, polls once a second until it
    // is, for kHangUpLimitMs at most, then waits kHangUpSettleMs more (also after a failure, so
    // a connection that cannot be released is not dialled again at once). The outcome says how
    // it ended; the caller reports a failure.
    HangUpOutcome HangUpAndWait(std::stop_token stop) const;
    // Returns at once in router/LAN mode (NETWORK ROUTERLAN not 0, or the supervisor working in
    // that mode for want of a dial-up entry); otherwise waits until the
    // selected connection is connected (setting currentRasConn to it), then kWaitForLinkSettleMs
    // more. False when stopped. Network workers call it before they go on line.
    bool WaitForLink(std::stop_token stop) const;

    std::atomic<ConnHandle>& currentRasConn() const { return deps_.currentRasConn; }

private:
    struct RasSettings {
        std::string selected, login, password;
        bool complete() const { return !selected.empty() && !login.empty() && !password.empty(); }
    };

    RasSettings readRasSettings() const;
    void runRas(std::stop_token stop, const std::string& selected);
    void waitWithoutDialer(std::stop_token stop);
    void runRouterLan(std::stop_token stop);
    // Step a of a cycle: waits while paused. False when stopped; wasParked tells whether it waited.
    bool parkWhilePaused(std::stop_token stop, bool& wasParked);
    // Sets currentRasConn to the last active connection of that entry; false when none matched.
    bool watchLastConnectionOf(const std::string& entry) const;
    void setMode(Mode mode);
    void setRunning(bool running);

    LinkSupervisorDeps deps_;
    std::atomic<Mode> mode_{Mode::NotStarted};
    std::atomic<bool> running_{false};
    std::atomic<int> language_{1};

    mutable std::mutex pauseMutex_;
    mutable std::condition_variable_any pauseChanged_;
    bool paused_ = false;
    bool parked_ = false;

    std::jthread thread_;  // last: it ends before the members it uses go
};

// The first line of a my-ip answer, blanks around it removed, when it is a dotted IPv4
// address; nullopt otherwise.
std::optional<std::string> publicAddressOf(std::string_view answer);

}  // namespace quibnet
