#include "platform/qt/QtMainThread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <optional>
#include <thread>

#include "fakes/LoopContracts.h"

namespace quibnet {
namespace {

using test::LoopDriver;

// The application's own loop, so that its end (aboutToQuit) is what releases blocked senders.
LoopDriver applicationLoop(QtMainThread& main) {
    return LoopDriver{[] { return QCoreApplication::exec(); }, [](int code) { QCoreApplication::exit(code); },
                      [&] { return main.pendingCalls(); }};
}

struct Case {
    const char* name;
    void (*check)(MainThread&, const LoopDriver&);
};
const Case kCases[] = {
    {"workersSendWhileTheLoopRuns", &test::main_thread_contract::workersSendWhileTheLoopRuns},
    {"sendOnTheEngineThreadRunsDirectly", &test::main_thread_contract::sendOnTheEngineThreadRunsDirectly},
    {"sendBlockedWhileTheLoopEndsReturnsFalse", &test::main_thread_contract::sendBlockedWhileTheLoopEndsReturnsFalse},
    {"stoppedSenderGivesUpOnlyWhatHasNotStarted",
     &test::main_thread_contract::stoppedSenderGivesUpOnlyWhatHasNotStarted},
};

// Each case on a fresh QtMainThread: the application's quit at the end of a case closes it.
TEST(QtMainThread, KeepsTheMainThreadContract) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QtMainThread main;
        c.check(main, applicationLoop(main));
        EXPECT_TRUE(main.closed());
    }
}

// A modal dialog or message box runs a nested loop on the GUI thread; workers must be served
// inside it, or a worker's report would wait until the user closes the box.
TEST(QtMainThread, SendsAreServedInsideANestedLoop) {
    QtMainThread main;
    QEventLoop outer;
    std::optional<bool> result;
    bool servedInNested = false;
    std::jthread worker;
    main.post([&] {
        QEventLoop nested;
        worker = std::jthread([&] {
            result = main.send([&] {
                servedInNested = true;
                nested.quit();
            });
        });
        nested.exec();
        outer.quit();
    });
    outer.exec();
    worker.join();
    EXPECT_EQ(result, true);
    EXPECT_TRUE(servedInNested);
    EXPECT_FALSE(main.closed());  // a nested or local loop ending is not the application's end
}

TEST(QtMainThread, CloseReleasesAndRefuses) {
    QtMainThread main;
    main.close();
    bool ran = false;
    std::optional<bool> fromWorker;
    std::jthread([&] { fromWorker = main.send([&] { ran = true; }); }).join();
    EXPECT_EQ(fromWorker, false);
    EXPECT_FALSE(main.send([&] { ran = true; }));
    EXPECT_FALSE(main.post([&] { ran = true; }));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quibnet
