#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/FakeClock.h"
#include "platform/Icmp.h"
#include "platform/NameResolver.h"
#include "platform/TcpTable.h"

namespace quibnet::test {

// A resolver of fixed names: forward entries (name -> addresses) and reverse ones. Counts the
// reverse look-ups; `onReverse` runs at each (a test holds a look-up there).
class FakeNameResolver final : public NameResolver {
public:
    std::map<std::string, std::vector<IpAddress>> names;
    std::map<IpAddress, std::string> reverseNames;
    std::function<void(const IpAddress&)> onReverse;

    Result<std::vector<IpAddress>> resolve(const std::string& host) const override {
        if (const auto numeric = IpAddress::parse(host)) {
            return std::vector<IpAddress>{*numeric};
        }
        const auto it = names.find(host);
        if (it == names.end() || it->second.empty()) {
            return Error{"Name or service not known", -2};
        }
        return it->second;
    }
    std::optional<std::string> reverse(const IpAddress& address) const override {
        {
            const std::lock_guard lock(mutex_);
            ++reverseCalls_;
        }
        if (onReverse) {
            onReverse(address);
        }
        const auto it = reverseNames.find(address);
        return it == reverseNames.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    int reverseCalls() const {
        const std::lock_guard lock(mutex_);
        return reverseCalls_;
    }

private:
    mutable std::mutex mutex_;
    mutable int reverseCalls_ = 0;
};

// A TCP table handed out as set.
class FakeTcpTable final : public TcpTableReader {
public:
    std::vector<TcpRow> rows;
    std::optional<Error> failure;
    Result<std::vector<TcpRow>> read() const override {
        if (failure) {
            return *failure;
        }
        return rows;
    }
};

// A scripted network for ICMP echoes on the fake clock. `route` says what answers a request
// (to, time to live): nothing (the probe is lost) or an answer after some milliseconds; the
// sequence number is filled in by the socket. receive() moves the clock to the next answer due
// within its timeout, or by the whole timeout when none is.
class FakeIcmpNetwork final : public IcmpSockets {
public:
    struct Reply {
        std::int64_t afterMs = 0;
        IcmpAnswer answer;  // sequence and, for an echo reply, data filled in by the socket
    };
    using Route = std::function<std::optional<Reply>(const IpAddress& to, int timeToLive)>;

    struct Sent {
        IpAddress to;
        int timeToLive = 0;
        std::uint16_t sequence = 0;
        std::size_t dataSize = 0;
        std::int64_t atMs = 0;
    };

    explicit FakeIcmpNetwork(FakeClock& clock) : clock_(clock) {}

    Route route;
    std::optional<Error> openFailure;                   // what open() fails with, when set
    std::optional<Error> sendFailure;                   // what every send fails with, when set
    std::function<std::string(std::string)> alterData;  // changes the data an echo reply carries

    Result<std::unique_ptr<IcmpSocket>> open(IpAddress::Family) override {
        if (openFailure) {
            return *openFailure;
        }
        ++opens_;
        return std::unique_ptr<IcmpSocket>(std::make_unique<Socket>(*this));
    }

    std::vector<Sent> sent() const {
        const std::lock_guard lock(mutex_);
        return sent_;
    }
    int opens() const { return opens_; }

private:
    class Socket final : public IcmpSocket {
    public:
        explicit Socket(FakeIcmpNetwork& net) : net_(net) {}
        Kind kind() const override { return Kind::Datagram; }
        Result<void> send(const IpAddress& to, int timeToLive, std::uint16_t sequence, std::string_view data) override {
            if (net_.sendFailure) {
                return *net_.sendFailure;
            }
            const std::int64_t now = net_.clock_.monotonicMs();
            {
                const std::lock_guard lock(net_.mutex_);
                net_.sent_.push_back(Sent{to, timeToLive, sequence, data.size(), now});
            }
            if (!net_.route) {
                return {};
            }
            if (std::optional<Reply> reply = net_.route(to, timeToLive)) {
                reply->answer.sequence = sequence;
                if (reply->answer.kind == IcmpAnswer::Kind::EchoReply) {
                    reply->answer.data = net_.alterData ? net_.alterData(std::string(data)) : std::string(data);
                }
                pending_.push_back({now + reply->afterMs, reply->answer});
            }
            return {};
        }
        Result<std::optional<IcmpAnswer>> receive(std::int64_t timeoutMs, std::stop_token stop) override {
            if (stop.stop_requested()) {
                return std::optional<IcmpAnswer>();
            }
            const std::int64_t now = net_.clock_.monotonicMs();
            auto next = std::min_element(pending_.begin(), pending_.end(),
                                         [](const auto& a, const auto& b) { return a.first < b.first; });
            if (next == pending_.end() || next->first > now + timeoutMs) {
                net_.clock_.advance(timeoutMs);
                return std::optional<IcmpAnswer>();
            }
            if (next->first > now) {
                net_.clock_.advance(next->first - now);
            }
            IcmpAnswer answer = next->second;
            pending_.erase(next);
            return std::optional<IcmpAnswer>(std::move(answer));
        }

    private:
        FakeIcmpNetwork& net_;
        std::vector<std::pair<std::int64_t, IcmpAnswer>> pending_;
    };

    FakeClock& clock_;
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    int opens_ = 0;
};

}  // namespace quibnet::test
