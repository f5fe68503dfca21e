#include "link/LinkSupervisor.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "base/FormatText.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"

namespace quibnet {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool isSuccess(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace

std::optional<std::string> publicAddressOf(std::string_view answer) {
    const std::string line(trimmed(answer.substr(0, answer.find('\n'))));
    in_addr address{};
    // inet_pton reads up to a NUL: what follows one would be published with the address.
    if (line.empty() || line.find('\0') != std::string::npos || ::inet_pton(AF_INET, line.c_str(), &address) != 1) {
        return std::nullopt;
    }
    return line;
}

std::string hangUpFailureLine(const HangUpOutcome& outcome, int language) {
    switch (outcome.kind) {
        case HangUpOutcome::Kind::Refused:
            return trWith(str::kHangUpFailed, language, outcome.detail);
        case HangUpOutcome::Kind::StillThere:
            return trWith(
                str::kHangUpFailed, language,
                formatText(tr(str::kHangUpStillThere, language).c_str(), static_cast<unsigned>(kHangUpLimitMs / 1000)));
        case HangUpOutcome::Kind::Gone:
        case HangUpOutcome::Kind::Stopped:
            break;
    }
    return {};
}

LinkSupervisor::LinkSupervisor(LinkSupervisorDeps deps) : deps_(std::move(deps)) {}

LinkSupervisor::~LinkSupervisor() {
    stop();
}

void LinkSupervisor::start() {
    if (thread_.joinable()) {
        return;
    }
    // Running from now on, so a Disconnect that comes before the thread has read its settings
    // waits for it rather than finding nothing to park.
    setRunning(true);
    thread_ = std::jthread([this](std::stop_token stop) { LinkSupervisorThread(std::move(stop)); });
}

void LinkSupervisor::stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void LinkSupervisor::setRunning(bool running) {
    {
        std::lock_guard lock(pauseMutex_);
        running_ = running;
    }
    pauseChanged_.notify_all();
}

void LinkSupervisor::setMode(Mode mode) {
    {
        std::lock_guard lock(pauseMutex_);
        mode_ = mode;
    }
    pauseChanged_.notify_all();
}

LinkSupervisor::RasSettings LinkSupervisor::readRasSettings() const {
    RasSettings s;
    s.selected = keys::readText(deps_.settingsIni, keys::kRasSelected);
    s.login = keys::readText(deps_.settingsIni, keys::kRasLogin);
    s.password = deps_.secrets.ReadSecretSetting(keys::kRasPassword.section, keys::kRasPassword.name);
    return s;
}

void LinkSupervisor::LinkSupervisorThread(std::stop_token stop) {
    setRunning(true);
    const RasSettings settings = readRasSettings();
    if (settings.complete()) {
        setMode(Mode::Ras);
        if (deps_.dialer != nullptr) {
            runRas(stop, settings.selected);
        } else {
            waitWithoutDialer(stop);
        }
    } else {
        setMode(Mode::RouterLan);
        runRouterLan(stop);
    }
    setRunning(false);
}

// ---------------------------------------------------------------------------------------------
// RAS mode

void LinkSupervisor::waitWithoutDialer(std::stop_token stop) {
    std::unique_lock lock(pauseMutex_);
    parked_ = true;  // it never dials
    pauseChanged_.notify_all();
    (void)pauseChanged_.wait(lock, stop, [] { return false; });
    parked_ = false;
}

void LinkSupervisor::runRas(std::stop_token stop, const std::string& selected) {
    auto& messages = deps_.messages;
    Dialer& dialer = *deps_.dialer;
    bool haveConnection = false;
    bool firstCycle = true;
    for (;;) {
        bool wasParked = false;
        if (!parkWhilePaused(stop, wasParked)) {
            return;
        }
        if (wasParked) {
            // Resumed after a disconnection: a connection still up (its hang-up failed) is
            // reported again, as at the start, so the engine does not show it down.
            firstCycle = true;
        }
        // The name read at the start is the one watched; a changed SELECTED is dialled at the
        // next dial and watched from the next start.
        if (watchLastConnectionOf(selected)) {
            haveConnection = true;
        }

        bool dialNow = true;
        if (haveConnection) {
            haveConnection = IsLinkConnected();
            if (!haveConnection) {
                // There but not connected (dropped, still dialling): cleared away before a new dial.
                // One that cannot be released is reported and dialled anew all the same.
                if (!messages.linkDown()) {
                    return;
                }
                const HangUpOutcome hungUp = HangUpAndWait(stop);
                if (hungUp.kind == HangUpOutcome::Kind::Stopped) {
                    return;
                }
                if (hungUp.failed() && !messages.logLine(hangUpFailureLine(hungUp, language_.load()))) {
                    return;
                }
            } else {
                if (firstCycle && !messages.linkUp("")) {
                    return;
                }
                dialNow = false;
            }
        }

        if (dialNow) {
            if (!messages.linkDown()) {
                return;
            }
            deps_.currentRasConn = 0;
            const RasSettings fresh = readRasSettings();
            if (paused()) {
                continue;  // parks at the start of the cycle, before any dial
            }
            ConnHandle handle = 0;
            const int code = dialer.dial(fresh.selected, fresh.login, fresh.password, handle, stop);
            deps_.currentRasConn = handle;
            haveConnection = code == 0;
            if (stop.stop_requested()) {
                return;
            }
            if (haveConnection) {
                if (!messages.linkUp("")) {
                    return;
                }
            } else {
                const std::string text = dialer.errorText(code);
                if (!text.empty() && !messages.logLine(formatText(kDialErrorFormat, code, text.c_str()))) {
                    return;
                }
                // Some dial-up layers keep the failed attempt; handle 0 is no connection at all
                // (and must never reach a layer that would take it for "every process").
                if (const ConnHandle failed = deps_.currentRasConn.load(); failed != 0) {
                    (void)dialer.hangUp(failed);
                }
                if (!deps_.clock.sleepFor(kFailedDialWaitMs, stop) || !messages.linkDown()) {
                    return;
                }
            }
        }

        if (!deps_.clock.sleepFor(kRasCyclePeriodMs, stop)) {
            return;
        }
        firstCycle = false;
    }
}

bool LinkSupervisor::watchLastConnectionOf(const std::string& entry) const {
    if (deps_.dialer == nullptr) {
        return false;
    }
    const Result<std::vector<ActiveConnection>> connections = deps_.dialer->activeConnections();
    if (!connections) {
        return false;  // a failed enumeration finds nothing this time
    }
    bool matched = false;
    for (const ActiveConnection& connection : *connections) {
        if (connection.entryName == entry) {  // exact: case counts
            deps_.currentRasConn = connection.handle;
            matched = true;
        }
    }
    return matched;
}

bool LinkSupervisor::IsLinkConnected() const {
    return deps_.dialer != nullptr && deps_.dialer->status(deps_.currentRasConn.load()) == ConnStatus::Connected;
}

HangUpOutcome LinkSupervisor::HangUpAndWait(std::stop_token stop) const {
    HangUpOutcome outcome;
    Dialer* dialer = deps_.dialer;
    const ConnHandle handle = deps_.currentRasConn.load();
    if (dialer != nullptr && dialer->status(handle) != ConnStatus::InvalidHandle) {
        if (const Result<void> hungUp = dialer->hangUp(handle); !hungUp) {
            // Refused (polkit for NetworkManager, a pppd of another user): polling would wait
            // for a handle that never goes.
            outcome = HangUpOutcome{HangUpOutcome::Kind::Refused, hungUp.error().text};
        } else {
            const std::int64_t start = deps_.clock.monotonicMs();
            for (;;) {
                if (!deps_.clock.sleepFor(kHangUpPollMs, stop)) {
                    return HangUpOutcome{HangUpOutcome::Kind::Stopped, {}};
                }
                if (dialer->status(handle) == ConnStatus::InvalidHandle) {
                    break;
                }
                if (deps_.clock.monotonicMs() - start >= kHangUpLimitMs) {
                    outcome = HangUpOutcome{HangUpOutcome::Kind::StillThere, {}};
                    break;
                }
            }
        }
    }
    if (!deps_.clock.sleepFor(kHangUpSettleMs, stop)) {
        return HangUpOutcome{HangUpOutcome::Kind::Stopped, {}};
    }
    return outcome;
}

bool LinkSupervisor::WaitForLink(std::stop_token stop) const {
    // In router/LAN mode there is no link of ours to wait for, also when the mode comes from a
    // missing dial-up entry rather than from ROUTERLAN.
    if (mode_.load() == Mode::RouterLan || keys::readNumber(deps_.settingsIni, keys::kNetworkRouterLan) != 0) {
        return true;
    }
    bool connected = false;
    do {
        const std::string selected = keys::readText(deps_.settingsIni, keys::kRasSelected);
        connected = watchLastConnectionOf(selected) && IsLinkConnected();
        if (!deps_.clock.sleepFor(kWaitForLinkPollMs, stop)) {
            return false;
        }
    } while (!connected);
    return deps_.clock.sleepFor(kWaitForLinkSettleMs, stop);
}

// ---------------------------------------------------------------------------------------------
// Pause and resume

bool LinkSupervisor::parkWhilePaused(std::stop_token stop, bool& wasParked) {
    std::unique_lock lock(pauseMutex_);
    wasParked = paused_;
    if (!paused_) {
        return !stop.stop_requested();
    }
    parked_ = true;
    pauseChanged_.notify_all();
    const bool resumed = pauseChanged_.wait(lock, stop, [this] { return !paused_; });
    parked_ = false;
    return resumed;
}

void LinkSupervisor::pause() {
    std::lock_guard lock(pauseMutex_);
    paused_ = true;
}

void LinkSupervisor::resume() {
    {
        std::lock_guard lock(pauseMutex_);
        paused_ = false;
    }
    pauseChanged_.notify_all();
}

bool LinkSupervisor::paused() const {
    std::lock_guard lock(pauseMutex_);
    return paused_;
}

bool LinkSupervisor::parked() const {
    std::lock_guard lock(pauseMutex_);
    return parked_ || !running_ || mode_ == Mode::RouterLan;
}

bool LinkSupervisor::waitUntilParked(std::stop_token stop) const {
    std::unique_lock lock(pauseMutex_);
    return pauseChanged_.wait(lock, stop, [this] { return parked_ || !running_ || mode_ == Mode::RouterLan; });
}

// ---------------------------------------------------------------------------------------------
// Router/LAN mode

void LinkSupervisor::runRouterLan(std::stop_token stop) {
    auto& messages = deps_.messages;
    if (!messages.lanMode()) {
        return;
    }
    for (;;) {
        HttpRequest request;
        request.url = keys::readText(deps_.settingsIni, keys::kNetworkMyIpUrl);
        const Result<HttpResponse> answer = deps_.http.get(request, stop);
        if (stop.stop_requested()) {
            return;
        }
        bool delivered = true;
        if (!answer) {
            delivered = messages.logLine(cutToChars(answer.error().text, kHttpErrorLogChars));
        } else if (const auto address = isSuccess(answer->status) ? publicAddressOf(answer->body) : std::nullopt) {
            delivered = messages.linkUp(*address);
        } else {
            // An error page or any other text is never taken for the address the notifications
            // publish: it is shown, and the address of the last good answer stays in force.
            std::string text = cutToChars(answer->body, kMyIpAnswerLogChars);
            if (text.empty() && !isSuccess(answer->status)) {
                text = formatText(kHttpStatusFormat, answer->status);
            }
            delivered = messages.logLine(text);
        }
        if (!delivered || !deps_.clock.sleepFor(kRouterLanCyclePeriodMs, stop)) {
            return;
        }
    }
}

}  // namespace quibnet
