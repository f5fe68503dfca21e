#include "fakes/SyncMainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quibnet::test {
namespace {

TEST(SyncMainThread, SendRunsAtOncePostsWaitForDrain) {
    SyncMainThread main;
    std::vector<int> order;
    EXPECT_TRUE(main.post([&] {
        order.push_back(2);
        main.post([&] { order.push_back(4); });  // posted while draining: same drain, after the rest
    }));
    EXPECT_TRUE(main.post([&] { order.push_back(3); }));
    EXPECT_TRUE(main.send([&] { order.push_back(1); }));
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_EQ(main.pendingPosts(), 2u);
    EXPECT_EQ(main.drain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(main.sendCount(), 1);
}

TEST(SyncMainThread, ClosedRefusesEverythingAndDropsQueuedPosts) {
    SyncMainThread main;
    bool ran = false;
    main.post([&] { ran = true; });
    main.close();
    EXPECT_FALSE(main.send([&] { ran = true; }));
    EXPECT_FALSE(main.post([&] { ran = true; }));
    EXPECT_EQ(main.drain(), 0u);
    EXPECT_FALSE(ran);
}

TEST(SyncMainThread, StoppedSenderDoesNotRun) {
    SyncMainThread main;
    std::stop_source stop;
    stop.request_stop();
    bool ran = false;
    EXPECT_FALSE(main.send([&] { ran = true; }, stop.get_token()));
    EXPECT_FALSE(ran);
}

// Workers of an engine test send from real threads: their calls must never overlap, as they
// would not on a real engine thread. A call may send again (re-entrant).
TEST(SyncMainThread, SendsFromThreadsRunOneAtATime) {
    SyncMainThread main;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    int total = 0;  // touched only inside calls
    {
        std::vector<std::jthread> workers;
        for (int w = 0; w < 8; ++w) {
            workers.emplace_back([&] {
                for (int n = 0; n < 200; ++n) {
                    main.send([&] {
                        if (inside.fetch_add(1) != 0) {
                            overlapped = true;
                        }
                        ++total;
                        inside.fetch_sub(1);
                        main.send([&] { ++total; });
                    });
                }
            });
        }
    }
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(total, 8 * 200 * 2);
}

}  // namespace
}  // namespace quibnet::test
