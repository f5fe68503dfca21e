/*
 * Tests an ICMP echo tool from the bottom up: the mapping of answers and errno values to status
 * codes and their texts, then a single echo, then the ping worker that turns echoes into lines. In
 * the echo tests a host name goes through a fake resolver to an address, and the echo goes to a
 * fake network whose route function picks the answer and its delay. That delay passes on a shared
 * fake clock, so round trips and timeouts are exact and take no real time. A null route, or one
 * that returns nothing, stands for silence. Settings of the fake network last until changed, so
 * the order of steps within a test matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "fakes/FakeClock.h"
#include "fakes/FakeNetTools.h"
#include "tools/IcmpEcho.h"

namespace quibnet {
namespace {

using test::FakeIcmpNetwork;
using ::testing::ElementsAre;

// Both addresses come from blocks reserved for documentation. They differ so that an error sent by
// a router on the way can be told from an answer of the target.
const IpAddress kTarget = IpAddress::v4(198, 51, 100, 7);
const IpAddress kRouter = IpAddress::v4(192, 0, 2, 1);

// The code matters for Unreachable answers and errorNumber for LocalError ones; the other kinds
// leave both at zero.
IcmpAnswer answerOf(IcmpAnswer::Kind kind, IpAddress from, int code = 0, int errorNumber = 0) {
    IcmpAnswer a;
    a.kind = kind;
    a.from = from;
    a.code = code;
    a.errorNumber = errorNumber;
    return a;
}

TEST(IcmpStatusTest, AnswersAndErrorsMapToTheEchoStatusCodes) {
    using K = IcmpAnswer::Kind;
    const auto v4 = IpAddress::Family::V4;
    const auto v6 = IpAddress::Family::V6;
    // The family is part of the input because ICMP and ICMPv6 number their unreachable codes
    // differently: code 3 is the port in IPv4 (11005) but the address in IPv6 (11003), and code 4
    // is fragmentation needed in IPv4 (11009) but the port in IPv6 (11005).
    struct Case {
        IcmpAnswer answer;
        IpAddress::Family family;
        int status;
    } cases[] = {
        {answerOf(K::EchoReply, kTarget), v4, 0},
        {answerOf(K::TimeExceeded, kRouter), v4, 11013},
        {answerOf(K::TimeExceeded, kRouter), v6, 11013},
        {answerOf(K::Unreachable, kRouter, 0), v4, 11002},   // network
        {answerOf(K::Unreachable, kRouter, 1), v4, 11003},   // host
        {answerOf(K::Unreachable, kRouter, 2), v4, 11004},   // protocol
        {answerOf(K::Unreachable, kRouter, 3), v4, 11005},   // port
        {answerOf(K::Unreachable, kRouter, 4), v4, 11009},   // fragmentation needed
        {answerOf(K::Unreachable, kRouter, 13), v4, 11003},  // administratively filtered
        {answerOf(K::Unreachable, kRouter, 0), v6, 11002},   // no route
        {answerOf(K::Unreachable, kRouter, 3), v6, 11003},   // address unreachable
        {answerOf(K::Unreachable, kRouter, 4), v6, 11005},   // port
        {answerOf(K::LocalError, kRouter, 0, EHOSTUNREACH), v4, 11003},
        {answerOf(K::LocalError, kRouter, 0, EMSGSIZE), v4, 11009},
    };
    for (const Case& c : cases) {
        // The rows have no names, so a failure prints kind, code and errno to identify the row.
        EXPECT_EQ(statusOfAnswer(c.answer, c.family), c.status)
            << static_cast<int>(c.answer.kind) << "/" << c.answer.code << "/" << c.answer.errorNumber;
    }
    // The same codes are reached from a bare errno, as when a send fails locally and there is no
    // answer to read. EIO ends as 11050, the general failure.
    EXPECT_EQ(statusOfErrno(ENETUNREACH), 11002);
    EXPECT_EQ(statusOfErrno(EPERM), 10013);
    EXPECT_EQ(statusOfErrno(EIO), 11050);
}

// Language 0 is French and 1 is English. The word Error stays the same in both; the meaning in
// brackets is what gets translated.
TEST(IcmpStatusTest, ErrorLinesPutTheMeaningAfterTheCodeInTheLanguage) {
    EXPECT_EQ(errorLine(11010, 1), "Error 11010 (request timed out)");
    EXPECT_EQ(errorLine(11010, 0), "Error 11010 (délai d'attente dépassé)");
    EXPECT_EQ(errorLine(11013, 1), "Error 11013 (time to live expired in transit)");
    EXPECT_EQ(errorLine(11003, 1), "Error 11003 (destination host unreachable)");
    EXPECT_EQ(errorLine(11001, 1), "Error 11001 (host name not found)");
    EXPECT_EQ(errorLine(4242, 1), "Error 4242");  // a code without a text keeps the bare form
    EXPECT_EQ(codeWithMeaning(11010, 1), "Error:11010 (request timed out)");
    // Neither socket allowed: the line names the sysctl and the capability, in both languages.
    for (const int language : {0, 1}) {
        const std::string line = errorLine(icmpstatus::kNotPermitted, language);
        EXPECT_THAT(line, ::testing::StartsWith("Error 10013 ("));
        EXPECT_THAT(line, ::testing::HasSubstr("net.ipv4.ping_group_range"));
        EXPECT_THAT(line, ::testing::HasSubstr("CAP_NET_RAW"));
    }
}

// Leading blanks and a sign are accepted, reading ends at the first character that is not a digit,
// and text without a leading number gives 0. A value too large for an int is held at 2147483647
// instead of wrapping, and a negative one is passed on as it is.
TEST(IcmpStatusTest, AttemptsAreReadAsFarAsTheyGo) {
    const std::pair<const char*, int> cases[] = {{"5", 5},   {"12abc", 12}, {"  3", 3}, {"-2", -2},
                                                 {"abc", 0}, {"", 0},       {"+4", 4},  {"99999999999", 2147483647}};
    for (const auto& [text, attempts] : cases) {
        EXPECT_EQ(parseAttempts(text), attempts) << text;
    }
}

class IcmpEchoTest : public ::testing::Test {
protected:
    IcmpEchoTest() {
        // The name is known in both directions: forward for the echo to find the address, reverse
        // for the ping lines to show the name.
        resolver.names["target.test"] = {kTarget};
        resolver.reverseNames[kTarget] = "target.test";
    }
    test::FakeClock clock;
    test::FakeNameResolver resolver;
    FakeIcmpNetwork net{clock};
    // Holds on to the three fakes above, so it has to be declared after them.
    CIcmpEcho echo{net, resolver, clock};
};

TEST_F(IcmpEchoTest, AGoodReplyGivesTheAddressAndTheRoundTrip) {
    net.route = [](const IpAddress& to, int) {
        return FakeIcmpNetwork::Reply{12, answerOf(IcmpAnswer::Kind::EchoReply, to)};
    };
    const Result<EchoReply> reply = echo.echo("target.test", 64, 5000, 32);
    ASSERT_TRUE(reply) << reply.error().code;
    EXPECT_EQ(reply->address, kTarget);
    // The 12 ms are the delay given by the route, measured on the fake clock.
    EXPECT_EQ(reply->roundTripMs, 12u);
    ASSERT_EQ(net.sent().size(), 1u);
    EXPECT_EQ(net.sent()[0].timeToLive, 64);
    EXPECT_EQ(net.sent()[0].dataSize, 32u);
}

TEST_F(IcmpEchoTest, FailuresCarryTheirCodes) {
    // elapsedMs tells where a case ends: silence uses up the whole timeout of 5000 ms, an error
    // from a router returns as soon as it arrives, and a failure before anything is sent takes no
    // time.
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::string host;
        int code;
        std::int64_t elapsedMs;
    } cases[] = {
        {"silence", [&] { net.route = nullptr; }, "target.test", 11010, 5000},
        {"time exceeded",
         [&] {
             net.route = [](const IpAddress&, int) {
                 return FakeIcmpNetwork::Reply{3, answerOf(IcmpAnswer::Kind::TimeExceeded, kRouter)};
             };
         },
         "target.test", 11013, 3},
        {"other data",
         [&] {
             net.route = [](const IpAddress& to, int) {
                 return FakeIcmpNetwork::Reply{1, answerOf(IcmpAnswer::Kind::EchoReply, to)};
             };
             // Drops the first byte of the echoed data. The answer is an echo reply from the right
             // address, so the comparison of the data is what turns it into code 59.
             net.alterData = [](std::string data) { return data.substr(1); };
         },
         "target.test", 59, 1},
        {"unknown name", [] {}, "nowhere.test", 11001, 0},
        {"no socket",
         [&] {
             net.openFailure = Error{"refused", IcmpSockets::kNotPermitted};
         },
         "target.test", 10013, 0},
        {"no route",
         [&] {
             // The open failure of the previous case has to go first, or the socket would be
             // refused again and the send not reached.
             net.openFailure.reset();
             net.sendFailure = Error{"Network is unreachable", ENETUNREACH};
         },
         "target.test", 11002, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        const std::int64_t before = clock.monotonicMs();
        const Result<EchoReply> reply = echo.echo(c.host, 64, 5000, 32);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().code, c.code);
        EXPECT_EQ(clock.monotonicMs() - before, c.elapsedMs);
        // Undone after each case so that altered data does not leak into the next one.
        net.alterData = nullptr;
    }
}

TEST_F(IcmpEchoTest, ALateAnswerToAnEarlierEchoIsNotTakenForTheCurrentOne) {
    // The first echo's reply comes after its timeout; the second echo must not take it.
    int count = 0;
    // The first echo gives up at 5000 ms and the second starts there, waiting until 10000 ms. The
    // late reply arrives at 7000 ms, in the middle of that second wait, and the second echo has no
    // answer of its own. Taking the late one would give success instead of 11010.
    net.route = [&](const IpAddress& to, int) -> std::optional<FakeIcmpNetwork::Reply> {
        ++count;
        if (count == 1) {
            return FakeIcmpNetwork::Reply{7000, answerOf(IcmpAnswer::Kind::EchoReply, to)};
        }
        return std::nullopt;
    };
    EXPECT_EQ(echo.echo("target.test", 64, 5000, 32).error().code, 11010);
    EXPECT_EQ(echo.echo("target.test", 64, 5000, 32).error().code, 11010);
}

TEST_F(IcmpEchoTest, ThePingWorkerWritesOneLinePerAttemptWithTheDefaultTimeToLive) {
    net.route = [](const IpAddress& to, int ttl) -> std::optional<FakeIcmpNetwork::Reply> {
        if (ttl < 12) {
            return FakeIcmpNetwork::Reply{2, answerOf(IcmpAnswer::Kind::TimeExceeded, kRouter)};
        }
        return FakeIcmpNetwork::Reply{4, answerOf(IcmpAnswer::Kind::EchoReply, to)};
    };
    std::vector<std::string> lines;
    // The worker goes on while this returns true; false tells it that the line was refused.
    const auto collect = [&](const std::string& line) {
        lines.push_back(line);
        return true;
    };
    // The target is 12 routers away: a time to live of 10 would never reach it.
    runPing({"target.test", 3}, echo, resolver, 1, collect, {});
    EXPECT_THAT(
        lines, ElementsAre("198.51.100.7 [target.test], replied in 4 ms", "198.51.100.7 [target.test], replied in 4 ms",
                           "198.51.100.7 [target.test], replied in 4 ms"));
    // A reply from an address without a name still gives its line.
    resolver.reverseNames.clear();
    lines.clear();
    // A numeric address works as the host too, though the resolver has no entry for it. Language 0
    // gives the French placeholder for the missing name.
    runPing({"198.51.100.7", 1}, echo, resolver, 0, collect, {});
    EXPECT_THAT(lines, ElementsAre("198.51.100.7 [sans nom], replied in 4 ms"));
    // No attempts, or a refused line: nothing more.
    lines.clear();
    runPing({"target.test", 0}, echo, resolver, 1, collect, {});
    runPing({"target.test", -3}, echo, resolver, 1, collect, {});
    EXPECT_TRUE(lines.empty());
    // Records the line and then refuses it, so five attempts end after the first.
    runPing({"target.test", 5}, echo, resolver, 1, [&](const std::string& line) { return collect(line) && false; }, {});
    EXPECT_EQ(lines.size(), 1u);
    // A stop ends the run without a further line.
    std::stop_source stop;
    // The stop is requested before the run starts, so the worker has to check the token before its
    // first line.
    stop.request_stop();
    lines.clear();
    runPing({"target.test", 5}, echo, resolver, 1, collect, stop.get_token());
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace quibnet
