// The timeout socket against servers of the test on 127.0.0.1: one that says nothing, one that
// answers at once, one that closes. The reply timeouts are a few tens of milliseconds of real
// waiting; nothing measures how long a call took.
#include "tools/TimeoutSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <stop_token>
#include <string>

#include "LoopbackServer.h"
#include "SmtpPeer.h"

namespace quibnet {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;

// Long enough never to pass in a test whose data is there at once.
constexpr auto kNeverReached = 10s;

std::string received(CTimeoutSocket& socket) {
    char buffer[64];
    const Result<std::size_t> got = socket.receive(buffer, sizeof buffer);
    return got ? std::string(buffer, *got) : "error " + got.error().text;
}

TEST(TimeoutSocket, SilentServerAsksAfterTheTimeoutAndCancelEndsTheReceive) {
    LoopbackServer server([](int fd) { LoopbackServer::waitForClose(fd); });
    int asked = 0;
    CTimeoutSocket socket(50ms, [&] {
        ++asked;
        return false;  // Cancel
    });
    ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
    char buffer[16];
    const Result<std::size_t> got = socket.receive(buffer, sizeof buffer);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, ECANCELED);
    EXPECT_EQ(asked, 1);
}

TEST(TimeoutSocket, RetryKeepsWaitingAndTheQuestionComesBack) {
    LoopbackServer server([](int fd) { LoopbackServer::waitForClose(fd); });
    int asked = 0;
    CTimeoutSocket socket(40ms, [&] { return ++asked < 3; });  // Retry, Retry, Cancel
    ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
    char buffer[16];
    const Result<std::size_t> got = socket.receive(buffer, sizeof buffer);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, ECANCELED);
    EXPECT_EQ(asked, 3);
}

TEST(TimeoutSocket, RetryGetsTheAnswerThatComesLater) {
    std::promise<void> asked;
    std::future<void> answerNow = asked.get_future();
    LoopbackServer server([&](int fd) {
        answerNow.wait();  // speaks only once the question was asked
        LoopbackServer::sendText(fd, "220 late\r\n");
        LoopbackServer::waitForClose(fd);
    });
    int questions = 0;
    CTimeoutSocket socket(50ms, [&] {
        if (++questions == 1) {
            asked.set_value();
        }
        return true;
    });
    ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
    EXPECT_EQ(received(socket), "220 late\r\n");
    EXPECT_GE(questions, 1);
}

TEST(TimeoutSocket, ServerThatAnswersInTimeIsNeverAskedAbout) {
    LoopbackServer server([](int fd) {
        LoopbackServer::sendText(fd, "220 ready\r\n");
        EXPECT_EQ(LoopbackServer::readLine(fd), "helo there");
        LoopbackServer::sendText(fd, "250 hello\r\n");
        LoopbackServer::waitForClose(fd);
    });
    int asked = 0;
    CTimeoutSocket socket(kNeverReached, [&] {
        ++asked;
        return false;
    });
    ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
    EXPECT_EQ(received(socket), "220 ready\r\n");
    const Result<std::size_t> sent = socket.send("helo there\r\n");
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, 12U);
    EXPECT_EQ(received(socket), "250 hello\r\n");
    EXPECT_EQ(asked, 0);
}

TEST(TimeoutSocket, ClosedPeerGivesZeroWithoutAQuestion) {
    LoopbackServer server([](int) {});  // accepts and closes
    int asked = 0;
    CTimeoutSocket socket(kNeverReached, [&] {
        ++asked;
        return true;
    });
    ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
    char buffer[16];
    const Result<std::size_t> got = socket.receive(buffer, sizeof buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 0U);
    EXPECT_EQ(asked, 0);
}

TEST(TimeoutSocket, StopRequestEndsAWaitAtOnce) {
    std::stop_source stop;
    LoopbackServer server([&](int fd) {
        EXPECT_EQ(LoopbackServer::readLine(fd), "hello");
        stop.request_stop();  // the program ends while the client waits for the reply
        LoopbackServer::waitForClose(fd);
    });
    int asked = 0;
    CTimeoutSocket socket(
        kNeverReached,
        [&] {
            ++asked;
            return true;
        },
        stop.get_token());
    ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
    ASSERT_TRUE(socket.send("hello\r\n"));
    char buffer[16];
    const Result<std::size_t> got = socket.receive(buffer, sizeof buffer);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, ECANCELED);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(socket.send("more\r\n"));
    EXPECT_FALSE(socket.connect("127.0.0.1", server.port()));
}

