// The RAS page's entries come from a worker: the answer reaches the engine thread by a post, and
// one nobody waits for any more is dropped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/DialEntryLister.h"
#include "fakes/FakeDialer.h"
#include "fakes/SyncMainThread.h"

namespace quibnet::config {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Drains the posts until one has come (the worker runs on its own time), bounded.
bool drainUntil(test::SyncMainThread& main, const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        if (main.drain() == 0) {
            std::this_thread::sleep_for(5ms);
        }
    }
    return done();
}

TEST(DialEntryLister, TheAnswerComesOnTheEngineThreadByAPost) {
    test::FakeDialer dialer;
    dialer.setEntries({"My ISP", "Backup"});
    test::SyncMainThread main;
    DialEntryLister lister(&dialer, main);
    std::optional<DialEntryLister::Answer> answer;
    const auto ticket = lister.list([&](const DialEntryLister::Answer& a) { answer = a; });
    ASSERT_TRUE(drainUntil(main, [&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->ok());
    EXPECT_THAT(answer->value(), ElementsAre("My ISP", "Backup"));
    EXPECT_EQ(dialer.count("entries"), 1u);
}

TEST(DialEntryLister, AFailureIsAnswerdAndADroppedTicketDropsTheAnswer) {
    test::FakeDialer dialer;
    dialer.setEntriesError(Error{"NetworkManager did not answer", 110});
    test::SyncMainThread main;
    DialEntryLister lister(&dialer, main);
    std::optional<DialEntryLister::Answer> first;
    int late = 0;
    auto ticket = lister.list([&](const DialEntryLister::Answer& a) { first = a; });
    auto dropped = lister.list([&](const DialEntryLister::Answer&) { ++late; });
    dropped.reset();  // the sheet closed before the bus answered
    ASSERT_TRUE(dialer.waitForCalls("entries", 2));
    ASSERT_TRUE(drainUntil(main, [&] { return first.has_value() && lister.running() == 0; }));
    main.drain();
    EXPECT_FALSE(first->ok());
    EXPECT_EQ(first->error().text, "NetworkManager did not answer");
    EXPECT_EQ(late, 0);
}

TEST(DialEntryLister, WithoutADialUpLayerTheAnswerIsAnError) {
    test::SyncMainThread main;
    DialEntryLister lister(nullptr, main);
    std::optional<DialEntryLister::Answer> answer;
    const auto ticket = lister.list([&](const DialEntryLister::Answer& a) { answer = a; });
    EXPECT_FALSE(answer.has_value()) << "never from inside list()";
    main.drain();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok());
}

}  // namespace
}  // namespace quibnet::config
