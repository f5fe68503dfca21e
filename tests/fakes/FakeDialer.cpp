/*
 * Plays a dial-up layer from a script: the test stores outcomes, errors and connection states, and
 * the Dialer calls answer from them. Connections live in a map by handle; a dial or the test adds
 * them, and they leave when a status poll or the test makes their handle invalid. The Dialer
 * methods work out their answer under the mutex, release it, and then pass the call to record(),
 * which logs it, wakes waiting threads and runs the hook. A hook that changes the script therefore
 * affects later calls, not the answer already decided.
 */
#include "fakes/FakeDialer.h"

#include <algorithm>
#include <utility>

namespace quibnet::test {

namespace {

FakeDialer::Call callOf(const char* method, ConnHandle handle = 0) {
    FakeDialer::Call call;
    call.method = method;
    call.handle = handle;
    return call;
}

Error invalidHandle(ConnHandle handle) {
    return Error{"no connection with handle " + std::to_string(handle), FakeDialer::kInvalidHandleCode};
}

}  // namespace

// ---- scripting ----

void FakeDialer::setEntries(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    entries_ = std::move(names);
}

// An error hides the list set by setEntries without clearing it; passing nullopt brings the list
// back.
void FakeDialer::setEntriesError(std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    entriesError_ = std::move(error);
}

void FakeDialer::setActiveConnectionsError(std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    activeError_ = std::move(error);
}

ConnHandle FakeDialer::addConnection(const std::string& entry, ConnStatus status, const std::string& deviceType,
                                     const std::string& deviceName) {
    std::lock_guard lock(mutex_);
    return createLocked(entry, status, deviceType, deviceName);
}

// A new status drops what is left of a script. A connection already hung up keeps counting down to
// its removal, because status() looks at that first.
void FakeDialer::setStatus(ConnHandle handle, ConnStatus status) {
    std::lock_guard lock(mutex_);
    if (status == ConnStatus::InvalidHandle) {
        connections_.erase(handle);
        return;
    }
    if (Connection* c = findLocked(handle)) {
        c->steady = status;
        c->script.clear();
    }
}

// Replaces an earlier script. An empty list leaves the connection on its steady answer, and a
// handle that does not exist is ignored.
void FakeDialer::scriptStatuses(ConnHandle handle, std::vector<ConnStatus> polls) {
    std::lock_guard lock(mutex_);
    if (Connection* c = findLocked(handle)) {
        c->script.assign(polls.begin(), polls.end());
    }
}

void FakeDialer::setStatistics(ConnHandle handle, const LinkStatistics& statistics) {
    std::lock_guard lock(mutex_);
    if (Connection* c = findLocked(handle)) {
        c->statistics = statistics;
    }
}

// With nullopt the connection stays, but projection() answers an error for it.
void FakeDialer::setProjection(ConnHandle handle, std::optional<Projection> projection) {
    std::lock_guard lock(mutex_);
    if (Connection* c = findLocked(handle)) {
        c->projection = std::move(projection);
    }
}

void FakeDialer::queueDial(DialOutcome outcome) {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(outcome));
}

void FakeDialer::setDefaultDial(DialOutcome outcome) {
    std::lock_guard lock(mutex_);
    defaultDial_ = std::move(outcome);
}

// Replaces the default outcome only, so outcomes still in the queue are used first. The text
// becomes known to errorText() once a dial has failed with it.
void FakeDialer::refuseDials(int code, const std::string& text) {
    DialOutcome outcome;
    outcome.code = code;
    outcome.text = text;
    // Called without the lock, which setDefaultDial takes itself.
    setDefaultDial(std::move(outcome));
}

// The release is remembered: given before the dial blocks, it lets the next blocking dial straight
// through. One release serves one blocking dial, which resets the flag.
void FakeDialer::releaseDial() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

// Read when a hang-up is made, so a countdown already running keeps its own number. A negative
// count is taken as 0.
void FakeDialer::setHangUpPolls(int polls) {
    std::lock_guard lock(mutex_);
    hangUpPolls_ = std::max(0, polls);
}

void FakeDialer::setHangUpError(std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    hangUpError_ = std::move(error);
}

// A later failed dial with the same code and a text of its own overwrites this one.
void FakeDialer::setErrorText(int code, const std::string& text) {
    std::lock_guard lock(mutex_);
    errorTexts_[code] = text;
}

void FakeDialer::setCallHook(std::function<void(const Call&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

// ---- inspection ----

std::vector<FakeDialer::Call> FakeDialer::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<FakeDialer::Call> FakeDialer::calls(std::string_view method) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> matching;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(matching),
                 [&](const Call& c) { return c.method == method; });
    return matching;
}

