/*
 * Checks the loading of the daily traffic files and the worker that runs a job on its own thread.
 * The load routine is called directly, with a lambda as its cancel question and a WorkProgress
 * that is read back afterwards. The worker tests go through a fake main thread: the job's result
 * is posted to it and stays queued until the test calls drain, which runs the delivery on the
 * test's own thread. These tests therefore wait for the post, then drain, then look at the
 * results.
 */
#include "traffic/StatsLoader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using ::testing::ElementsAre;

std::filesystem::path fixtures() {
    return test::sourceDir() / "tests/data/logfiles";
}

std::vector<std::string> dates(const LoadedHistory& loaded) {
    std::vector<std::string> out;
    for (const DayRow& row : loaded.rows) {
        out.push_back(row.dayText());
    }
    return out;
}

TEST(StatsLoaderTest, LoadingGivesTheDaysNewestFirstAndTheHoursOfTheNewest) {
    WorkProgress progress;
    const LoadedHistory loaded = StatsThreadProc(
        fixtures(), [] { return false; }, progress);
    EXPECT_THAT(dates(loaded),
                ElementsAre("20240303", "20240302", "20240301", "20240229", "notes.LOG", "20241301.LOG"));
    EXPECT_FALSE(loaded.cancelled);
    EXPECT_EQ(loaded.newest.down[23], 2048u);
    EXPECT_EQ(loaded.newest.up[23], 1024u);
    // Index 1 is 20240302, and its 86400 KB are the sum of the whole day; newest holds the single
    // hours of index 0.
    EXPECT_EQ(loaded.rows[1].downKB, 86400u);
    const WorkProgress::Snapshot last = progress.snapshot();
    EXPECT_EQ(last.text, str::kCalculatingData);
    // Six counts the two names that are not dates as well: they are steps like the four days.
    EXPECT_EQ(last.done, 6u);
    EXPECT_EQ(last.total, 6u);
}

TEST(StatsLoaderTest, CancelKeepsTheRowsReadSoFar) {
    WorkProgress progress;
    int asked = 0;
    // Asked once after the listing, then before each file: the fourth time is before the third file.
    const LoadedHistory loaded = StatsThreadProc(
        fixtures(), [&] { return ++asked >= 4; }, progress);
    EXPECT_TRUE(loaded.cancelled);
    EXPECT_THAT(dates(loaded), ElementsAre("20240303", "20240302"));
    EXPECT_EQ(progress.snapshot().done, 2u);

    // The question asked after the listing is already answered yes, so no file is read.
    const LoadedHistory none = StatsThreadProc(
        fixtures(), [] { return true; }, progress);
    EXPECT_TRUE(none.cancelled);
    EXPECT_TRUE(none.rows.empty());
}

TEST(StatsLoaderTest, NoFolderGivesAnEmptyHistory) {
    test::TempDir tmp;
    WorkProgress progress;
    const LoadedHistory loaded = StatsThreadProc(
        tmp / "LOGFILES", [] { return false; }, progress);
    EXPECT_TRUE(loaded.rows.empty());
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(loaded.folderProblem.has_value());
    EXPECT_THAT(*loaded.folderProblem, ::testing::HasSubstr("LOGFILES"));
    EXPECT_EQ(progress.snapshot().total, 0u);
    EXPECT_EQ(loaded.newest, DayTraffic{});
}

// Waits, without sleeping, until the worker has posted its result.
void awaitPost(const test::SyncMainThread& mainThread) {
    // There is no time limit here, so call it only for a job that can return by itself or has been
    // cancelled.
    while (mainThread.pendingPosts() == 0) {
        std::this_thread::yield();
    }
}

TEST(StatsWorkerTest, TheResultArrivesOnTheWindowsThreadOnce) {
    test::SyncMainThread mainThread;
    // A plain vector is enough: the callback runs inside drain, on this thread.
    std::vector<int> results;
    StatsWorker<int> worker(
        mainThread,
        [](const CancelCheck&, WorkProgress& progress) {
            progress.start(str::kLoadingData, 3);
            progress.step();
            return 42;
        },
        [&](int result) { results.push_back(result); });
    awaitPost(mainThread);
    EXPECT_TRUE(results.empty()) << "nothing before the window's loop runs";
    // The job has returned 42 by now, but done() waits for the delivery.
    EXPECT_FALSE(worker.done());
    mainThread.drain();
    EXPECT_THAT(results, ElementsAre(42));
    EXPECT_TRUE(worker.done());
    EXPECT_EQ(worker.progress().done, 1u);
    EXPECT_EQ(worker.progress().total, 3u);
}

TEST(StatsWorkerTest, CancelStopsTheJobAndStillHandsOverWhatItDid) {
    test::SyncMainThread mainThread;
    // Atomic, since the job sets it on the worker's thread while this one polls it.
    std::atomic<bool> started{false};
    std::vector<int> results;
    StatsWorker<int> worker(
        mainThread,
        [&](const CancelCheck& cancelled, WorkProgress&) {
            started = true;
            while (!cancelled()) {
                std::this_thread::yield();
            }
            return 7;
        },
        [&](int result) { results.push_back(result); });
    // Waits for the job to be in its loop, so that the cancel reaches it while it runs.
    while (!started) {
        std::this_thread::yield();
    }
    worker.cancel();
    EXPECT_TRUE(worker.cancelled());
    awaitPost(mainThread);
    mainThread.drain();
    EXPECT_THAT(results, ElementsAre(7));
}

// Closing the window stops the job and nothing is handed over afterwards, not even a result
// already on its way; the delivery may itself close the window.
TEST(StatsWorkerTest, AWindowThatGoesGetsNothingAndMayGoInsideTheDelivery) {
    test::SyncMainThread mainThread;
    int delivered = 0;
    {
        // Declared before the worker and so destroyed after it: the job may touch the flag until
        // the destructor has joined the thread.
        std::atomic<bool> started{false};
        StatsWorker<int> running(
            mainThread,
            [&](const CancelCheck& cancelled, WorkProgress&) {
                started = true;
                while (!cancelled()) {
                    std::this_thread::yield();
                }
                return 1;
            },
            [&](int) { ++delivered; });
        while (!started) {
            std::this_thread::yield();
        }
    }  // the window closes during the job: the job stops, the destructor joins it
    {
        StatsWorker<int> finished(
            mainThread, [](const CancelCheck&, WorkProgress&) { return 2; }, [&](int) { ++delivered; });
        awaitPost(mainThread);
    }  // closed with the result queued
    // Both posts were still queued and both are taken out here, which gives the 2, but neither
    // calls its callback.
    EXPECT_EQ(mainThread.drain(), 2u);
    EXPECT_EQ(delivered, 0);

    // Declared empty first so that the callback can capture it by reference; the callback runs in
    // drain, when the pointer has long been set.
    std::unique_ptr<StatsWorker<int>> worker;
    worker = std::make_unique<StatsWorker<int>>(
        mainThread, [](const CancelCheck&, WorkProgress&) { return 3; },
        [&](int result) {
            // The result is stored before the reset, which destroys the worker while its own
            // delivery is still running.
            delivered = result;
            worker.reset();
        });
    awaitPost(mainThread);
    mainThread.drain();
    EXPECT_EQ(delivered, 3);
    EXPECT_EQ(worker, nullptr);
}

}  // namespace
}  // namespace quibnet
