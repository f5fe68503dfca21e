#include "web/EzTracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "base/ProfileStore.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeHttp.h"
#include "fakes/FakeMonitorMessages.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"
#include "web/TrackedPages.h"

namespace quibnet {
namespace {

using test::FakeHttp;
using ::testing::ElementsAre;

// Counts WM_TRACKDONE as the window would, and lets the test wait (bounded) for the checks'
// threads to get there.
class DoneCounter {
public:
    // The lambda captures this counter by address, so the counter must outlive the checks that
    // call it. The caller has to keep the returned pointer: a check given a weak pointer finds no
    // handler once the last owner is gone.
    std::shared_ptr<const TrackDoneHandler> handler() {
        return std::make_shared<const TrackDoneHandler>([this] {
            std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        });
    }
    // The predicate is tested before sleeping, so checks that ended before this call are counted
    // and no wake-up can be missed. Returns false when the time runs out.
    bool waitFor(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= n; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// The members outlive the locals of a test body, so a tracker declared in a test goes before the
// fakes and the counter it uses.
class EzTrackerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path file = dir / kTrackedPagesFileName;
    test::FakeClock clock;
    FakeHttp http;
    // Takes the clock, which must therefore be declared above it.
    test::FakeMonitorMessages messages{clock};
    test::SyncMainThread mainThread;
    DoneCounter done;
};

TEST_F(EzTrackerTest, AFailedCheckLogsTwoLinesThenTellsTheWindow) {
    ASSERT_TRUE(addTrackedPage(file, "Down", "http://down.test/"));
    http.queue(FakeHttp::failure("Could not resolve host: down.test", 6));
    // Held outside the block so that the handler still exists when the check reports.
    const auto handler = done.handler();
    {
        EzTracker tracker(TrackServices{http, messages, clock, mainThread}, file);
        tracker.StartCheck("Down", kLanguageEnglish, handler);
        // Waits inside the block, because destroying the tracker stops a check still under way and
        // its result would then not be written.
        ASSERT_TRUE(done.waitFor(1));
    }
    std::vector<std::string> lines;
    for (const auto& m : messages.messages()) {
        lines.push_back(m.text);
    }
    // The title line comes first, so the error text that follows it can be tied to a page.
    EXPECT_THAT(lines, ElementsAre("EZTrack : Down", "Could not resolve host: down.test"));
    EXPECT_EQ(profile::readString(file, "Down", "ERROR", ""), "1");
}

// The engine thread of these tests, telling the test each time a send has been handled.
class WatchedMainThread final : public MainThread {
public:
    using MainThread::send;
    // Counts after the inner send has returned, so a test that wakes up knows the function has
    // run. The lock is taken just for the count and is not held while that function runs.
    bool send(std::function<void()> fn, std::stop_token stop) override {
        const bool sent = inner_.send(std::move(fn), stop);
        std::lock_guard lock(mutex_);
        ++sends_;
        changed_.notify_all();
        return sent;
    }
    // Posts are passed on without being counted; waitForSends sees sends alone.
    bool post(std::function<void()> fn) override { return inner_.post(std::move(fn)); }
    // Answers true whichever thread asks, including a check's own.
    bool onEngineThread() const override { return true; }
    bool waitForSends(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sends_ >= n; });
    }

private:
    test::SyncMainThread inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int sends_ = 0;
};

TEST_F(EzTrackerTest, ACheckThatEndsAfterTheWindowClosedOnlyUpdatesTheFile) {
    ASSERT_TRUE(addTrackedPage(file, "Page", "http://page.test/"));
    http.queue(FakeHttp::answer(200, "page\n"));
    WatchedMainThread watched;
    // Needs no inner block: declared after the main thread it uses, it is destroyed before it.
    EzTracker tracker(TrackServices{http, messages, clock, watched}, file);
    std::weak_ptr<const TrackDoneHandler> closed;
    {
        auto handler = done.handler();
        // The weak pointer expires at the closing brace, before the check starts, so the outcome
        // does not depend on timing.
        closed = handler;
    }  // the window went before the check ended
    tracker.StartCheck("Page", kLanguageEnglish, closed);
    // The done count stays at 0 here and cannot be waited for, so the test waits for the send
    // instead. The file is written before that send, which lets the key be read straight
    // afterwards.
    ASSERT_TRUE(watched.waitForSends(1)) << "WM_TRACKDONE is sent all the same";
    EXPECT_EQ(done.count(), 0) << "and finds no window";
    // A good check logs nothing; the two lines belong to a failed one.
    EXPECT_EQ(messages.count("logLine"), 0u);
    EXPECT_EQ(profile::readString(file, "Page", "ERRORMSG", ""), "OK");
}

// A download that lasts until it is told to stop.
class HangingHttp final : public Http {
public:
    // The predicate is always false, so the wait ends just when a stop is requested; nobody needs
    // to notify the temporary condition variable. Waiting releases the mutex, which lets
    // waitStarted take it meanwhile.
    Result<HttpResponse> get(const HttpRequest&, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        started_ = true;
        changed_.notify_all();
        std::condition_variable_any().wait(lock, stop, [] { return false; });
        return Error{"Callback aborted", 42};
    }
    bool waitStarted() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
};

TEST_F(EzTrackerTest, TheEngineGoingStopsTheChecksAndNothingIsWritten) {
    ASSERT_TRUE(addTrackedPage(file, "Slow", "http://slow.test/"));
    const std::string before = test::readFile(file);
    HangingHttp hanging;
    // Kept alive to the end, so a count of 0 comes from the stop and not from a window that has
    // gone.
    const auto handler = done.handler();
    {
        EzTracker tracker(TrackServices{hanging, messages, clock, mainThread}, file);
        tracker.StartCheck("Slow", kLanguageEnglish, handler);
        // Without this wait the tracker could be destroyed before the download began, and the test
        // would not cover stopping one in progress.
        ASSERT_TRUE(hanging.waitStarted());
        EXPECT_EQ(tracker.running(), 1u);
    }
    // Comparing the whole file shows that the aborted download was not stored as an error either.
    EXPECT_EQ(test::readFile(file), before);
    EXPECT_EQ(messages.count("logLine"), 0u);
    EXPECT_EQ(done.count(), 0);
}

// The checks update different sections of one file at the same time. If two of them read it,
// changed it and wrote it back without excluding each other, the later write would lose the keys
// of the earlier one.
TEST_F(EzTrackerTest, TenChecksAtOnceLoseNoKey) {
    constexpr int kPages = 10;
    for (int i = 0; i < kPages; ++i) {
        ASSERT_TRUE(addTrackedPage(file, "Page " + std::to_string(i), "http://page.test/" + std::to_string(i)));
    }
    // A default answer rather than a queue, as the order in which the threads ask is not known.
    http.setDefault(FakeHttp::answer(200, "<html>\nsame page everywhere\n</html>\n"));
    const auto handler = done.handler();
    EzTracker tracker(TrackServices{http, messages, clock, mainThread}, file);
    for (int i = 0; i < kPages; ++i) {
        tracker.StartCheck("Page " + std::to_string(i), kLanguageEnglish, handler);
    }
    ASSERT_TRUE(done.waitFor(kPages));
    // The clock is not advanced, so one value fits all ten pages.
    const std::string now = std::to_string(clock.nowSeconds());
    for (int i = 0; i < kPages; ++i) {
        const std::string title = "Page " + std::to_string(i);
        SCOPED_TRACE(title);
        EXPECT_EQ(profile::readString(file, title, "URL", ""), "http://page.test/" + std::to_string(i));
        EXPECT_EQ(profile::readString(file, title, "ERROR", ""), "0");
        EXPECT_EQ(profile::readString(file, title, "ERRORMSG", ""), "OK");
        EXPECT_EQ(profile::readString(file, title, "CHECKSUM", "").size(), 32u);
        // Each line counts with a CR LF: 6+2 for the opening tag, 20+2 for the text and 7+2 for
        // the closing tag give 39.
        EXPECT_EQ(profile::readString(file, title, "PAGESIZE", ""), "39");
        EXPECT_EQ(profile::readString(file, title, "LASTCHECK", ""), now);
        // The first good download of a page counts as a change, so both times are equal.
        EXPECT_EQ(profile::readString(file, title, "LASTCHANGE", ""), now);
    }
    EXPECT_EQ(loadTrackedPages(file).size(), static_cast<std::size_t>(kPages));
}

}  // namespace
}  // namespace quibnet
