/*
 * Drives the ICMP echo and trace route code, and the daemon's --ping and --traceroute commands,
 * against real routers built from network namespaces. Two chains are made on first use and shared
 * by the tests of the process: a short one whose second router sends no ICMP errors, and a long
 * one with the target twelve hops away. Some tests move their own thread into the client namespace
 * and call the classes there; the others start the daemon in it and match its printed lines.
 * Because the chains are shared, a test that changes a namespace setting has to put it back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "common/Process.h"
#include "fakes/TestSupport.h"
#include "nettools/Netns.h"
#include "platform/linux/IcmpSocketLinux.h"
#include "platform/linux/NameResolverLinux.h"
#include "platform/linux/SystemClock.h"
#include "tools/IcmpEcho.h"
#include "tools/TraceRoute.h"

namespace quibnet {
namespace {

using test::NetnsChain;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// Kept as text because setpriv takes it as an argument, for the user and the group alike; SetUp
// turns it into a number for chown.
constexpr const char* kNobody = "65534";

// Client, router 1, router 2 (which drops its own ICMP errors), target: the target 3 hops away.
NetnsChain& shortChain() {
    // Built on the first call and kept until the process ends, so later tests reuse the
    // namespaces. A failed build is kept too, and problem() then gives each caller the same
    // reason.
    static NetnsChain chain("qns", 2, 151);
    // Static, so the drop rule is added once and not on each call. It has to come after the chain,
    // and the && leaves it out when there is no router to put it on.
    static const bool dropping = !chain.problem() && chain.dropIcmpErrorsOf(2);
    (void)dropping;
    return chain;
}

// Client, 11 routers, target: the target 12 hops away.
NetnsChain& longChain() {
    // Prefix and subnet differ from the short chain's because both can exist at the same time;
    // link k is 10.152.k.0/24 here.
    static NetnsChain chain("qnl", 11, 152);
    return chain;
}

// A final line feed adds no empty entry: "a\nb\n" gives two lines. The tests rely on this when
// they match the exact number of lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A literal of the line with "N ms" for every round trip.
std::string pattern(std::string literal) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    literal = std::regex_replace(literal, special, R"(\$&)");
    return std::regex_replace(literal, std::regex("N ms"), "[0-9]+ ms");
}

// Holds one app folder for root and one for the unprivileged user. Settings stored by a run as one
// user therefore do not reach a run as the other, and gtest makes a new fixture, with new folders,
// for each test.
class NetnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked before the chown, which needs the root rights asked for here. GTEST_SKIP returns
        // from SetUp, and gtest then leaves the test body out.
        if (const auto why = test::netnsUnavailable()) {
            GTEST_SKIP() << *why;
        }
        // The unprivileged user's app folder is its own: Quibnet refuses a folder of another
        // user or one others may write to.
        const uid_t nobody = static_cast<uid_t>(std::stoul(kNobody));
        ASSERT_EQ(::chown(nobodyHome_.path().c_str(), nobody, nobody), 0);
    }

    // quibnetd in the client namespace: as root, or as nobody with no capability at all.
    int daemon(const NetnsChain& chain, std::vector<std::string> args, bool asNobody, std::string* out) const {
        std::vector<std::string> argv;
        if (asNobody) {
            argv = {"setpriv", "--reuid",        kNobody,           "--regid",
                    kNobody,   "--clear-groups", "--inh-caps=-all", "--bounding-set=-all"};
        }
        // setpriv takes the words after its own options as the program to run, so the daemon's
        // path has to follow them. It starts as root inside the namespace, gives up user, groups
        // and capabilities, and only then becomes the daemon. For a run as root argv is still
        // empty here, and the daemon is started directly.
        argv.push_back(test::daemonPath());
        argv.push_back("--home");
        argv.push_back(asNobody ? nobodyHome_.path() : home_.path());
        argv.insert(argv.end(), args.begin(), args.end());
        return chain.exec(chain.client(), argv, out);
    }

    test::TempDir home_;
    test::TempDir nobodyHome_;
};

TEST_F(NetnsTest, TheDatagramAndTheRawSocketBothReachTheTarget) {
    NetnsChain& chain = shortChain();
    ASSERT_FALSE(chain.problem()) << *chain.problem();
    SystemClock clock;
    NameResolverLinux resolver;
    // A socket belongs to the namespace its thread is in when it is created, so this has to come
    // before the first open.
    const NetnsChain::Enter inside(chain.client());
    ASSERT_TRUE(inside.ok());
    // Each kind is forced in turn, so a pass cannot succeed by way of the other one; kind()
    // confirms it below.
    for (const auto allow : {IcmpSocketsLinux::Allow::DatagramOnly, IcmpSocketsLinux::Allow::RawOnly}) {
        IcmpSocketsLinux sockets(allow);
        for (const std::string& target : {chain.hop(3).v4, chain.hop(3).v6}) {
            SCOPED_TRACE(target + (allow == IcmpSocketsLinux::Allow::RawOnly ? " raw" : " datagram"));
            // Opened only to check the kind: the echo below is given the factory, not this socket.
            auto opened = sockets.open(IpAddress::parse(target)->family);
            ASSERT_TRUE(opened) << opened.error().text;
            EXPECT_EQ((*opened)->kind(),
                      allow == IcmpSocketsLinux::Allow::RawOnly ? IcmpSocket::Kind::Raw : IcmpSocket::Kind::Datagram);
            CIcmpEcho echo(sockets, resolver, clock);
            const Result<EchoReply> reply = echo.echo(target, 64, 2000, 32);
            ASSERT_TRUE(reply) << reply.error().code;
            EXPECT_EQ(reply->address.text(), target);
            // A time to live of 1 dies at router 1, which says so.
            const Result<EchoReply> expired = echo.echo(target, 1, 2000, 32);
            ASSERT_FALSE(expired);
            // The two failures are told apart by code: 11013 when a router reports that the time
            // to live ran out, 11010 when no answer came.
            EXPECT_EQ(expired.error().code, 11013);
            // Router 2 drops its answer: nothing comes back within the time.
            EXPECT_EQ(echo.echo(target, 2, 300, 32).error().code, 11010);
        }
    }
}

TEST_F(NetnsTest, TraceGivesEachHopAndAStarForTheSilentRouterInBothFamilies) {
    NetnsChain& chain = shortChain();
    ASSERT_FALSE(chain.problem()) << *chain.problem();
    SystemClock clock;
    NameResolverLinux resolver;
    const NetnsChain::Enter inside(chain.client());
    ASSERT_TRUE(inside.ok());
    // The first echo of each family makes every router on the way learn its neighbours.
    {
        IcmpSocketsLinux sockets;
        CIcmpEcho echo(sockets, resolver, clock);
        EXPECT_TRUE(echo.echo(chain.hop(3).v4, 64, 3000, 32));
        EXPECT_TRUE(echo.echo(chain.hop(3).v6, 64, 3000, 32));
    }
    // Two socket kinds, two families and two probing orders make eight traces. All must give the
    // same three records, so neither the socket nor the order of probing may show in the result.
    for (const auto allow : {IcmpSocketsLinux::Allow::DatagramOnly, IcmpSocketsLinux::Allow::RawOnly}) {
        for (const bool v6 : {false, true}) {
            for (const auto order : {CTraceRoute::Order::Parallel, CTraceRoute::Order::OneAtATime}) {
                SCOPED_TRACE(std::string(v6 ? "v6" : "v4") +
                             (allow == IcmpSocketsLinux::Allow::RawOnly ? " raw" : " dgram") +
                             (order == CTraceRoute::Order::Parallel ? " parallel" : " sequential"));
                IcmpSocketsLinux sockets(allow);
                CTraceRoute trace(sockets, resolver, clock);
                trace.setOrder(order);
                std::vector<HopRecord> hops;
                ASSERT_TRUE(trace.trace(v6 ? chain.hop(3).v6 : chain.hop(3).v4, hops, 30, 500, 3)) << trace.lastError();
                // Three records mean that the trace stops at the target and that the silent router
                // keeps its place in the list instead of being left out.
                ASSERT_EQ(hops.size(), 3u);
                EXPECT_EQ(hops[0].errorCode, 0u);
                EXPECT_EQ(hops[0].address.text(), v6 ? chain.hop(1).v6 : chain.hop(1).v4);
                EXPECT_EQ(hops[1].errorCode, 11010u);
                EXPECT_EQ(hops[2].errorCode, 0u);
                EXPECT_EQ(hops[2].address.text(), v6 ? chain.hop(3).v6 : chain.hop(3).v4);
            }
        }
    }
}

TEST_F(NetnsTest, PingCommandPrintsTheWindowsLinesOnEitherSocket) {
    NetnsChain& chain = shortChain();
    ASSERT_FALSE(chain.problem()) << *chain.problem();
    // Unprivileged, with no capability: only the datagram socket is possible.
    std::string out;
    // The 2 asks for two echoes, hence two lines. The daemon finds the name in the client's hosts
    // file, and the target sits on link 3, which gives 10.151.3.2.
    ASSERT_EQ(daemon(chain, {"--ping", "target.quibnet.test", "2"}, true, &out), 0) << out;
    EXPECT_THAT(linesOf(out), ElementsAre(MatchesRegex(pattern("10.151.3.2 [target.quibnet.test], replied in N ms")),
                                          MatchesRegex(pattern("10.151.3.2 [target.quibnet.test], replied in N ms"))));
    // A name that resolves only to IPv6.
    ASSERT_EQ(daemon(chain, {"--ping", "target-6.quibnet.test", "1"}, true, &out), 0) << out;
    EXPECT_THAT(linesOf(out),
                ElementsAre(MatchesRegex(pattern("fd00:151:3::2 [target-6.quibnet.test], replied in N ms"))));
    // Root with the datagram socket closed to every group: the raw socket.
    ASSERT_TRUE(chain.setPingGroupRange(chain.client(), "1 0"));
    // The argument is an address this time, so the name in the brackets has to come from a reverse
    // lookup.
    ASSERT_EQ(daemon(chain, {"--ping", "10.151.3.2", "1"}, false, &out), 0) << out;
    EXPECT_THAT(linesOf(out), ElementsAre(MatchesRegex(pattern("10.151.3.2 [target.quibnet.test], replied in N ms"))));
    // Neither: the line names the sysctl, and the command could not run.
    const int status = daemon(chain, {"--ping", "10.151.3.2", "1"}, true, &out);
    // Put back before the status and the text are judged, because other tests ping and trace on
    // this chain as nobody and need the datagram socket. That is why the status is kept in a
    // variable first.
    EXPECT_TRUE(chain.setPingGroupRange(chain.client(), "0 2147483647"));
    EXPECT_EQ(status, 1);
    EXPECT_THAT(linesOf(out), ElementsAre(::testing::AllOf(::testing::StartsWith("Error 10013 ("),
                                                           ::testing::HasSubstr("net.ipv4.ping_group_range"))));
    // The French lines when the settings say French.
    ASSERT_EQ(daemon(chain, {"--set", "MISCELLANEOUS/LANGUAGE=0"}, true, nullptr), 0);
    // Both this run and the --set before it are nobody's, so they share the folder through which
    // the language is passed on.
    ASSERT_EQ(daemon(chain, {"--ping", "nowhere.quibnet.test", "1"}, true, &out), 1);
    EXPECT_THAT(linesOf(out), ElementsAre("Error 11001 (nom de machine introuvable)"));
}

TEST_F(NetnsTest, TracerouteCommandShowsTheSilentRouterAsAStarLine) {
    NetnsChain& chain = shortChain();
    ASSERT_FALSE(chain.problem()) << *chain.problem();
    std::string out;
    // The silent hop waits its whole probe time (30 s) once; the others answer at once.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(daemon(chain, {"--traceroute", "target.quibnet.test"}, true, &out), 0) << out;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_THAT(linesOf(out),
                ElementsAre(MatchesRegex(pattern("  1 - N ms - N ms - N ms - router1.quibnet.test [10.151.1.2]")),
                            "  2 - * - * - * - Error:11010 (request timed out)",
                            MatchesRegex(pattern("  3 - N ms - N ms - N ms - target.quibnet.test [10.151.3.2]")),
                            "Trace complete."));
    // Three probes waited for one after the other would take 3 x 30 = 90 s. Staying under 40 s
    // shows that they share a single wait, with 10 s to spare for everything else.
    EXPECT_LT(took, std::chrono::seconds(40));
}

TEST_F(NetnsTest, ATargetTwelveHopsAwayIsReachedByPingAndTraced) {
    NetnsChain& chain = longChain();
    ASSERT_FALSE(chain.problem()) << *chain.problem();
    std::string out;
    ASSERT_EQ(daemon(chain, {"--ping", "target.quibnet.test", "1"}, true, &out), 0) << out;
    EXPECT_THAT(linesOf(out), ElementsAre(MatchesRegex(pattern("10.152.12.2 [target.quibnet.test], replied in N ms"))));
    ASSERT_EQ(daemon(chain, {"--traceroute", "10.152.12.2"}, true, &out), 0) << out;
    const std::vector<std::string> lines = linesOf(out);
    // Eleven routers, the target and the closing line: 11 + 1 + 1 = 13.
    ASSERT_EQ(lines.size(), 13u) << out;
    // Hop k is on line k - 1 and answers from 10.152.k.2. The two leading spaces stay the same for
    // hops 10 and 11, as the number is not padded to a width.
    for (int k = 1; k <= 11; ++k) {
        EXPECT_THAT(lines[static_cast<std::size_t>(k - 1)],
                    MatchesRegex(pattern("  " + std::to_string(k) + " - N ms - N ms - N ms - router" +
                                         std::to_string(k) + ".quibnet.test [10.152." + std::to_string(k) + ".2]")));
    }
    EXPECT_THAT(lines[11], MatchesRegex(pattern("  12 - N ms - N ms - N ms - target.quibnet.test [10.152.12.2]")));
    EXPECT_EQ(lines[12], "Trace complete.");
}

}  // namespace
}  // namespace quibnet
