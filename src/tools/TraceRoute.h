#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Icmp.h"
#include "platform/NameResolver.h"

namespace quibnet {

// What one probe brought back: error code 0 when some answer came (a router's "time exceeded"
// counts as the answer of that router), the answering address and the round trip.
struct ProbeResult {
    std::uint32_t errorCode = 0;
    IpAddress address;
    std::uint32_t roundTripMs = 0;
};

// One hop of the route: error code 0 when every probe of the hop was answered, the address of
// the last answer, and the minimum, average and maximum round trips (all 0 for an error hop).
struct HopRecord {
    std::uint32_t errorCode = 0;
    IpAddress address;
    std::uint32_t minimumMs = 0;
    std::uint32_t averageMs = 0;
    std::uint32_t maximumMs = 0;
};

// The route to a host found with ICMP echoes of rising time to live, reported through the two
// callbacks in hop order. By default the probes of all hops go out without waiting for the
// answers of the earlier ones: kProbeIntervalMs apart while some are on their way, so that no
// router's ICMP rate limit is tripped, at once when every earlier one has been answered; and no
// probe beyond the hop where the destination answered. A trace whose hops all answer takes about
// one round trip plus the pacing, one whose far hops stay silent one probe timeout.
// Order::OneAtATime sends each probe after the answer of the one before.
class CTraceRoute {
public:
    enum class Order { Parallel, OneAtATime };
    static constexpr int kProbeIntervalMs = 2;
    static constexpr int kProbeDataSize = 32;

    CTraceRoute(IcmpSockets& sockets, const NameResolver& resolver, const Clock& clock, std::stop_token stop = {});
    virtual ~CTraceRoute() = default;
    CTraceRoute(const CTraceRoute&) = delete;
    CTraceRoute& operator=(const CTraceRoute&) = delete;

    // Traces the route to host, at most maxHops (1 to 255) hops, probesPerHop probes each
    // waiting up to timeoutMs; appends one record per hop reported. True when the trace ran to
    // its end (the destination reached or the last hop done); false with lastError() set
    // otherwise (icmpstatus codes; kCancelled when a callback or the stop token ended it).
    bool trace(const std::string& host, std::vector<HopRecord>& hops, int maxHops, int timeoutMs, int probesPerHop);
    // One probe on its own: false only when no ICMP socket could be opened (lastError() says why).
    bool probe(const IpAddress& address, ProbeResult& result, int timeToLive, int timeoutMs, int dataSize);

    int lastError() const { return lastError_; }
    void setOrder(Order order) { order_ = order; }
    // The destination as the last trace resolved it.
    const IpAddress& destination() const { return destination_; }

protected:
    // The probe number counts from 1 within the hop. False ends the trace.
    virtual bool onProbe(int probe, const ProbeResult& result);
    // The time to live of the hop, 1 to 255. False ends the trace.
    virtual bool onHop(int timeToLive, const HopRecord& hop);

private:
    struct Slot;
    bool openSocket(IpAddress::Family family);
    bool traceOneAtATime(std::vector<HopRecord>& hops, int maxHops, int timeoutMs, int probesPerHop);
    bool traceParallel(std::vector<HopRecord>& hops, int maxHops, int timeoutMs, int probesPerHop);
    // Reports hop t from its probes; false when a callback asked to stop. Sets reached.
    bool reportHop(int timeToLive, const std::vector<ProbeResult>& probes, int probesAsked,
                   std::vector<HopRecord>& hops, bool& reached);
    bool cancel();

    IcmpSockets& sockets_;
    const NameResolver& resolver_;
    const Clock& clock_;
    std::stop_token stop_;
    std::unique_ptr<IcmpSocket> socket_;
    IpAddress destination_;
    Order order_ = Order::Parallel;
    int lastError_ = 0;
    std::uint16_t sequence_ = 0;
};

// The hop line of the trace window: "  3 - 1 ms - 2 ms - 4 ms - router.example [192.0.2.1]",
// without a name "  3 - 1 ms - 2 ms - 4 ms - 192.0.2.1", and for an error hop
// "  3 - * - * - * - Error:11010 (request timed out)".
std::string hopLine(int timeToLive, const HopRecord& hop, const std::optional<std::string>& name, int language);
inline constexpr const char* kTraceCompleteLine = "Trace complete.";
inline constexpr int kTraceMaxHops = 30;
inline constexpr int kTraceTimeoutMs = 30000;
inline constexpr int kTraceProbesPerHop = 3;

// The trace worker: the hop lines, then "Trace complete." or the error line, each handed to
// `line`. Unlike the ping worker it runs to its end when `line` refuses a line; only stop ends it.
void runTrace(const std::string& host, IcmpSockets& sockets, const NameResolver& resolver, const Clock& clock,
              int language, const std::function<bool(const std::string&)>& line, std::stop_token stop,
              CTraceRoute::Order order = CTraceRoute::Order::Parallel);

}  // namespace quibnet
