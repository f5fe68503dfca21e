/*
 * Sends ICMP echoes with rising time to live and turns the answers into one record per hop.
 * trace() resolves the host, opens a fresh socket and hands over to one of two senders; both
 * gather the probe results of a hop and pass them to reportHop, which works out the figures, calls
 * the callbacks and tells whether the destination was reached. The socket, destination_ and the
 * sequence counter are shared by trace() and probe() without a lock, so one object serves one call
 * at a time. runTrace builds on this: LineTrace queues each hop to a LineWriter, whose thread
 * makes the text and hands it on, the closing line last.
 */
#include "tools/TraceRoute.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "base/FormatText.h"
#include "tools/IcmpEcho.h"

namespace quibnet {
namespace {

constexpr char kEchoByte = 0x45;
constexpr const char* kErrorHopFormat = "  %d - * - * - * - %s";
constexpr const char* kNamedHopFormat = "  %d - %u ms - %u ms - %u ms - %s [%s]";
constexpr const char* kHopFormat = "  %d - %u ms - %u ms - %u ms - %s";

// What one probe of a parallel trace has seen.
struct ProbeSlot {
    std::int64_t sentAt = -1;  // -1: not sent yet
    // Set once, by an answer, a timeout or a failed send; later answers to the same probe are then
    // ignored, so the result stays as it was decided.
    bool done = false;
    ProbeResult result;
};

}  // namespace

CTraceRoute::CTraceRoute(IcmpSockets& sockets, const NameResolver& resolver, const Clock& clock, std::stop_token stop)
    : sockets_(sockets), resolver_(resolver), clock_(clock), stop_(std::move(stop)) {}

bool CTraceRoute::onProbe(int, const ProbeResult&) {
    return true;
}

bool CTraceRoute::onHop(int, const HopRecord&) {
    return true;
}

// Returns false so that a caller can record the cancellation and leave in one statement.
bool CTraceRoute::cancel() {
    lastError_ = icmpstatus::kCancelled;
    return false;
}

bool CTraceRoute::openSocket(IpAddress::Family family) {
    // An open socket is kept whatever its family, so a caller that changes family has to reset it
    // first, as trace() and probe() do.
    if (socket_) {
        return true;
    }
    Result<std::unique_ptr<IcmpSocket>> opened = sockets_.open(family);
    if (!opened) {
        // The opener's own not-permitted code is translated directly; any other code is taken as
        // an errno value.
        lastError_ = opened.error().code == IcmpSockets::kNotPermitted ? icmpstatus::kNotPermitted
                                                                       : statusOfErrno(opened.error().code);
        return false;
    }
    socket_ = std::move(*opened);
    return true;
}

bool CTraceRoute::trace(const std::string& host, std::vector<HopRecord>& hops, int maxHops, int timeoutMs,
                        int probesPerHop) {
    lastError_ = 0;
    socket_.reset();
    maxHops = std::clamp(maxHops, 1, 255);
    probesPerHop = std::max(probesPerHop, 1);
    Result<IpAddress> destination = resolveHost(resolver_, host);
    if (!destination) {
        // The lookup's code is stored as it stands, without the errno translation that socket
        // errors go through.
        lastError_ = destination.error().code;
        return false;
    }
    destination_ = *destination;
    if (!openSocket(destination_.family)) {
        return false;
    }
    return order_ == Order::Parallel ? traceParallel(hops, maxHops, timeoutMs, probesPerHop)
                                     : traceOneAtATime(hops, maxHops, timeoutMs, probesPerHop);
}

bool CTraceRoute::reportHop(int timeToLive, const std::vector<ProbeResult>& probes, int probesAsked,
                            std::vector<HopRecord>& hops, bool& reached) {
    // The figures cover the probes up to the first failed one. onProbe is not called for the
    // failed probe, and a record that onHop refuses is not added to hops.
    HopRecord hop;
    // Starts at the largest value so that the first answer replaces it; an error hop sets it back
    // to 0 below.
    hop.minimumMs = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t sum = 0;
    IpAddress held;  // the address of the last answer of this hop
    for (std::size_t j = 0; j < probes.size(); ++j) {
        const ProbeResult& result = probes[j];
        if (result.errorCode != 0) {
            hop.errorCode = result.errorCode;
            break;
        }
        held = result.address;
        sum += result.roundTripMs;
        hop.minimumMs = std::min(hop.minimumMs, result.roundTripMs);
        hop.maximumMs = std::max(hop.maximumMs, result.roundTripMs);
        if (!onProbe(static_cast<int>(j) + 1, result)) {
            return cancel();
        }
    }
    // Kept for an error hop too: if probe 1 was answered and probe 2 timed out, the record carries
    // both the error code and the address from probe 1.
    hop.address = held;
    if (hop.errorCode == 0) {
        // Without an error the list holds exactly probesAsked results, so this is the true count.
        // The division drops the fraction: 1, 2 and 5 ms give 8 / 3 = 2 ms.
        hop.averageMs = static_cast<std::uint32_t>(sum / static_cast<std::uint64_t>(probesAsked));
    } else {
        hop.minimumMs = hop.averageMs = hop.maximumMs = 0;
    }
    if (!onHop(timeToLive, hop)) {
        return cancel();
    }
    hops.push_back(hop);
    // Looks at the address alone, so a hop where the destination answered once and then timed out
    // still ends the trace.
    reached = hop.address == destination_;
    return true;
}

// Failures of the probe itself come back as true with result.errorCode set. On an answer errorCode
// is left untouched, so the caller must set it to 0 beforehand; on a failure the address and round
// trip keep their old values.
bool CTraceRoute::probe(const IpAddress& address, ProbeResult& result, int timeToLive, int timeoutMs, int dataSize) {
    // destination_ also records the family the open socket was made for, which is why it is
    // updated whenever a new socket is opened here.
    if (socket_ && !(address.family == destination_.family)) {
        socket_.reset();
    }
    if (!socket_) {
        destination_ = address;
        if (!openSocket(address.family)) {
            return false;
        }
    }
    // The payload length wraps at 256: 32 stays 32, 300 becomes 44.
    const std::string data(static_cast<std::size_t>(dataSize) % 256, kEchoByte);
    const std::uint16_t sequence = ++sequence_;
    const std::int64_t sentAt = clock_.monotonicMs();
    if (Result<void> sent = socket_->send(address, timeToLive, sequence, data); !sent) {
        result.errorCode = static_cast<std::uint32_t>(statusOfErrno(sent.error().code));
        return true;
    }
    for (;;) {
        // Counted from the send each time round, so unrelated answers cannot stretch the wait:
        // with a timeout of 1000 ms and a stray answer after 400 ms, 600 ms are left.
        const std::int64_t left = sentAt + timeoutMs - clock_.monotonicMs();
        if (stop_.stop_requested()) {
            result.errorCode = icmpstatus::kCancelled;
            return true;
        }
        if (left <= 0) {
            result.errorCode = icmpstatus::kTimedOut;
            return true;
        }
        Result<std::optional<IcmpAnswer>> answer = socket_->receive(left, stop_);
        if (!answer) {
            result.errorCode = static_cast<std::uint32_t>(statusOfErrno(answer.error().code));
            return true;
        }
        // Either nothing came or it belongs to another probe, such as a late answer to one that
        // had timed out; the top of the loop decides whether to go on.
        if (!answer->has_value() || (*answer)->sequence != sequence) {
            continue;
        }
        const IcmpAnswer& got = **answer;
        if (got.kind == IcmpAnswer::Kind::LocalError) {
            result.errorCode = static_cast<std::uint32_t>(statusOfErrno(got.errorNumber));
            return true;
        }
        // Whatever the kind of answer, it tells who is at this hop.
        result.address = got.from;
        result.roundTripMs = static_cast<std::uint32_t>(std::max<std::int64_t>(0, clock_.monotonicMs() - sentAt));
        return true;
    }
}

bool CTraceRoute::traceOneAtATime(std::vector<HopRecord>& hops, int maxHops, int timeoutMs, int probesPerHop) {
    for (int t = 1; t <= maxHops; ++t) {
        ProbeResult result;
        std::vector<ProbeResult> probes;
        for (int j = 1; j <= probesPerHop; ++j) {
            if (stop_.stop_requested()) {
                return cancel();
            }
            // The same result object serves all probes of the hop, and probe() does not clear the
            // code.
            result.errorCode = 0;
            if (!probe(destination_, result, t, timeoutMs, kProbeDataSize)) {
                return false;
            }
            probes.push_back(result);
            // One failure settles the hop, so the remaining probes are skipped: a silent router
            // costs one timeout instead of one per probe.
            if (result.errorCode != 0) {
                break;
            }
        }
        // A stop during probe() comes back as an ordinary result with the cancelled code; checked
        // here, it ends the trace instead of being reported as an error hop.
        if (stop_.stop_requested()) {
            return cancel();
        }
        bool reached = false;
        if (!reportHop(t, probes, probesPerHop, hops, reached)) {
            return false;
        }
        if (reached) {
            break;
        }
    }
    return true;
}

bool CTraceRoute::traceParallel(std::vector<HopRecord>& hops, int maxHops, int timeoutMs, int probesPerHop) {
    const std::size_t perHop = static_cast<std::size_t>(probesPerHop);
    const std::size_t total = static_cast<std::size_t>(maxHops) * perHop;
    // Slots lie hop by hop: with 3 probes per hop, slots 0 to 2 are hop 1 and slot 7 is hop 7 / 3
    // + 1 = 3.
    std::vector<ProbeSlot> slots(total);
    const std::uint16_t firstSequence = static_cast<std::uint16_t>(sequence_ + 1);
    // The whole range is reserved at once, sent or not, so later probes continue after it: from 0
    // with 90 slots, this trace uses 1 to 90 and the next probe gets 91.
    sequence_ = static_cast<std::uint16_t>(sequence_ + total);
    const std::string data(kProbeDataSize, kEchoByte);

    int limit = maxHops;  // the last hop still needed: the destination's once it answered
    std::size_t nextSend = 0;
    // Far in the past, yet halved so that subtracting it from the current time cannot overflow.
    std::int64_t lastSendAt = std::numeric_limits<std::int64_t>::min() / 2;
    int nextHop = 1;
    const auto hopOf = [perHop](std::size_t index) { return static_cast<int>(index / perHop) + 1; };

    for (;;) {
        if (stop_.stop_requested()) {
            return cancel();
        }
        std::int64_t now = clock_.monotonicMs();
        // The pacing only holds while earlier probes are on their way: with none outstanding the
        // next one goes at once, as in the one-at-a-time order.
        const bool outstanding = std::any_of(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(nextSend),
                                             [](const ProbeSlot& slot) { return !slot.done; });
        // At most one probe leaves per pass, so timeouts and answers are handled between sends.
        if (nextSend < total && hopOf(nextSend) <= limit && (!outstanding || now - lastSendAt >= kProbeIntervalMs)) {
            ProbeSlot& slot = slots[nextSend];
            const int ttl = hopOf(nextSend);
            const auto sequence = static_cast<std::uint16_t>(firstSequence + nextSend);
            slot.sentAt = now;
            if (Result<void> sent = socket_->send(destination_, ttl, sequence, data); !sent) {
                // A failed send decides the probe at once; the trace goes on and the error shows
                // up in its hop.
                slot.done = true;
                slot.result.errorCode = static_cast<std::uint32_t>(statusOfErrno(sent.error().code));
            }
            lastSendAt = now;
            ++nextSend;
        }
        // Probes whose time is over.
        for (std::size_t i = 0; i < nextSend; ++i) {
            ProbeSlot& slot = slots[i];
            if (!slot.done && now - slot.sentAt >= timeoutMs) {
                slot.done = true;
                slot.result.errorCode = icmpstatus::kTimedOut;
            }
        }
        // The hops whose probes are all decided, in hop order: up to the first failed probe.
        while (nextHop <= limit) {
            std::vector<ProbeResult> probes;
            bool decided = true;
            for (std::size_t j = 0; j < perHop; ++j) {
                const ProbeSlot& slot = slots[static_cast<std::size_t>(nextHop - 1) * perHop + j];
                if (!slot.done) {
                    decided = false;
                    break;
                }
                probes.push_back(slot.result);
                // Probes after a failed one do not matter, so answered, timed out, pending is
                // already decided, while pending, timed out is not.
                if (slot.result.errorCode != 0) {
                    break;
                }
            }
            if (!decided) {
                // A later hop may be complete already, but it waits here so that the callbacks
                // keep hop order.
                break;
            }
            bool reached = false;
            if (!reportHop(nextHop, probes, probesPerHop, hops, reached)) {
                return false;
            }
            if (reached) {
                return true;
            }
            ++nextHop;
        }
        // Besides the last hop being done, this catches a limit that fell behind nextHop: a hop
        // reported early because of a failed probe can still get a late answer from the
        // destination.
        if (nextHop > limit) {
            return true;
        }

        // Wait for an answer until the next probe is due or the oldest one's time is over.
        now = clock_.monotonicMs();
        // Always lowered below: the hop that is still undecided has either a probe on its way or
        // one yet to be sent, and each gives a time to wake.
        std::int64_t wakeAt = std::numeric_limits<std::int64_t>::max();
        if (nextSend < total && hopOf(nextSend) <= limit) {
            wakeAt = lastSendAt + kProbeIntervalMs;
        }
        for (std::size_t i = 0; i < nextSend; ++i) {
            // Probes beyond the limit are no longer reported, so their timeouts need not wake the
            // loop.
            if (!slots[i].done && hopOf(i) <= limit) {
                wakeAt = std::min(wakeAt, slots[i].sentAt + timeoutMs);
            }
        }
        const std::int64_t wait = std::max<std::int64_t>(0, wakeAt - now);
        if (wait == 0) {
            continue;
        }
        Result<std::optional<IcmpAnswer>> answer = socket_->receive(wait, stop_);
        // A failed receive ends the whole trace here, whereas probe() stores it as the result of
        // one probe. Hops reported so far stay in hops.
        if (!answer) {
            lastError_ = statusOfErrno(answer.error().code);
            return false;
        }
        if (!answer->has_value()) {
            continue;
        }
        const IcmpAnswer& got = **answer;
        // The 16-bit cast undoes a wrap of the counter: with firstSequence 65534, an answer
        // numbered 1 gives index 3. Numbers from before this trace become large indexes and fail
        // the range check.
        const std::size_t index = static_cast<std::uint16_t>(got.sequence - firstSequence);
        if (index >= nextSend || slots[index].done) {
            continue;  // not one of this trace's probes, or decided already
        }
        ProbeSlot& slot = slots[index];
        slot.done = true;
        if (got.kind == IcmpAnswer::Kind::LocalError) {
            slot.result.errorCode = static_cast<std::uint32_t>(statusOfErrno(got.errorNumber));
            continue;
        }
        slot.result.address = got.from;
        slot.result.roundTripMs =
            static_cast<std::uint32_t>(std::max<std::int64_t>(0, clock_.monotonicMs() - slot.sentAt));
        // The destination answers at this hop: the hops beyond are not needed.
        if (got.from == destination_) {
            // Only ever lowered, since probes sent past the destination are answered by it as
            // well: answers at hop 7 and then hop 5 take the limit from 30 to 7 to 5. Sending and
            // reporting both stop there.
            limit = std::min(limit, hopOf(index));
        }
    }
}

std::string hopLine(int timeToLive, const HopRecord& hop, const std::optional<std::string>& name, int language) {
    if (hop.errorCode != 0) {
        return formatText(kErrorHopFormat, timeToLive,
                          codeWithMeaning(static_cast<int>(hop.errorCode), language).c_str());
    }
    const std::string address = hop.address.text();
    // Tests whether a name is present, not whether it is empty.
    if (name) {
        return formatText(kNamedHopFormat, timeToLive, hop.minimumMs, hop.averageMs, hop.maximumMs, name->c_str(),
                          address.c_str());
    }
    return formatText(kHopFormat, timeToLive, hop.minimumMs, hop.averageMs, hop.maximumMs, address.c_str());
}

namespace {

// The trace's lines leave through a thread of their own, which looks up the routers' names: a
// slow resolver then delays neither the probes nor the measure of their round trips.
class LineWriter {
public:
    LineWriter(const NameResolver& resolver, int language, const std::function<bool(const std::string&)>& line,
               std::stop_token stop)
        : resolver_(resolver), language_(language), line_(line), stop_(std::move(stop)) {
        // Started in the body, after every member the thread uses has been constructed.
        thread_ = std::jthread([this] { run(); });
    }
    // Joins before the members go, also when runTrace leaves early on a stop.
    ~LineWriter() { finish(); }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    void hop(int timeToLive, const HopRecord& record) { push(Item{timeToLive, record, {}}); }
    void text(std::string closing) { push(Item{0, {}, std::move(closing)}); }
    // Writes what is queued and ends the thread.
    void finish() {
        {
            const std::lock_guard lock(mutex_);
            // Set under the lock, so the thread cannot miss it between testing its condition and
            // going to sleep.
            closed_ = true;
        }
        ready_.notify_one();
        // Lets finish() run twice: runTrace calls it and the destructor does so again.
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    struct Item {
        int timeToLive = 0;  // 0: a closing text
        HopRecord record;
        std::string text;
    };

    void push(Item item) {
        {
            const std::lock_guard lock(mutex_);
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
    }

    void run() {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return closed_ || !items_.empty(); });
                // Reached with an empty queue only once closed, so everything queued before
                // finish() is handled before the thread ends.
                if (items_.empty()) {
                    return;
                }
                item = std::move(items_.front());
                // The lock is released after this, so a slow lookup or line callback does not hold
                // up the tracing thread in push().
                items_.pop_front();
            }
            if (stop_.stop_requested()) {
                continue;  // nothing more is shown; the queue is only emptied
            }
            std::string text = std::move(item.text);
            // Real hops count from 1, which leaves 0 free to mark a closing text.
            if (item.timeToLive != 0) {
                const std::optional<std::string> name =
                    item.record.errorCode == 0 ? resolver_.reverse(item.record.address) : std::nullopt;
                text = hopLine(item.timeToLive, item.record, name, language_);
            }
            (void)line_(text);  // a line the window could not take is dropped; the trace goes on
        }
    }

