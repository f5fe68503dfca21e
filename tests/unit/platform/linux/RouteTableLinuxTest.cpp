// The default route read from the kernel's two formats: netlink route dumps built here byte for
// byte as the kernel lays them out, and the text of /proc/net/route.
#include "platform/linux/RouteTableLinux.h"

#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

// The number of the request that the scan is waiting to see answered; messages carrying another
// one are passed over.
constexpr std::uint32_t kSequence = 77;

// One route of a dump.
struct Route {
    // The defaults make an IPv4 unicast default route in the main table, so each test states only
    // what differs.
    unsigned char family = AF_INET;
    unsigned char dstLen = 0;  // 0: a default route
    unsigned char type = RTN_UNICAST;
    unsigned char table = RT_TABLE_MAIN;
    unsigned flags = 0;
    // An empty optional leaves the attribute out of the message, which is not the same as sending
    // it with the value 0.
    std::optional<std::uint32_t> oif;
    std::optional<std::uint32_t> metric;
    std::optional<std::uint32_t> tableAttribute;
    std::optional<int> multipathIfIndex;  // RTA_MULTIPATH with one next hop
    unsigned char multipathFlags = 0;
};

// A datagram of netlink messages, each padded to NLMSG_ALIGNTO as the kernel sends them.
class Datagram {
public:
    // Lays out the fixed rtmsg first and the attributes behind it, the order a parser relies on. A
    // route with an interface and a metric takes 12 + 8 + 8 bytes of body, 44 with the 16-byte
    // header. Returning the datagram lets calls be chained in sending order.
    Datagram& route(const Route& r, std::uint32_t sequence = kSequence) {
        std::vector<std::uint8_t> body(NLMSG_ALIGN(sizeof(rtmsg)), 0);
        rtmsg m{};
        m.rtm_family = r.family;
        m.rtm_dst_len = r.dstLen;
        m.rtm_table = r.table;
        m.rtm_type = r.type;
        m.rtm_flags = r.flags;
        std::memcpy(body.data(), &m, sizeof m);
        if (r.tableAttribute) {
            attribute(body, RTA_TABLE, &*r.tableAttribute, sizeof(std::uint32_t));
        }
        if (r.oif) {
            attribute(body, RTA_OIF, &*r.oif, sizeof(std::uint32_t));
        }
        if (r.metric) {
            attribute(body, RTA_PRIORITY, &*r.metric, sizeof(std::uint32_t));
        }
        if (r.multipathIfIndex) {
            rtnexthop hop{};
            // The length covers the bare 8-byte hop: no nested attributes follow, so the parser
            // has to take the interface from the hop itself.
            hop.rtnh_len = sizeof hop;
            hop.rtnh_ifindex = *r.multipathIfIndex;
            hop.rtnh_flags = r.multipathFlags;
            attribute(body, RTA_MULTIPATH, &hop, sizeof hop);
        }
        return message(RTM_NEWROUTE, sequence, body);
    }
    // Ends the dump. The body is a 4-byte status, 0 for success.
    Datagram& done(std::uint32_t sequence = kSequence) {
        const std::int32_t zero = 0;
        std::vector<std::uint8_t> body(sizeof zero);
        std::memcpy(body.data(), &zero, sizeof zero);
        return message(NLMSG_DONE, sequence, body);
    }
    Datagram& error(int code) { return errorField(-code); }
    // The error field as it stands in the message (the kernel's is a negated errno).
    Datagram& errorField(int value) {
        // The copy of the refused request's header that follows the error field stays zeroed.
        nlmsgerr e{};
        e.error = value;
        std::vector<std::uint8_t> body(sizeof e);
        std::memcpy(body.data(), &e, sizeof e);
        return message(NLMSG_ERROR, kSequence, body);
    }
    std::vector<std::uint8_t> bytes;

private:
    static void attribute(std::vector<std::uint8_t>& body, unsigned short type, const void* data, std::size_t size) {
        rtattr a{};
        a.rta_type = type;
        // The length counts the attribute's 4-byte header and its data but not the padding; the
        // buffer grows by the padded size, so the next attribute starts aligned. A 4-byte value
        // gives 8 for both.
        a.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        const std::size_t at = body.size();
        body.resize(at + RTA_ALIGN(a.rta_len), 0);
        std::memcpy(body.data() + at, &a, sizeof a);
        std::memcpy(body.data() + at + RTA_LENGTH(0), data, size);
    }
    Datagram& message(unsigned short type, std::uint32_t sequence, const std::vector<std::uint8_t>& body) {
        nlmsghdr h{};
        // As with attributes, the stated length leaves out trailing padding while the buffer
        // includes it, so a reader must round up to find the next message.
        h.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + body.size());
        h.nlmsg_type = type;
        h.nlmsg_flags = NLM_F_MULTI;
        h.nlmsg_seq = sequence;
        const std::size_t at = bytes.size();
        bytes.resize(at + NLMSG_ALIGN(h.nlmsg_len), 0);
        // Copied rather than written through a cast pointer, since a byte buffer holds no header
        // object to write to. The offset is used instead of a kept pointer because the resize
        // above may move the storage.
        std::memcpy(bytes.data() + at, &h, sizeof h);
        std::memcpy(bytes.data() + at + NLMSG_HDRLEN, body.data(), body.size());
        return *this;
    }
};

