#pragma once

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fakes/FakeClock.h"
#include "platform/Udp.h"

namespace quibnet::test {

// Datagram sockets scripted by the test. A host is "resolved" to itself (address = the text
// given). Each datagram sent is recorded and handed to the answer function, whose datagram (if
// any) is what the next receive returns; the clock first moves by the answer's delay, as a real
// round trip would take it. Without an answer a receive sleeps its whole timeout on the fake
// clock and fails with ETIMEDOUT (ECANCELED when stopped). Thread-safe.
class FakeUdp final : public Udp {
public:
    struct Answer {
        Datagram datagram;
        std::int64_t delayMs = 0;
    };
    using Responder =
        std::function<std::optional<Answer>(std::span<const std::uint8_t> request, const UdpEndpoint& peer)>;

    explicit FakeUdp(FakeClock& clock) : clock_(clock) {}

    void setResponder(Responder responder) {
        std::lock_guard lock(mutex_);
        responder_ = std::move(responder);
    }
    void failOpen(Error error) {
        std::lock_guard lock(mutex_);
        openError_ = std::move(error);
    }
    void failSend(Error error) {
        std::lock_guard lock(mutex_);
        sendError_ = std::move(error);
    }

    // Every open, as "host:port".
    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::vector<std::vector<std::uint8_t>> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // The timeout of every receive, in milliseconds.
    std::vector<std::int64_t> receiveTimeouts() const {
        std::lock_guard lock(mutex_);
        return timeouts_;
    }

    Result<std::unique_ptr<UdpSocket>> open(const std::string& host, std::uint16_t port) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(host + ":" + std::to_string(port));
        if (openError_) {
            return *openError_;
        }
        return std::unique_ptr<UdpSocket>(std::make_unique<Socket>(*this, UdpEndpoint{host, port}));
    }

private:
    class Socket final : public UdpSocket {
    public:
        Socket(FakeUdp& owner, UdpEndpoint peer) : owner_(owner), peer_(std::move(peer)) {}
        const UdpEndpoint& peer() const override { return peer_; }

        Result<void> send(std::span<const std::uint8_t> bytes) override {
            Responder responder;
            {
                std::lock_guard lock(owner_.mutex_);
                owner_.sent_.emplace_back(bytes.begin(), bytes.end());
                if (owner_.sendError_) {
                    return *owner_.sendError_;
                }
                responder = owner_.responder_;
            }
            if (responder) {
                pending_ = responder(bytes, peer_);
            }
            return {};
        }

        Result<Datagram> receive(std::size_t maxBytes, std::int64_t timeoutMs, std::stop_token stop) override {
            {
                std::lock_guard lock(owner_.mutex_);
                owner_.timeouts_.push_back(timeoutMs);
            }
            if (pending_) {
                Answer answer = std::move(*pending_);
                pending_.reset();
                owner_.clock_.advance(answer.delayMs);
                if (answer.datagram.bytes.size() > maxBytes) {
                    answer.datagram.bytes.resize(maxBytes);
                }
                return std::move(answer.datagram);
            }
            if (!owner_.clock_.sleepFor(timeoutMs, stop)) {
                return Error{std::strerror(ECANCELED), ECANCELED};
            }
            return Error{std::strerror(ETIMEDOUT), ETIMEDOUT};
        }

    private:
        FakeUdp& owner_;
        UdpEndpoint peer_;
        std::optional<Answer> pending_;
    };

    FakeClock& clock_;
    mutable std::mutex mutex_;
    Responder responder_;
    std::optional<Error> openError_, sendError_;
    std::vector<std::string> opened_;
    std::vector<std::vector<std::uint8_t>> sent_;
    std::vector<std::int64_t> timeouts_;
};

}  // namespace quibnet::test