TEST(TimeoutSocket, ConnectFailuresSayWhichStepFailed) {
    CTimeoutSocket socket(kNeverReached, {});
    const Result<void> refused = socket.connect("127.0.0.1", test::closedPort());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ECONNREFUSED);
    EXPECT_EQ(socket.failedStage(), CTimeoutSocket::ConnectStage::Connect);
    EXPECT_FALSE(socket.isOpen());

    ASSERT_FALSE(socket.connect("127.0.0.1", 0));
    EXPECT_EQ(socket.failedStage(), CTimeoutSocket::ConnectStage::Resolve);

    // Nothing to send on or receive from.
    EXPECT_FALSE(socket.send("x"));
    char buffer[4];
    EXPECT_FALSE(socket.receive(buffer, sizeof buffer));
}

TEST(TimeoutSocket, QuestionAskedOnTheEngineThreadWhileTheWorkerWaits) {
    // The engine: a thread of its own that runs what the worker sends and answers Cancel.
    class ThreadEngine final : public MainThread {
    public:
        using MainThread::send;
        bool send(std::function<void()> fn, std::stop_token) override {
            std::packaged_task<void()> task(std::move(fn));
            std::future<void> done = task.get_future();
            std::jthread engine([&] {
                ranOn = std::this_thread::get_id();
                task();
            });
            done.wait();
            return true;
        }
        bool post(std::function<void()>) override { return false; }
        bool onEngineThread() const override { return false; }
        std::thread::id ranOn;
    } engine;

    LoopbackServer server([](int fd) { LoopbackServer::waitForClose(fd); });
    std::thread::id askedOn;
    CTimeoutSocket socket(30ms, askOnEngineThread(engine,
                                                  [&] {
                                                      askedOn = std::this_thread::get_id();
                                                      return false;
                                                  },
                                                  {}));
    ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
    char buffer[4];
    EXPECT_FALSE(socket.receive(buffer, sizeof buffer));
    EXPECT_EQ(askedOn, engine.ranOn);
    EXPECT_NE(askedOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace quibnet

namespace quibnet {
namespace {

// A resolver that hangs (a dead name server): the worker told to stop is let go at once, the
// resolution goes on by itself and ends on its own.
TEST(TimeoutSocket, StopRequestLetsGoOfAResolutionThatHangs) {
    struct Gate {
        std::promise<void> entered, release, finished;
    };
    auto gate = std::make_shared<Gate>();
    std::shared_future<void> release = gate->release.get_future().share();
    std::stop_source stop;
    CTimeoutSocket socket(kNeverReached, {}, stop.get_token());
    socket.setResolver([gate, release](const std::string&, int) -> Result<std::vector<Endpoint>> {
        gate->entered.set_value();
        release.wait();
        gate->finished.set_value();
        return Error{"resolved too late", 0};
    });
    std::future<Result<void>> connected =
        std::async(std::launch::async, [&] { return socket.connect("mx.example", 25); });
    gate->entered.get_future().wait();
    stop.request_stop();
    ASSERT_EQ(connected.wait_for(kNeverReached), std::future_status::ready);
    const Result<void> result = connected.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, ECANCELED);
    // The resolution was still under way when the socket gave up; it ends once released.
    std::future<void> finished = gate->finished.get_future();
    EXPECT_EQ(finished.wait_for(0s), std::future_status::timeout);
    gate->release.set_value();
    finished.wait();
}

// The reply timeout and its question hold inside TLS too: a server that accepts and never
// answers the handshake is asked about, and Cancel ends the handshake with the socket's error.
TEST(TimeoutSocket, SilentServerDuringTheTlsHandshakeIsAskedAbout) {
    LoopbackServer server([](int fd) { LoopbackServer::waitForClose(fd); });
    int asked = 0;
    CTimeoutSocket socket(50ms, [&] {
        ++asked;
        return asked < 2;  // Retry once, then Cancel
    });
    ASSERT_TRUE(socket.connect("127.0.0.1", server.port()));
    const Result<void> started = socket.startTls("127.0.0.1");
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().code, ECANCELED);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(socket.isOpen()) << "nothing more may go out in clear after a failed handshake";
    EXPECT_FALSE(socket.tlsActive());
}

}  // namespace
}  // namespace quibnet