Route defaultVia(std::uint32_t oif, std::uint32_t metric) {
    Route r;
    r.oif = oif;
    r.metric = metric;
    return r;
}

// Feeds one datagram to a fresh scan. A wrong step is recorded without stopping, so the best route
// found is still compared by the caller.
std::optional<DefaultRouteCandidate> scanOf(const Datagram& d, DefaultRouteScan::Step expected) {
    DefaultRouteScan scan(kSequence);
    EXPECT_EQ(scan.feed(d.bytes), expected);
    return scan.best();
}

// An up link comes before a down one, then the lower metric, then the route seen first. The routes
// that must not count mostly have interface 9 and metric 1, better than any rival, so one let
// through by mistake would show up as the result.
TEST(DefaultRouteScan, TakesTheMainTablesUnicastDefaultWithAnUpLinkAndTheLowestMetric) {
    // Metric 5 would beat the 600 it is paired with, so only the link's state can make it lose.
    Route linkDown = defaultVia(4, 5);
    linkDown.flags = RTNH_F_LINKDOWN;
    Route other = defaultVia(9, 1);
    other.dstLen = 24;  // 192.0.2.0/24: not a default route
    Route local = defaultVia(9, 1);
    local.table = RT_TABLE_LOCAL;
    Route bigTable = defaultVia(9, 1);
    bigTable.table = RT_TABLE_COMPAT;
    bigTable.tableAttribute = 1000;  // a table above 255 is named in RTA_TABLE alone
    Route blackhole = defaultVia(9, 1);
    blackhole.type = RTN_BLACKHOLE;
    Route inet6 = defaultVia(9, 1);
    inet6.family = AF_INET6;
    // Names no interface at all, so even the best possible metric leaves nothing to report.
    Route noOif;
    noOif.metric = 0;
    Route multipath;
    multipath.metric = 20;
    multipath.multipathIfIndex = 6;
    Route deadMultipath = multipath;
    // Metric 1 would beat the live multipath route's 20; the dead flag on its hop has to keep it
    // from winning.
    deadMultipath.metric = 1;
    deadMultipath.multipathIfIndex = 8;
    deadMultipath.multipathFlags = RTNH_F_DEAD;
    Route noMetric;
    noMetric.oif = 3;  // the kernel leaves out RTA_PRIORITY for metric 0

    struct Case {
        const char* name;
        std::vector<Route> routes;
        std::optional<DefaultRouteCandidate> expected;
    };
    const Case cases[] = {
        {"the lower metric of two", {defaultVia(3, 100), defaultVia(2, 50)}, DefaultRouteCandidate{2, 50, false}},
        {"the first of equal metrics", {defaultVia(3, 50), defaultVia(2, 50)}, DefaultRouteCandidate{3, 50, false}},
        {"a link that is up before one that is down",
         {linkDown, defaultVia(2, 600)},
         DefaultRouteCandidate{2, 600, false}},
        {"a link down when it is the only one", {linkDown}, DefaultRouteCandidate{4, 5, true}},
        {"none but routes that do not count", {other, local, bigTable, blackhole, inet6, noOif}, std::nullopt},
        {"a multipath route stands by its first hop", {multipath, deadMultipath}, DefaultRouteCandidate{6, 20, false}},
        {"metric 0 has no attribute", {defaultVia(2, 10), noMetric}, DefaultRouteCandidate{3, 0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Datagram d;
        for (const Route& r : c.routes) {
            d.route(r);
        }
        d.done();
        EXPECT_EQ(scanOf(d, DefaultRouteScan::Step::Done), c.expected);
    }
}

// One scan keeps its best route from call to call: interface 3 with metric 100 from the first
// datagram gives way to interface 2 with metric 50 in the second. The route with the foreign
// sequence has metric 10 and would win if it were counted.
TEST(DefaultRouteScan, FollowsTheDumpAcrossDatagramsAndPassesOverOtherSequences) {
    DefaultRouteScan scan(kSequence);
    Datagram first;
    first.route(defaultVia(5, 10), kSequence + 1).route(defaultVia(3, 100));
    EXPECT_EQ(scan.feed(first.bytes), DefaultRouteScan::Step::More);
    Datagram second;
    second.route(defaultVia(2, 50)).done();
    EXPECT_EQ(scan.feed(second.bytes), DefaultRouteScan::Step::Done);
    EXPECT_EQ(scan.best(), (DefaultRouteCandidate{2, 50, false}));
}

TEST(DefaultRouteScan, AnErrorOrAMessageLongerThanItsDatagramFails) {
    Datagram refused;
    refused.error(EPERM);
    DefaultRouteScan scan(kSequence);
    EXPECT_EQ(scan.feed(refused.bytes), DefaultRouteScan::Step::Failed);
    // The message holds -EPERM; the scan hands back the positive errno.
    EXPECT_EQ(scan.error(), EPERM);
    // An error field that is no negated errno fails the dump with EPROTO, never a negative errno
    // (or the negation of INT_MIN, which overflows).
    for (const int field : {0, 5, INT_MIN}) {
        SCOPED_TRACE(field);
        Datagram odd;
        odd.errorField(field);
        DefaultRouteScan oddScan(kSequence);
        EXPECT_EQ(oddScan.feed(odd.bytes), DefaultRouteScan::Step::Failed);
        EXPECT_EQ(oddScan.error(), EPROTO);
    }

    // The route takes 44 bytes and the end message 20, 64 together. A cut at 5 leaves less than a
    // 16-byte header; at 20 the header promises 44 bytes; at 61 the route is whole but the end
    // message has 17 of its 20 bytes.
    Datagram whole;
    whole.route(defaultVia(2, 50)).done();
    for (const std::size_t cut : {std::size_t{5}, std::size_t{20}, whole.bytes.size() - 3}) {
        SCOPED_TRACE(cut);
        std::vector<std::uint8_t> truncated(whole.bytes.begin(), whole.bytes.begin() + static_cast<long>(cut));
        DefaultRouteScan partial(kSequence);
        const DefaultRouteScan::Step step = partial.feed(truncated);
        // Less than a header is nothing yet; a header whose message does not fit is refused.
        EXPECT_EQ(step, cut < sizeof(nlmsghdr) ? DefaultRouteScan::Step::More : DefaultRouteScan::Step::Failed);
    }
}

// The table as the kernel prints it (a namespace with two default routes).
constexpr const char* kProcNetRoute =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "v0\t00000000\t010200C0\t0003\t0\t0\t50\t00000000\t0\t0\t0\n"
    "v2\t00000000\t016433C6\t0003\t0\t0\t10\t00000000\t0\t0\t0\n"
    "v0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";

// A line counts when destination and mask are both 0 and the lowest bit of the hexadecimal flags,
// the one for up, is set: 0003 passes, 0002 does not. In the two-default table the subnet route
// has the lowest metric, 0, but is no default, so v2 with 10 wins over v0 with 50.
TEST(ProcNetRoute, TheDefaultRouteWithTheLowestMetricThatIsUp) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // In the last case the names to be refused carry metrics 1 and 2, below v4's 3, so accepting
    // either would change the result. The explicit length of 40 keeps the NUL inside the first
    // name, where a plain literal would end.
    const Case cases[] = {
        {"two defaults", kProcNetRoute, "v2"},
        {"a route that is not up", header + "v2\t00000000\t016433C6\t0002\t0\t0\t10\t00000000\t0\t0\t0\n",
         std::nullopt},
        {"a mask that is not 0", header + "v2\t00000000\t016433C6\t0003\t0\t0\t10\t000000FF\t0\t0\t0\n", std::nullopt},
        {"only the header", header, std::nullopt},
        {"broken lines are passed over", header + "v9 zz\n\nv1\t00000000\t0\t0001\t0\t0\t7\t00000000\t0\t0\t0\n", "v1"},
        {"a name that is no interface's is passed over",
         header + std::string("v\0\t00000000\t0\t0003\t0\t0\t1\t00000000\t0\t0\t0\n", 40) +
             "../v3\t00000000\t0\t0003\t0\t0\t2\t00000000\t0\t0\t0\n" +
             "v4\t00000000\t0\t0003\t0\t0\t3\t00000000\t0\t0\t0\n",
         "v4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(defaultRouteOfProcNetRoute(c.text), c.expected);
    }
}

// The text table gives only a name, so the fallback turns "v2" into index 5 through indexOfName.
// Both look-ups are replaced here, so the result does not depend on the machine's own interfaces.
TEST(RouteTableLinux, TheProcFallbackNamesTheInterfaceByItsIndex) {
    test::TempDir dir;
    test::writeFile(dir / "route", kProcNetRoute);
    std::map<std::string, unsigned> indexes{{"v0", 3}, {"v2", 5}};
    RouteTableOptions options;
    options.useNetlink = false;
    options.procNetRoute = dir / "route";
    // Captures the map by reference, so a later change to it is seen by the table already built.
    // Asking count first keeps operator[] from adding unknown names; 0 stands for no such
    // interface.
    options.indexOfName = [&indexes](const std::string& name) { return indexes.count(name) ? indexes[name] : 0u; };
    options.nameOfIndex = [](unsigned index) -> std::optional<std::string> {
        return index == 5 ? std::optional<std::string>("v2") : std::nullopt;
    };
    const RouteTableLinux table(options);
    const auto found = table.defaultIPv4Interface();
    ASSERT_TRUE(found.ok()) << found.error().text;
    EXPECT_EQ(*found, (NetInterface{5, "v2"}));
    EXPECT_EQ(table.interfaceName(5), "v2");
    EXPECT_EQ(table.interfaceName(0), std::nullopt);

    indexes.erase("v2");  // gone between the read of the table and the look-up of its name
    // A name that no longer has an index is a successful answer of no default interface, unlike
    // the unreadable file below, which is an error.
    EXPECT_EQ(*table.defaultIPv4Interface(), std::nullopt);

    options.procNetRoute = dir / "missing";
    EXPECT_FALSE(RouteTableLinux(options).defaultIPv4Interface().ok());
}

}  // namespace
}  // namespace quibnet
