#include "tools/TimeoutSocket.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "fakes/SyncMainThread.h"

namespace quibnet {
namespace {

TEST(SplitHostPort, TakesAnOptionalPortAfterTheHost) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    };
    const std::vector<Case> cases = {
        {"mail.example.net", "mail.example.net", 25},
        {"mail.example.net:2525", "mail.example.net", 2525},
        {"127.0.0.1:587", "127.0.0.1", 587},
        {"mail.example.net:", "mail.example.net", 25},      // an empty port is no port
        {"mail.example.net:0", "mail.example.net", 0},      // out of range: no connect accepts it
        {"mail.example.net:65536", "mail.example.net", 0},  // out of range
        {"mail.example.net:99999999999", "mail.example.net", 0},
        {"mail.example.net:25x", "mail.example.net", 0},  // not a number
        {"mail.example.net:65535", "mail.example.net", 65535},
        {"::1", "::1", 25},  // a bare IPv6 literal is all host
        {"[::1]", "::1", 25},
        {"[::1]:2525", "::1", 2525},
        {"[2001:db8::5]:26", "2001:db8::5", 26},
        {"", "", 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const HostPort hp = splitHostPort(c.text, 25);
        EXPECT_EQ(hp.host, c.host);
        EXPECT_EQ(hp.port, c.port);
    }
}

TEST(AskOnEngineThread, RunsTheQuestionOnTheEngineThreadAndPassesTheAnswer) {
    test::SyncMainThread engine;
    for (const bool answer : {true, false}) {
        int asked = 0;
        const AskRetry ask = askOnEngineThread(engine,
                                               [&] {
                                                   ++asked;
                                                   return answer;
                                               },
                                               {});
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask(), answer);
        EXPECT_EQ(asked, 1);
    }
    EXPECT_EQ(engine.sendCount(), 2);
}

TEST(AskOnEngineThread, CancelsWithoutAskingWhenNobodyCanAnswer) {
    int asked = 0;
    const auto retry = [&] {
        ++asked;
        return true;
    };

    // The daemon gives no question: the socket sees no function and cancels by itself.
    test::SyncMainThread engine;
    EXPECT_FALSE(askOnEngineThread(engine, {}, {}));

    // The engine's loop has ended.
    test::SyncMainThread ended;
    ended.close();
    EXPECT_FALSE(askOnEngineThread(ended, retry, {})());

    // The worker was told to stop.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(askOnEngineThread(engine, retry, stop.get_token())());
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace quibnet