std::size_t FakeDialer::count(std::string_view method) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.method == method; }));
}

// Also sets back what count() and waitForCalls() see, as both count the recorded calls.
void FakeDialer::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// Calls are recorded as they finish, so a dial that is still blocked does not count yet. When the
// limit passes, the condition is checked one last time and decides the result.
bool FakeDialer::waitForCalls(std::string_view method, std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(
                   std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.method == method; })) >= n;
    });
}

std::vector<ActiveConnection> FakeDialer::connections() const {
    std::lock_guard lock(mutex_);
    std::vector<ActiveConnection> list;
    for (const auto& [handle, c] : connections_) {
        list.push_back(c.info);
    }
    return list;
}

// A connection that was hung up still exists until a status poll finds its countdown at 0.
bool FakeDialer::exists(ConnHandle handle) const {
    std::lock_guard lock(mutex_);
    return connections_.count(handle) != 0;
}

// ---- Dialer ----

Result<std::vector<std::string>> FakeDialer::entries() {
    Result<std::vector<std::string>> result = std::vector<std::string>{};
    {
        std::lock_guard lock(mutex_);
        if (entriesError_) {
            result = *entriesError_;
        } else {
            result = entries_;
        }
    }
    record(callOf("entries"));
    return result;
}

// Lists connections whatever their status, including those hung up but not yet polled away: right
// after a hang-up, even with 0 polls set, the connection is still here.
Result<std::vector<ActiveConnection>> FakeDialer::activeConnections() {
    Result<std::vector<ActiveConnection>> result = std::vector<ActiveConnection>{};
    {
        std::lock_guard lock(mutex_);
        if (activeError_) {
            result = *activeError_;
        } else {
            std::vector<ActiveConnection> list;
            for (const auto& [handle, c] : connections_) {
                list.push_back(c.info);
            }
            result = std::move(list);
        }
    }
    record(callOf("activeConnections"));
    return result;
}

// Polling is what moves a connection on: a poll uses up one step of the hang-up countdown or of
// the script. The countdown comes before the script, and the script before the steady status. An
// unknown handle answers InvalidHandle.
ConnStatus FakeDialer::status(ConnHandle handle) {
    ConnStatus answer = ConnStatus::InvalidHandle;
    {
        std::lock_guard lock(mutex_);
        if (Connection* c = findLocked(handle)) {
            if (c->hungUp) {
                // With two polls set, the first and second answer NotConnected, and the third
                // removes the connection and answers InvalidHandle.
                if (c->pollsUntilGone > 0) {
                    --c->pollsUntilGone;
                    answer = ConnStatus::NotConnected;
                } else {
                    connections_.erase(handle);
                }
            } else if (!c->script.empty()) {
                answer = c->script.front();
                c->script.pop_front();
                if (c->script.empty()) {
                    // The last scripted answer becomes the steady one: after {NotConnected,
                    // Connected}, the third poll and those after it answer Connected.
                    c->steady = answer;
                }
                if (answer == ConnStatus::InvalidHandle) {
                    // A scripted InvalidHandle removes the connection along with the rest of its
                    // script, so c must not be used after this.
                    connections_.erase(handle);
                }
            } else {
                answer = c->steady;
            }
        }
    }
    Call call = callOf("status", handle);
    call.status = answer;
    record(std::move(call));
    return answer;
}

// Takes the next queued outcome or else the default, waits if that outcome blocks, then creates a
// connection on success or when the outcome leaves one behind. A connection made by a failed dial
// starts as NotConnected.
int FakeDialer::dial(const std::string& entry, const std::string& user, const std::string& password, ConnHandle& handle,
                     std::stop_token stop) {
    // Stays 0 when no connection is made; real handles start at 1.
    handle = 0;
    int code = 0;
    {
        std::unique_lock lock(mutex_);
        DialOutcome outcome = defaultDial_;
        // The outcome is taken before the wait, so a dial that is stopped has used it up and the
        // next dial gets the one after it.
        if (!queued_.empty()) {
            outcome = std::move(queued_.front());
            queued_.pop_front();
        }
        bool stopped = false;
        if (outcome.blocks) {
            // The wait gives up the lock, so the test can go on scripting meanwhile. It returns
            // whether the release was given, so a release that is already there wins over a stop
            // request.
            stopped = !changed_.wait(lock, stop, [&] { return released_; });
            released_ = false;
        }
        if (stopped) {
            code = kDialStoppedCode;
        } else {
            code = outcome.code;
            if (code != 0 && !outcome.text.empty()) {
                // Kept so that the caller can ask errorText() for the code after the dial has
                // returned.
                errorTexts_[code] = outcome.text;
            }
            if (code == 0 || outcome.leaveConnection) {
                handle = createLocked(entry, code == 0 ? ConnStatus::Connected : ConnStatus::NotConnected,
                                      outcome.deviceType, outcome.deviceName);
                // The lock has been held since createLocked added the handle, so at() finds it.
                Connection& c = connections_.at(handle);
                c.script.assign(outcome.firstPolls.begin(), outcome.firstPolls.end());
                c.projection = outcome.projection;
                c.statistics = outcome.statistics;
            }
        }
    }
    Call call = callOf("dial", handle);
    call.entry = entry;
    call.user = user;
    call.passwordGiven = !password.empty();
    call.code = code;
    record(std::move(call));
    return code;
}