    const NameResolver& resolver_;
    int language_;
    // A reference to the caller's function, not a copy; it has to outlive the thread, which the
    // join in finish() ensures within runTrace.
    const std::function<bool(const std::string&)>& line_;
    std::stop_token stop_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Item> items_;
    bool closed_ = false;
    std::jthread thread_;
};

class LineTrace final : public CTraceRoute {
public:
    LineTrace(IcmpSockets& sockets, const NameResolver& resolver, const Clock& clock, std::stop_token stop,
              LineWriter& writer)
        : CTraceRoute(sockets, resolver, clock, std::move(stop)), writer_(writer) {}

protected:
    bool onHop(int timeToLive, const HopRecord& hop) override {
        // Hands over a copy and returns at once; the answer is always true because the line has
        // not been shown yet and its fate is unknown here.
        writer_.hop(timeToLive, hop);
        return true;
    }

private:
    LineWriter& writer_;
};

}  // namespace

void runTrace(const std::string& host, IcmpSockets& sockets, const NameResolver& resolver, const Clock& clock,
              int language, const std::function<bool(const std::string&)>& line, std::stop_token stop,
              CTraceRoute::Order order) {
    // Declared before the trace, which holds a reference to it and is therefore destroyed first.
    LineWriter writer(resolver, language, line, stop);
    LineTrace trace(sockets, resolver, clock, stop, writer);
    trace.setOrder(order);
    std::vector<HopRecord> hops;
    const bool complete = trace.trace(host, hops, kTraceMaxHops, kTraceTimeoutMs, kTraceProbesPerHop);
    if (stop.stop_requested()) {
        // No closing line after a stop; the writer's destructor empties the queue and joins its
        // thread.
        return;
    }
    // Queued behind the hops, so it comes out after the last hop line even if names are still
    // being looked up.
    writer.text(complete ? std::string(kTraceCompleteLine) : errorLine(trace.lastError(), language));
    writer.finish();
}

}  // namespace quibnet
