/*
 * Drives the netstat, ping, trace and whois windows with worker threads and a running Qt event
 * loop, over a fake resolver, ICMP network and TCP table; whois alone talks to a real socket, on
 * loopback. The fixture bundles the fakes into the ToolServices that each window is built on. To
 * check that results of an outdated run are dropped, a test holds a look-up at a Gate, starts a
 * new run or closes the window, opens the gate and lets events run before it looks at the lines.
 * Ends of runs are awaited through signal spies, which also keep the event loop turning.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/SettingsKeys.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeNetTools.h"
#include "fakes/TestSupport.h"
#include "platform/qt/QtMainThread.h"
#include "tools/ui/NetstatDlg.h"
#include "tools/ui/PingDlg.h"
#include "tools/ui/TraceDlg.h"
#include "tools/ui/WhoisDlg.h"

namespace quibnet {
namespace {

using test::FakeIcmpNetwork;
using ::testing::ElementsAre;

// A latch a fake look-up waits on, so a test holds a worker in the middle of its run.
class Gate {
public:
    // Counts the caller before blocking, so someoneWaits() turns true only when a worker has
    // really got here. The predicate covers both spurious wake-ups and a gate opened earlier,
    // which lets the caller straight through.
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Opening is for good: nothing sets open_ back, so a test that needs to hold a second run
    // makes a second Gate.
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // waiting_ never goes down, so this means that someone has arrived at some time, even if the
    // gate has let them go since.
    bool someoneWaits() {
        const std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// Polls cond, letting Qt run meanwhile, for up to 5 s.
bool waitFor(const std::function<bool()>& cond) {
    // 500 rounds of 10 ms make the 5 s. A plain sleep would not do, because reports posted to this
    // thread are delivered only while its events run.
    for (int i = 0; i < 500; ++i) {
        if (cond()) {
            return true;
        }
        QTest::qWait(10);
    }
    // One last look, for a condition that came true during the final 10 ms.
    return cond();
}

class NetToolsDlgTest : public ::testing::Test {
protected:
    // The windows work on the fixture's own fakes, so a test can change rows, names or routes
    // after a window is built and see the effect at its next run.
    ToolServices services() { return ToolServices{mainThread, clock, resolver, net, table, dir / "QUIBNET.INI"}; }

    test::TempDir dir;
    QtMainThread mainThread;
    test::FakeClock clock;
    test::FakeNameResolver resolver;
    // Members are built in the order they are declared, so clock has to stay above net, which
    // takes it.
    FakeIcmpNetwork net{clock};
    test::FakeTcpTable table;
};

TcpRow tcp(const std::string& local, std::uint16_t port, const std::string& remote, std::uint16_t remotePort,
           int state) {
    // The parse results are dereferenced unchecked, so both addresses must be valid literals.
    return TcpRow{*IpAddress::parse(local), port, *IpAddress::parse(remote), remotePort, state};
}

TEST_F(NetToolsDlgTest, NetstatListsEveryRowAndALookupNeverWritesOverTheRowsOfANewRefresh) {
    // Local ports run from 2000 to 3499. With the listening row added below, that makes 1501 rows,
    // the last at index 1500.
    for (int i = 0; i < 1500; ++i) {
        table.rows.push_back(
            tcp("127.0.0.1", static_cast<std::uint16_t>(2000 + i), "192.0.2.1", 80, tcpstate::kEstablished));
    }
    table.rows.push_back(tcp("::1", 631, "::", 0, tcpstate::kListen));
    resolver.reverseNames[*IpAddress::parse("192.0.2.1")] = "old.test";
    resolver.reverseNames[*IpAddress::parse("192.0.2.9")] = "new.test";
    const ToolServices tools = services();
    CNetstatDlg dlg(tools);
    dlg.setLanguage(0);
    dlg.refresh();
    ASSERT_EQ(dlg.rowCount(), 1501);  // past 1024 rows, all of them
    EXPECT_EQ(dlg.cell(0, 0), "127.0.0.1");
    EXPECT_EQ(dlg.cell(0, 1), "2000");
    EXPECT_EQ(dlg.cell(0, 4), "Etablie");
    EXPECT_EQ(dlg.cell(1500, 0), "::1");
    EXPECT_EQ(dlg.cell(1500, 4), "En écoute");
    EXPECT_EQ(dlg.cell(0, 5), "") << "no lookup while NSLookup is off";
    EXPECT_FALSE(dlg.lookupRunning());
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Quibnet - Connexions actives - (Double-clic = WhoIs)");

    // The language changes the headings and buttons, not the rows.
    dlg.setLanguage(1);
    EXPECT_EQ(dlg.table().model()->headerData(4, Qt::Horizontal).toString().toStdString(), "State");
    EXPECT_EQ(dlg.refreshButton().text().toStdString(), "Update");
    EXPECT_EQ(dlg.cell(0, 4), "Etablie");

    // A lookup held in its first name; a refresh with other rows meanwhile.
    Gate gate;
    resolver.onReverse = [&](const IpAddress& address) {
        if (address == *IpAddress::parse("192.0.2.1")) {
            gate.wait();
        }
    };
    dlg.lookupButton().setChecked(true);
    dlg.refresh();
    ASSERT_TRUE(waitFor([&] { return gate.someoneWaits(); }));
    // Row 0 now stands for another address. A late report of the old look-up that went by row
    // number alone would put old.test here.
    table.rows = {tcp("10.0.0.1", 22, "192.0.2.9", 5000, tcpstate::kEstablished)};
    QSignalSpy finished(&dlg, &CNetstatDlg::lookupFinished);
    dlg.refresh();
    gate.open();
    ASSERT_TRUE(finished.wait(5000));
    QTest::qWait(50);  // a late report of the old lookup would land now
    ASSERT_EQ(dlg.rowCount(), 1);
    EXPECT_EQ(dlg.cell(0, 5), "new.test");
    // This row was filled after the switch to language 1, hence the English state, where the
    // earlier rows had kept theirs.
    EXPECT_EQ(dlg.cell(0, 4), "Established");

    // A double click opens WhoIs for the remote address of the row.
    std::vector<std::string> asked;
    dlg.setWhoisOpener([&](const std::string& query) { asked.push_back(query); });
    // Emitting the signal by hand does not select the row as a real double click would, so it is
    // selected first.
    dlg.table().selectRow(0);
    emit dlg.table().doubleClicked(dlg.table().model()->index(0, 0));
    EXPECT_THAT(asked, ElementsAre("192.0.2.9"));

    // A table that cannot be read says so in the list.
    table.failure = Error{"Operation not permitted", 1};
    dlg.refresh();
    ASSERT_EQ(dlg.rowCount(), 1);
    EXPECT_EQ(dlg.cell(0, 0), "Cannot read the TCP table: Operation not permitted");
}

TEST_F(NetToolsDlgTest, PingLinesComeFromTheCurrentRunOnlyAndEnterStartsIt) {
    const IpAddress target = *IpAddress::parse("198.51.100.7");
    net.route = [](const IpAddress& to, int) {
        IcmpAnswer a;
        a.from = to;
        return FakeIcmpNetwork::Reply{3, a};
    };
    Gate gate;
    // Atomic because the worker's look-up reads and clears it while the test's thread owns it too.
    std::atomic<bool> holdFirst{true};
    resolver.onReverse = [&](const IpAddress&) {
        if (holdFirst) {
            // Cleared before waiting, so that the look-up of the second run goes through while the
            // first still stands at the gate.
            holdFirst = false;
            gate.wait();
        }
    };
    resolver.reverseNames[target] = "target.test";
    const ToolServices tools = services();
    CPingDlg dlg(tools, 1);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Quibnet - Quib'Ping - Ping tool");
    EXPECT_EQ(dlg.attemptsEdit().text().toStdString(), "5");
    dlg.hostEdit().setText("198.51.100.7");
    // The trailing letter is ignored: "2x" counts as 2 attempts, which gives the two lines
    // expected below. A line from the held first run would make a third.
    dlg.attemptsEdit().setText("2x");
    // Enter in the host field starts the ping and leaves the window open.
    QTest::keyClick(&dlg.hostEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return gate.someoneWaits(); }));
    EXPECT_TRUE(dlg.isVisible());
    // A new start while the first run waits in its lookup: its line never shows.
    QSignalSpy ended(&dlg, &LineToolDlg::runEnded);
    dlg.start();
    gate.open();
    ASSERT_TRUE(ended.wait(5000));
    QTest::qWait(50);
    EXPECT_THAT(dlg.lines(), ElementsAre("198.51.100.7 [target.test], replied in 3 ms",
                                         "198.51.100.7 [target.test], replied in 3 ms"));
    EXPECT_EQ(dlg.list().currentRow(), 1);
    // WhoIs takes the host text.
    std::vector<std::string> asked;
    dlg.setWhoisOpener([&](const std::string& query) { asked.push_back(query); });
    dlg.whoisButton().click();
    EXPECT_THAT(asked, ElementsAre("198.51.100.7"));
    // Closing stops the run: no line comes after.
    dlg.attemptsEdit().setText("3");
    holdFirst = true;
    Gate second;
    resolver.onReverse = [&](const IpAddress&) { second.wait(); };
    dlg.start();
    ASSERT_TRUE(waitFor([&] { return second.someoneWaits(); }));
    dlg.closeButton().click();
    EXPECT_FALSE(dlg.isVisible());
    // The worker is let go only after the window has closed, so any line it still makes comes too
    // late to be shown.
    second.open();
    QTest::qWait(100);
    // Empty means two things: the two lines of the run before were dropped, and the held run added
    // none.
    EXPECT_TRUE(dlg.lines().empty());
}

TEST_F(NetToolsDlgTest, TraceWindowShowsTheHopLinesAndTheClosingLine) {
    net.route = [](const IpAddress& to, int ttl) {
        IcmpAnswer a;
        a.kind = ttl < 2 ? IcmpAnswer::Kind::TimeExceeded : IcmpAnswer::Kind::EchoReply;
        a.from = ttl < 2 ? *IpAddress::parse("192.0.2.1") : to;
        return FakeIcmpNetwork::Reply{1, a};
    };
    const ToolServices tools = services();
    CTraceDlg dlg(tools, 0);
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Quibnet - Quib'Route - Outil de TraceRoute");
    EXPECT_EQ(dlg.startButton().text().toStdString(), "Trace route");
    EXPECT_EQ(dlg.closeButton().text().toStdString(), "Fermer");
    dlg.hostEdit().setText("198.51.100.7");
    QSignalSpy ended(&dlg, &LineToolDlg::runEnded);
    dlg.start();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_THAT(dlg.lines(), ElementsAre("  1 - 1 ms - 1 ms - 1 ms - 192.0.2.1",
                                         "  2 - 1 ms - 1 ms - 1 ms - 198.51.100.7", "Trace complete."));
}

// A whois server of the test on 127.0.0.1: says nothing for a while, then answers and closes.
class SlowWhoisServer {
public:
    // The port is left at 0, so the system picks a free one, and getsockname reads it back.
    // Listening starts before the thread does, so a client may connect as soon as the constructor
    // returns, even if accept() has not been reached.
    explicit SlowWhoisServer(int silentMs) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in);
        ::listen(fd_, 1);
        socklen_t size = sizeof in;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &size);
        port_ = ntohs(in.sin_port);
        thread_ = std::thread([this, silentMs] {
            const int c = ::accept(fd_, nullptr, nullptr);
            char buffer[256];
            (void)!::read(c, buffer, sizeof buffer);
            std::this_thread::sleep_for(std::chrono::milliseconds(silentMs));
            // The client may have gone by the time this is sent, as after a Cancel; MSG_NOSIGNAL
            // then keeps the failed send from killing the test process with SIGPIPE.
            const std::string answer = "inetnum: 198.51.100.0 - 198.51.100.255\nnetname: TEST-NET-2\n";
            (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(c);
        });
    }
    // The thread ends only after serving its one client, so each test that makes a server must let
    // a query reach it. The listening socket is closed after the join because accept() uses it.
    ~SlowWhoisServer() {
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(NetToolsDlgTest, WhoisWindowShowsTheAnswerOnceTheQueryEnds) {
    SlowWhoisServer server(100);
    // The server setting takes host:port. It is written before the window is built, since the
    // window starts its query without being told to.
    keys::write(dir / "QUIBNET.INI", keys::kMiscWhoisServer, "127.0.0.1:" + std::to_string(server.port()));
    const ToolServices tools = services();
    int asked = 0;
    CWhoisDlg dlg(tools, "198.51.100.9", 1, nullptr, [&] {
        ++asked;
        return true;
    });
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Quibnet - WhoIs");
    QSignalSpy finished(&dlg, &CWhoisDlg::queryFinished);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(dlg.text().toPlainText().toStdString(), "inetnum: 198.51.100.0 - 198.51.100.255\nnetname: TEST-NET-2\n");
    EXPECT_TRUE(dlg.text().isReadOnly());
    EXPECT_EQ(dlg.text().textCursor().position(), dlg.text().toPlainText().size());
    // 100 ms of silence is shorter than the window's default wait, so the question was never put.
    EXPECT_EQ(asked, 0);
}

TEST_F(NetToolsDlgTest, ASilentWhoisServerIsAskedAboutOnTheWindowsThreadAndRetryWaitsOn) {
    SlowWhoisServer server(1000);
    keys::write(dir / "QUIBNET.INI", keys::kMiscWhoisServer, "127.0.0.1:" + std::to_string(server.port()));
    const ToolServices tools = services();
    int asked = 0;
    // Starts true and is only ever and-ed, so a single call on another thread leaves it false.
    bool onGuiThread = true;
    CWhoisDlg dlg(
        tools, "198.51.100.9", 1, nullptr,
        [&] {
            ++asked;
            onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            // The server accepts one connection only, so the full answer at the end shows that
            // Retry kept waiting on the first one.
            return true;  // Retry
        },
        std::chrono::milliseconds(150));
    QSignalSpy finished(&dlg, &CWhoisDlg::queryFinished);
    ASSERT_TRUE(finished.wait(20000));
    // About six questions fit into the second (150, 300, up to 900 ms); asking for three leaves
    // room for a slow machine.
    EXPECT_GE(asked, 3);  // every 150 ms of the second of silence
    EXPECT_TRUE(onGuiThread);
    EXPECT_EQ(dlg.text().toPlainText().toStdString(), "inetnum: 198.51.100.0 - 198.51.100.255\nnetname: TEST-NET-2\n");
}

TEST_F(NetToolsDlgTest, CancelAtTheWhoisQuestionShowsWhatCameSoFar) {
    SlowWhoisServer server(1000);
    keys::write(dir / "QUIBNET.INI", keys::kMiscWhoisServer, "127.0.0.1:" + std::to_string(server.port()));
    const ToolServices tools = services();
    CWhoisDlg dlg(
        tools, "198.51.100.9", 1, nullptr, [] { return false; }, std::chrono::milliseconds(150));
    QSignalSpy finished(&dlg, &CWhoisDlg::queryFinished);
    ASSERT_TRUE(finished.wait(5000));
    // The server would answer after 1 s, well inside the 5 s limit above, so it is the empty text
    // that shows the Cancel at 150 ms ended the query.
    EXPECT_EQ(dlg.text().toPlainText().toStdString(), "");
}

}  // namespace
}  // namespace quibnet
