/*
 * Finds the interface that carries the IPv4 default route of the main table. With useNetlink set,
 * a route dump is requested and its datagrams go to a DefaultRouteScan, which keeps the best
 * candidate seen so far; its index is then turned into a name. When netlink gives no datagram at
 * all, or is switched off, the text table of options_.procNetRoute is parsed instead and the name
 * is turned into an index. Success with an empty optional means there is no default route, which
 * is different from an error.
 */
#include "platform/linux/RouteTableLinux.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/linux/InterfaceStatistics.h"
#include "platform/linux/NetlinkError.h"
#include "platform/linux/SmallFiles.h"
#include "platform/linux/UniqueFd.h"

namespace quibnet {
namespace {

// A dump of a big table comes in several datagrams of up to a page or so each; this holds any
// of them (the kernel caps a dump datagram at 32 KiB).
constexpr std::size_t kDatagramBytes = 32 * 1024;
// The kernel answers a dump at once; this only bounds a socket that would not answer at all.
constexpr int kAnswerTimeoutSeconds = 2;

// Zero address as the hex text of the table; as a mask it means prefix length 0.
constexpr std::string_view kDefaultDestination = "00000000";

// Copies instead of casting, because a message in the byte buffer need not be aligned for T. The
// offset is compared first so that the subtraction cannot wrap; out stays untouched on failure.
template <class T>
bool readAt(std::span<const std::uint8_t> bytes, std::size_t offset, T& out) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

// A usable link beats a dead one whatever the metrics: up with metric 600 ranks before down with
// metric 100. Equal candidates give false, so the earlier one stays.
bool ranksBefore(const DefaultRouteCandidate& a, const DefaultRouteCandidate& b) {
    if (a.linkDown != b.linkDown) {
        return !a.linkDown;
    }
    return a.metric < b.metric;
}

// Atomic, so concurrent queries get different numbers and feed() can tell its own answer from
// others.
std::uint32_t nextSequence() {
    static std::atomic<std::uint32_t> sequence{1};
    return sequence++;
}

}  // namespace

// Takes one datagram, which may hold several messages. More asks the caller for the next datagram;
// best_ carries over between calls.
DefaultRouteScan::Step DefaultRouteScan::feed(std::span<const std::uint8_t> datagram) {
    std::size_t offset = 0;
    while (datagram.size() - offset >= sizeof(nlmsghdr)) {
        nlmsghdr header{};
        (void)readAt(datagram, offset, header);
        // A length below the header size could stop the loop from advancing, and one beyond the
        // rest would read past the datagram.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > datagram.size() - offset) {
            error_ = EPROTO;
            return Step::Failed;
        }
        const std::span<const std::uint8_t> message = datagram.subspan(offset, header.nlmsg_len);
        if (header.nlmsg_seq == sequence_) {
            if (header.nlmsg_type == NLMSG_DONE) {
                return Step::Done;
            }
            if (header.nlmsg_type == NLMSG_ERROR) {
                nlmsgerr answer{};
                // An error message too short to hold its code is reported as EPROTO.
                error_ = readAt(message, NLMSG_HDRLEN, answer) ? errnoOfNetlinkError(answer.error) : EPROTO;
                return Step::Failed;
            }
            if (header.nlmsg_type == RTM_NEWROUTE) {
                route(message);
            }
        }
        // Alignment can step past the end: a final message of 29 bytes moves offset by 32. Without
        // the check below, the unsigned subtraction in the loop condition would wrap.
        offset += NLMSG_ALIGN(header.nlmsg_len);
        if (offset >= datagram.size()) {
            break;
        }
    }
    return Step::More;
}

void DefaultRouteScan::route(std::span<const std::uint8_t> message) {
    rtmsg route{};
    // Prefix length 0 marks a default route; blackhole, unreachable and similar types name no way
    // out and are dropped.
    if (!readAt(message, NLMSG_HDRLEN, route) || route.rtm_family != AF_INET || route.rtm_dst_len != 0 ||
        route.rtm_type != RTN_UNICAST) {
        return;
    }
    std::uint32_t table = route.rtm_table;
    DefaultRouteCandidate candidate;
    candidate.linkDown = (route.rtm_flags & (RTNH_F_LINKDOWN | RTNH_F_DEAD)) != 0;
    std::size_t at = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(rtmsg));
    rtattr attribute{};
    // Requiring at least the attribute header guarantees progress. A successful readAt also proves
    // that at lies within the message, so the subtraction cannot wrap.
    while (readAt(message, at, attribute) && attribute.rta_len >= sizeof(rtattr) &&
           attribute.rta_len <= message.size() - at) {
        const std::size_t data = at + RTA_LENGTH(0);
        std::uint32_t value = 0;
        switch (attribute.rta_type) {
            case RTA_TABLE:
                if (readAt(message, data, value)) {
                    table = value;  // tables above 255 only say so here
                }
                break;
            case RTA_OIF:
                if (readAt(message, data, value)) {
                    candidate.ifIndex = value;
                }
                break;
            case RTA_PRIORITY:
                if (readAt(message, data, value)) {
                    candidate.metric = value;
                }
                break;
            case RTA_MULTIPATH: {
                // Several next hops: the first one stands for the route.
                rtnexthop hop{};
                if (attribute.rta_len >= RTA_LENGTH(sizeof(rtnexthop)) && readAt(message, data, hop)) {
                    candidate.ifIndex = static_cast<unsigned>(hop.rtnh_ifindex);
                    // The next hop's own flags replace those taken from the route header, since
                    // the hop now supplies the interface.
                    candidate.linkDown = (hop.rtnh_flags & (RTNH_F_LINKDOWN | RTNH_F_DEAD)) != 0;
                }
                break;
            }
            default:
                break;
        }
        at += RTA_ALIGN(attribute.rta_len);
    }
    // Checked after the loop because RTA_TABLE may override the header's table. Index 0 means no
    // attribute named an interface.
    if (table != RT_TABLE_MAIN || candidate.ifIndex == 0) {
        return;
    }
    if (!best_ || ranksBefore(candidate, *best_)) {
        best_ = candidate;
    }
}