// Marks the connection and leaves its removal to later status polls. A scripted error comes first,
// even for an unknown handle, and leaves the connection as it was.
Result<void> FakeDialer::hangUp(ConnHandle handle) {
    Result<void> result;
    {
        std::lock_guard lock(mutex_);
        Connection* c = findLocked(handle);
        if (hangUpError_) {
            result = *hangUpError_;
        } else if (c == nullptr) {
            result = invalidHandle(handle);
        } else if (!c->hungUp) {
            c->hungUp = true;
            c->pollsUntilGone = hangUpPolls_;
        }
    }
    record(callOf("hangUp", handle));
    return result;
}

// The code of a stopped dial has a fixed text that setErrorText cannot replace; a code without a
// text gives an empty string.
std::string FakeDialer::errorText(int code) {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (code == kDialStoppedCode) {
            text = kDialStoppedText;
        } else if (auto it = errorTexts_.find(code); it != errorTexts_.end()) {
            text = it->second;
        }
    }
    Call call = callOf("errorText");
    call.code = code;
    record(std::move(call));
    return text;
}

Result<Projection> FakeDialer::projection(ConnHandle handle) {
    Result<Projection> result = Projection{};
    {
        std::lock_guard lock(mutex_);
        Connection* c = findLocked(handle);
        if (c == nullptr) {
            result = invalidHandle(handle);
        } else if (!c->projection) {
            // Code 0 tells a connection without a projection from an unknown handle, which gives
            // kInvalidHandleCode.
            result = Error{"no IPv4 projection for this connection", 0};
        } else {
            result = *c->projection;
        }
    }
    record(callOf("projection", handle));
    return result;
}

Result<LinkStatistics> FakeDialer::statistics(ConnHandle handle) {
    Result<LinkStatistics> result = LinkStatistics{};
    {
        std::lock_guard lock(mutex_);
        if (Connection* c = findLocked(handle)) {
            result = c->statistics;
        } else {
            result = invalidHandle(handle);
        }
    }
    record(callOf("statistics", handle));
    return result;
}

Result<void> FakeDialer::clearStatistics(ConnHandle handle) {
    Result<void> result;
    {
        std::lock_guard lock(mutex_);
        if (Connection* c = findLocked(handle)) {
            // The counters start again from 0; the time connected and the line speed are not counters.
            LinkStatistics cleared;
            // These two are carried over into a fresh LinkStatistics, so the other fields fall
            // back to their defaults.
            cleared.connectDurationMs = c->statistics.connectDurationMs;
            cleared.bitsPerSecond = c->statistics.bitsPerSecond;
            c->statistics = cleared;
        } else {
            result = invalidHandle(handle);
        }
    }
    record(callOf("clearStatistics", handle));
    return result;
}

// ---- internals ----

ConnHandle FakeDialer::createLocked(const std::string& entry, ConnStatus status, const std::string& deviceType,
                                    const std::string& deviceName) {
    // Handles count up and are not reused, so one that has been removed stays invalid.
    const ConnHandle handle = nextHandle_++;
    Connection c;
    c.info = ActiveConnection{handle, entry, deviceType, deviceName};
    c.steady = status;
    connections_.emplace(handle, std::move(c));
    return handle;
}

// The caller must hold the lock, and use the pointer only while it does and until the entry is
// erased. Adding other connections does not move it, as map entries stay in place.
FakeDialer::Connection* FakeDialer::findLocked(ConnHandle handle) {
    auto it = connections_.find(handle);
    return it == connections_.end() ? nullptr : &it->second;
}

// Call it without the lock, which it takes itself.
void FakeDialer::record(Call call) {
    std::function<void(const Call&)> hook;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        hook = hook_;
    }
    // Wakes waitForCalls() and also blocked dials, which check their own condition and go back to
    // waiting.
    changed_.notify_all();
    if (hook) {
        hook(call);
    }
}

}  // namespace quibnet::test
