#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dialer.h"

namespace quibnet::test {

// A dial-up layer scripted by the test: saved entries, connections that come up, drop or exist
// without being connected, dials that succeed or refuse the password with a given code and text,
// hang-ups that take a given number of status polls to make the handle invalid, statistics and
// projections. Every call is recorded with its arguments; of a password only whether one was
// given is kept, never its value.
//
// Thread-safe: the link supervisor calls it from its worker while the test scripts and inspects.
// Hooks run outside the fake's lock, so they may call the fake again.
class FakeDialer final : public Dialer {
public:
    // What a stopped blocking dial returns, and its text.
    static constexpr int kDialStoppedCode = 7001;
    static constexpr std::string_view kDialStoppedText = "The dial was stopped";
    // The error code of a hang-up, statistics or projection asked of a handle that does not exist.
    static constexpr int kInvalidHandleCode = 6;

    // One call made by the code under test.
    struct Call {
        std::string method;          // the Dialer member: "entries", "activeConnections", "status", "dial", ...
        ConnHandle handle = 0;       // the handle asked about; for dial, the handle it gave back
        std::string entry;           // dial
        std::string user;            // dial
        bool passwordGiven = false;  // dial: a non-empty password came with it
        int code = 0;                // dial: the code returned; errorText: the code asked
        ConnStatus status = ConnStatus::InvalidHandle;  // status: the answer given
    };

    // What one dial does.
    struct DialOutcome {
        int code = 0;      // 0: the connection comes up
        std::string text;  // errorText(code) answers this (when not empty)
        std::string deviceType = "pppoe";
        std::string deviceName = "ppp0";
        // Success: what the new connection answers to its first status polls before it settles
        // on Connected (e.g. {NotConnected} for a link still coming up at the first poll).
        std::vector<ConnStatus> firstPolls;
        // Failure: the failed connection stays, not connected, and its handle is given back, so the
        // caller has to hang it up (as the dial-up layer of some systems does).
        bool leaveConnection = false;
        // The dial waits until releaseDial() or the stop request; a stop makes it return
        // kDialStoppedCode whatever the outcome says.
        bool blocks = false;
        std::optional<Projection> projection;
        LinkStatistics statistics;
    };

    // ---- scripting ----
    void setEntries(std::vector<std::string> names);
    void setEntriesError(std::optional<Error> error);
    void setActiveConnectionsError(std::optional<Error> error);

    // A connection that exists already (status NotConnected: there but not connected).
    ConnHandle addConnection(const std::string& entry, ConnStatus status = ConnStatus::Connected,
                             const std::string& deviceType = "pppoe", const std::string& deviceName = "ppp0");
    // Connected, NotConnected (dropped: still enumerated) or InvalidHandle (gone from the list).
    void setStatus(ConnHandle handle, ConnStatus status);
    // The next status polls of the connection answer these in order; then it keeps the last one.
    void scriptStatuses(ConnHandle handle, std::vector<ConnStatus> polls);
    void setStatistics(ConnHandle handle, const LinkStatistics& statistics);
    void setProjection(ConnHandle handle, std::optional<Projection> projection);

    // The outcomes of the next dials, in order; when none is queued the default one applies
    // (a success unless refuseDials or setDefaultDial said otherwise).
    void queueDial(DialOutcome outcome);
    void setDefaultDial(DialOutcome outcome);
    // Every dial from now on refuses the password with this code and text.
    void refuseDials(int code, const std::string& text);
    // Lets a blocking dial go on with its outcome.
    void releaseDial();

    // After a hang-up the connection answers NotConnected to this many status polls, then its
    // handle is invalid and it leaves the enumeration. 0 (the default): invalid at the next poll.
    void setHangUpPolls(int polls);
    void setHangUpError(std::optional<Error> error);
    void setErrorText(int code, const std::string& text);

    // Called after each call has been recorded, outside the lock.
    void setCallHook(std::function<void(const Call&)> hook);

    // ---- inspection ----
    std::vector<Call> calls() const;
    std::vector<Call> calls(std::string_view method) const;
    std::size_t count(std::string_view method) const;
    void clearCalls();
    // Waits (real time, bounded) until `method` has been called at least n times in all; for
    // tests that drive a worker thread. False when the limit went by first.
    bool waitForCalls(std::string_view method, std::size_t n,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // The connections as the enumeration would give them now.
    std::vector<ActiveConnection> connections() const;
    bool exists(ConnHandle handle) const;

    // ---- Dialer ----
    Result<std::vector<std::string>> entries() override;
    Result<std::vector<ActiveConnection>> activeConnections() override;
    ConnStatus status(ConnHandle handle) override;
    int dial(const std::string& entry, const std::string& user, const std::string& password, ConnHandle& handle,
             std::stop_token stop) override;
    Result<void> hangUp(ConnHandle handle) override;
    std::string errorText(int code) override;
    Result<Projection> projection(ConnHandle handle) override;
    Result<LinkStatistics> statistics(ConnHandle handle) override;
    Result<void> clearStatistics(ConnHandle handle) override;

private:
    struct Connection {
        ActiveConnection info;
        ConnStatus steady = ConnStatus::Connected;  // what polls answer once the script is used up
        std::deque<ConnStatus> script;
        bool hungUp = false;
        int pollsUntilGone = 0;
        std::optional<Projection> projection;
        LinkStatistics statistics;
    };

    ConnHandle createLocked(const std::string& entry, ConnStatus status, const std::string& deviceType,
                            const std::string& deviceName);
    Connection* findLocked(ConnHandle handle);
    void record(Call call);

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::vector<std::string> entries_;
    std::optional<Error> entriesError_;
    std::optional<Error> activeError_;
    std::map<ConnHandle, Connection> connections_;  // ordered by handle: the enumeration order
    ConnHandle nextHandle_ = 1;
    std::deque<DialOutcome> queued_;
    DialOutcome defaultDial_;
    bool released_ = false;
    int hangUpPolls_ = 0;
    std::optional<Error> hangUpError_;
    std::map<int, std::string> errorTexts_;
    std::vector<Call> calls_;
    std::function<void(const Call&)> hook_;
};

}  // namespace quibnet::test