// Picks the lowest metric among the usable default routes; on a tie the earlier line wins.
std::optional<std::string> defaultRouteOfProcNetRoute(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    std::getline(lines, line);  // the header
    std::optional<std::string> best;
    unsigned long bestMetric = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flagsText, refCount, use, metricText, mask;
        if (!(fields >> name >> destination >> gateway >> flagsText >> refCount >> use >> metricText >> mask)) {
            continue;
        }
        unsigned long flags = 0;
        unsigned long metric = 0;
        // Flags are hexadecimal, the metric decimal: "0003" contains RTF_UP, and "100" is one
        // hundred.
        const auto [flagsEnd, flagsError] =
            std::from_chars(flagsText.data(), flagsText.data() + flagsText.size(), flags, 16);
        const auto [metricEnd, metricError] =
            std::from_chars(metricText.data(), metricText.data() + metricText.size(), metric);
        if (flagsError != std::errc() || metricError != std::errc() || destination != kDefaultDestination ||
            mask != kDefaultDestination || (flags & RTF_UP) == 0 || !isValidInterfaceName(name)) {
            continue;
        }
        if (!best || metric < bestMetric) {
            best = name;
            bestMetric = metric;
        }
    }
    return best;
}

RouteTableLinux::RouteTableLinux(RouteTableOptions options) : options_(std::move(options)) {}

// nameOfIndex, when set, replaces the system lookup. nullopt means index 0 or an interface that no
// longer exists.
std::optional<std::string> RouteTableLinux::interfaceName(unsigned index) const {
    if (index == 0) {
        return std::nullopt;
    }
    if (options_.nameOfIndex) {
        return options_.nameOfIndex(index);
    }
    std::array<char, IF_NAMESIZE> name{};
    if (::if_indextoname(index, name.data()) == nullptr) {
        return std::nullopt;
    }
    return std::string(name.data());
}

unsigned RouteTableLinux::indexOf(const std::string& name) const {
    return options_.indexOfName ? options_.indexOfName(name) : ::if_nametoindex(name.c_str());
}

// An answered dump is final, even when it found no default route: the fallback runs after an error
// that came before any datagram.
Result<std::optional<NetInterface>> RouteTableLinux::defaultIPv4Interface() const {
    if (options_.useNetlink) {
        bool answered = false;
        Result<std::optional<NetInterface>> asked = askNetlink(answered);
        // A system without netlink for us (a seccomp filter, a strange container) still has the
        // table in /proc; a dump the kernel answered with an error says so.
        if (asked || answered) {
            return asked;
        }
    }
    return fromProcNetRoute();
}

Result<std::optional<NetInterface>> RouteTableLinux::fromNetlink() const {
    bool answered = false;
    return askNetlink(answered);
}

// Sets answered once a datagram has arrived; failures to open, send or receive before that leave
// it as the caller set it.
Result<std::optional<NetInterface>> RouteTableLinux::askNetlink(bool& answered) const {
    UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!socket) {
        return errnoError(errno);
    }
    // When it expires, recv fails and the function returns that error instead of blocking.
    const timeval timeout{kAnswerTimeoutSeconds, 0};
    (void)::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    const std::uint32_t sequence = nextSequence();
    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.route.rtm_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) <
        0) {
        return errnoError(errno);
    }

    // The scan needs the sequence number sent in the request, or it would skip the whole answer.
    DefaultRouteScan scan(sequence);
    std::vector<std::uint8_t> buffer(kDatagramBytes);
    for (;;) {
        const ssize_t got = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errnoError(errno);
        }
        answered = true;
        const DefaultRouteScan::Step step =
            scan.feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
        if (step == DefaultRouteScan::Step::Failed) {
            return errnoError(scan.error());
        }
        // An empty datagram makes feed() return More, so it has to end the loop here.
        if (step == DefaultRouteScan::Step::Done || got == 0) {
            break;
        }
    }
    if (!scan.best()) {
        return std::optional<NetInterface>();
    }
    const unsigned index = scan.best()->ifIndex;
    // The interface can vanish after the dump; its index is then still returned, with an empty
    // name.
    return std::optional<NetInterface>(NetInterface{index, interfaceName(index).value_or(std::string())});
}

Result<std::optional<NetInterface>> RouteTableLinux::fromProcNetRoute() const {
    const std::optional<std::string> text = readSmallFile(options_.procNetRoute);
    if (!text) {
        // readSmallFile's empty result carries no errno here, so a fixed EIO is reported.
        return errnoError("cannot read", options_.procNetRoute.c_str(), EIO);
    }
    const std::optional<std::string> name = defaultRouteOfProcNetRoute(*text);
    if (!name) {
        return std::optional<NetInterface>();
    }
    const unsigned index = indexOf(*name);
    if (index == 0) {
        return std::optional<NetInterface>();  // gone since the table was read
    }
    return std::optional<NetInterface>(NetInterface{index, *name});
}

std::unique_ptr<RouteTable> makeRouteTable() {
    return std::make_unique<RouteTableLinux>();
}

}  // namespace quibnet
