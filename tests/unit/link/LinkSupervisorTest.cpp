// The link supervisor against the fake dial-up layer, a fake HTTP client and the fake clock. The
// supervisor runs on the test thread (or its own, for pause and resume); every wait is a fake
// sleep, and a run ends when the fake time passes the case's limit.
#include "link/LinkSupervisor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDialer.h"
#include "fakes/FakeHttp.h"
#include "fakes/FakeMonitorMessages.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using test::FakeClock;
using test::FakeDialer;
using test::FakeHttp;
using test::FakeMonitorMessages;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// Must not occur in the text of any expected event: the table test searches the whole time line
// for it to prove that the password does not leak into a message.
constexpr const char* kPassword = "s3cret-pw";
// Nothing is fetched from here, as FakeHttp answers in the test; the address matters because it
// appears in the expected "get" events.
constexpr const char* kMyIpUrl = "http://127.0.0.1:9/myip";
// Real time, unlike every other duration in these tests. It bounds waits on another thread, which
// the fake clock cannot end.
constexpr std::chrono::seconds kRealTimeLimit{10};

// Everything a supervisor runs against, and one time line of what it did: its messages, its
// dials and hang-ups, its page requests, each as "<fake ms since the start> <what>".
struct World {
    // The supervisor is built from references to the other members, and origin is read from the
    // clock, so the members it uses must be declared before it. The hooks capture this, which ties
    // a World to its address: it is built in place and not copied or moved.
    World()
        : ini(dir / "QUIBNET.INI"),
          secrets(ini, nullptr),
          messages(clock),
          supervisor(LinkSupervisorDeps{&dialer, http, messages, clock, secrets, ini, current}),
          origin(clock.monotonicMs()) {
        // A test may replace this hook with its own, and then the time line holds whatever that
        // hook notes, for example "linkUp" instead of "up".
        messages.setHook([this](const FakeMonitorMessages::Message& m) {
            static const std::map<std::string, std::string> kShort = {
                {"linkUp", "up"}, {"linkDown", "down"}, {"lanMode", "lan"}, {"logLine", "log"}};
            const std::string name = kShort.count(m.kind) != 0 ? kShort.at(m.kind) : m.kind;
            // A message without text is noted by its name alone. A log line keeps the blank after
            // its name even when empty, so an empty page gives "0 log " and can be told from a
            // missing line.
            note(m.text.empty() && m.kind != "logLine" ? name : name + " " + m.text);
        });
        // The note says whether a password was given but does not show it, so the time line can be
        // searched for leaks. Calls other than dial and hangUp are left out here; tests count
        // those through the dialer.
        dialer.setCallHook([this](const FakeDialer::Call& call) {
            if (call.method == "dial") {
                note("dial " + call.entry + " as " + call.user + (call.passwordGiven ? "" : " without password"));
            } else if (call.method == "hangUp") {
                note("hangUp " + std::to_string(call.handle));
            }
        });
        // The hook receives the number of the request counted from 1, hence the step back to index
        // it.
        http.setHook([this](std::size_t n) { note("get " + http.requests().at(n - 1).url); });
        // The fake sleeps drive the whole scenario: each wake-up first runs the actions that are
        // due, then checks the limit. The length of the sleep is ignored, since the clock already
        // tells the time reached.
        clock.setSleepHook([this](std::int64_t) {
            const std::int64_t t = now();
            for (auto& [dueMs, action] : actions) {
                if (action && t >= dueMs) {
                    // The action is taken out and its slot emptied before it runs, so it runs once
                    // even if it leads to another sleep. The explicit nullptr is needed because a
                    // moved-from function has no guaranteed state. An action must not call at(),
                    // which could grow the vector under this loop.
                    auto run = std::move(action);
                    action = nullptr;
                    run();
                }
            }
            // The stop is requested at the first wake-up at or past the limit, so the supervisor
            // may still record events at that time. With the default limit of INT64_MAX it does
            // not come from here.
            if (t >= untilMs) {
                stop.request_stop();
            }
        });
        keys::write(ini, keys::kNetworkMyIpUrl, kMyIpUrl);
    }

    // In the cases below, leaving one of the three values empty is enough to put the supervisor in
    // router/LAN mode; a dial-up run needs them all.
    void ras(const std::string& selected, const std::string& login, const std::string& password) {
        keys::write(ini, keys::kRasSelected, selected);
        keys::write(ini, keys::kRasLogin, login);
        // In clear: the settings store reads a value without the protection marker as it is.
        keys::write(ini, keys::kRasPassword, password);
    }
    // Runs action at the first wake-up of a fake sleep at or after ms.
    void at(std::int64_t ms, std::function<void()> action) { actions.emplace_back(ms, std::move(action)); }

    // Counted from the construction of this World, so expected times start at 0 whatever the fake
    // clock's first value is.
    std::int64_t now() const { return clock.monotonicMs() - origin; }
    void note(const std::string& what) {
        // Events may come from the supervisor's own thread while the test thread reads or adds
        // others.
        std::lock_guard lock(mutex);
        timeline.emplace_back(now(), what);
    }
    // What happened before the limit (the run itself goes on to the next sleep after it).
    std::vector<std::string> before(std::int64_t limitMs) const {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& [t, what] : timeline) {
            // The limit itself is excluded: with 3000, an event at 2999 is kept and one at 3000 is
            // left out.
            if (t < limitMs) {
                out.push_back(std::to_string(t) + " " + what);
            }
        }
        return out;
    }
    // Also holds the events after the limit of a run, which before() would cut off.
    std::vector<std::string> all() const { return before(INT64_MAX); }

    // Runs the supervisor on the calling thread and returns when the sleep hook has stopped it. A
    // stop source cannot be reset, so a World is good for one such run; its token stays stopped
    // afterwards.
    std::vector<std::string> runUntil(std::int64_t limitMs) {
        untilMs = limitMs;
        supervisor.LinkSupervisorThread(stop.get_token());
        return before(limitMs);
    }

    // Members are built in this order, whatever the constructor's list says: the directory before
    // the path inside it, the path before the secrets that read it, and everything the supervisor
    // refers to before the supervisor. They are destroyed in reverse, so the supervisor goes
    // before what it uses.
    test::TempDir dir;
    std::filesystem::path ini;
    SecretSettings secrets;
    FakeClock clock;
    FakeDialer dialer;
    FakeHttp http;
    FakeMonitorMessages messages;
    // Shared with the supervisor, which stores the handle of the connection it watches; a test may
    // set it to choose what HangUpAndWait hangs up. Atomic because the two can be on different
    // threads.
    std::atomic<ConnHandle> current{0};
    LinkSupervisor supervisor;
    std::int64_t origin;
    std::int64_t untilMs = INT64_MAX;
    std::stop_source stop;
    // Actions due at the same wake-up run in the order they were added, not in the order of their
    // times. An emptied entry stays in place as already run.
    std::vector<std::pair<std::int64_t, std::function<void()>>> actions;
    // Mutable so that the const before() can lock it.
    mutable std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::string>> timeline;
};

// A stop request after kRealTimeLimit of real time, unless the test ended first: bounds the
// real waits of the threaded tests.
class Watchdog {
public:
    // The thread starts here and holds a reference to source_, so the Watchdog must outlive the
    // waits that use its token.
    Watchdog()
        : thread_([this](std::stop_token own) {
              std::mutex m;
              std::unique_lock lock(m);
              std::condition_variable_any cv;
              // Nothing notifies the condition and the predicate is always false, so the wait ends
              // in two ways: the time has run out, or the jthread's own stop was requested.
              // wait_for returns false in both, so the second test is what tells them apart. At
              // the normal end of a test the own stop comes first and source_ stays untouched.
              if (!cv.wait_for(lock, own, kRealTimeLimit, [] { return false; }) && !own.stop_requested()) {
                  source_.request_stop();
              }
          }) {}
    std::stop_token token() const { return source_.get_token(); }

private:
    // Declared before the thread, so it exists when the thread starts and is destroyed after it.
    // The jthread's destructor requests the stop and joins, which wakes the wait at once instead
    // of after ten seconds.
    std::stop_source source_;
    std::jthread thread_;
};

// ---------------------------------------------------------------------------------------------

struct SupervisorCase {
    const char* name;
    std::function<void(World&)> setup;
    // Limit in fake milliseconds. Events at this very time are not compared, so a row can end just
    // where the next cycle would add more.
    std::int64_t runMs;
    std::vector<std::string> expected;
    // Further checks after the run, or nullptr when the time line says enough.
    std::function<void(World&)> check;
};

// Each row prepares a World, runs it to its limit and compares the complete time line, so an extra
// event fails as much as a missing one. Handles count up from 1 in the order the connections
// appear, including those made by a dial.
TEST(LinkSupervisorTest, EdgeCasesOfTheSupervisedLink) {
    const std::vector<SupervisorCase> cases = {
        {"link up at the start: one link-up, no dial",
         [](World& w) {
             // The connection exists before the run, so the first cycle finds it up. With a limit
             // of 5000 the fifth sleep ends the run, which leaves five cycles.
             w.ras("Home", "bob", kPassword);
             w.dialer.addConnection("Home");
         },
         5000,
         {"0 up"},
         [](World& w) {
             EXPECT_EQ(w.dialer.count("dial"), 0u);
             EXPECT_EQ(w.current.load(), 1u);
             // Watched once a second: the cycles at 0 to 4 s.
             EXPECT_EQ(w.dialer.count("status"), 5u);
         }},
        {"no link at the start: down, then a dial and up",
         [](World& w) { w.ras("Home", "bob", kPassword); },
         3000,
         {"0 down", "0 dial Home as bob", "0 up"},
         [](World& w) { EXPECT_EQ(w.current.load(), 1u); }},
        {"a drop: down, hang-up, the handle gone, down, dial, up",
         [](World& w) {
             w.ras("Home", "bob", kPassword);
             const ConnHandle h = w.dialer.addConnection("Home");
             // The times after the drop add up from here: hang-up at 2000, first poll at 3000
             // finds the handle gone, 3 s more to settle, so the next cycle dials at 6000. The new
             // connection gets handle 2.
             w.at(2000, [&w, h] { w.dialer.setStatus(h, ConnStatus::NotConnected); });
         },
         9000,
         {"0 up", "2000 down", "2000 hangUp 1", "6000 down", "6000 dial Home as bob", "6000 up"},
         [](World& w) {
             EXPECT_FALSE(w.dialer.exists(1));
             EXPECT_EQ(w.current.load(), 2u);
         }},
        {"a hang-up that takes two polls to end delays the dial by two seconds",
         [](World& w) {
             w.ras("Home", "bob", kPassword);
             const ConnHandle h = w.dialer.addConnection("Home");
             // Two polls still see the connection and the third finds it gone: the drop at 1000
             // leads to polls at 2000, 3000 and 4000, then 3 s more, so the dial comes at 7000
             // instead of 5000.
             w.dialer.setHangUpPolls(2);
             w.at(1000, [&w, h] { w.dialer.setStatus(h, ConnStatus::NotConnected); });
         },
         9000,
         {"0 up", "1000 down", "1000 hangUp 1", "7000 down", "7000 dial Home as bob", "7000 up"},
         nullptr},
        {"the dial takes the settings of the file as they are then",
         [](World& w) {
             w.ras("Home", "bob", kPassword);
             const ConnHandle h = w.dialer.addConnection("Home");
             w.at(2000, [&w, h] {
                 w.dialer.setStatus(h, ConnStatus::NotConnected);
                 // Written at the drop, four fake seconds before the dial that must use it.
                 // Settings read once at the start would dial as bob again.
                 keys::write(w.ini, keys::kRasLogin, "carol");
             });
         },
         7000,
         {"0 up", "2000 down", "2000 hangUp 1", "6000 down", "6000 dial Home as carol", "6000 up"},
         nullptr},
        {"a wrong password: the error each time, a new dial every 4 s",
         [](World& w) {
             w.ras("Home", "bob", "wrong");
             // Every dial is refused here. After a refusal a down follows 3 s later and another
             // with the next cycle after 1 s more, so the dials are at 0, 4000 and 8000; the limit
             // of 12000 keeps the fourth out.
             w.dialer.refuseDials(691, "Access denied because the user name or password is not valid");
         },
         12000,
         {"0 down", "0 dial Home as bob",
          "0 log Error 691: Access denied because the user name or password is not valid", "3000 down", "4000 down",
          "4000 dial Home as bob", "4000 log Error 691: Access denied because the user name or password is not valid",
          "7000 down", "8000 down", "8000 dial Home as bob",
          "8000 log Error 691: Access denied because the user name or password is not valid", "11000 down"},
         nullptr},
        {"a refused dial whose attempt stays is hung up",
         [](World& w) {
             w.ras("Home", "bob", kPassword);
             FakeDialer::DialOutcome refused;
             refused.code = 691;
             refused.text = "Access denied";
             // The refused attempt stays listed as connection 1, which is why a hangUp 1 follows
             // the error at once. In the row before, nothing was left behind and no hang-up
             // appears.
             refused.leaveConnection = true;
             w.dialer.queueDial(refused);
         },
         8000,
         // The attempt is still listed at the next cycle: reported down, gone at the first poll,
         // 3 s more, then the next dial (the default one succeeds).
         {"0 down", "0 dial Home as bob", "0 log Error 691: Access denied", "0 hangUp 1", "3000 down", "4000 down",
          "7000 down", "7000 dial Home as bob", "7000 up"},
         nullptr},
        {"a code the dial-up layer has no text for writes no line",
         [](World& w) {
             w.ras("Home", "bob", kPassword);
             FakeDialer::DialOutcome unknown;
             // The outcome has a code but no text, so the "log" event is missing while the dials
             // keep the 4 s rhythm of a refusal.
             unknown.code = 720;
             w.dialer.setDefaultDial(unknown);
         },
         5000,
         {"0 down", "0 dial Home as bob", "3000 down", "4000 down", "4000 dial Home as bob"},
         nullptr},
        {"two connections of the selected entry: the last one enumerated is watched",
         [](World& w) {
             w.ras("Home", "bob", kPassword);
             // The handles are 1 for the first Home, 2 for Work, 3 for the second Home and 4 for
             // home. The watched one is 3, although 4 comes after it, and the dial after the drop
             // makes 5.
             const ConnHandle first = w.dialer.addConnection("Home");
             w.dialer.addConnection("Work");
             const ConnHandle last = w.dialer.addConnection("Home");
             w.dialer.addConnection("home");  // another name: case counts
             // The first one dropping changes nothing; the last one dropping is a drop.
             w.at(2000, [&w, first] { w.dialer.setStatus(first, ConnStatus::NotConnected); });
             w.at(3000, [&w, last] { w.dialer.setStatus(last, ConnStatus::NotConnected); });
         },
         8000,
         {"0 up", "3000 down", "3000 hangUp 3", "7000 down", "7000 dial Home as bob", "7000 up"},
         [](World& w) {
             // The drop of connection 1 passes unnoticed because its status is not asked for at
             // all; this loop proves that, where the time line alone would not.
             for (const FakeDialer::Call& call : w.dialer.calls("status")) {
                 EXPECT_THAT(call.handle, ::testing::AnyOf(3u, 5u)) << "status asked of another connection";
             }
             EXPECT_EQ(w.current.load(), 5u);
         }},
        {"SELECTED empty: router/LAN, lan mode once, the page every 60 s",
         [](World& w) { w.ras("", "bob", kPassword); },
         150000,
         {"0 lan", std::string("0 get ") + kMyIpUrl, "0 up 82.1.2.3", std::string("60000 get ") + kMyIpUrl,
          "60000 up 82.1.2.3", std::string("120000 get ") + kMyIpUrl, "120000 up 82.1.2.3"},
         nullptr},
        {"LOGIN empty: router/LAN",
         [](World& w) { w.ras("Home", "", kPassword); },
         61000,
         {"0 lan", std::string("0 get ") + kMyIpUrl, "0 up 82.1.2.3", std::string("60000 get ") + kMyIpUrl,
          "60000 up 82.1.2.3"},
         nullptr},
        {"PASSWORD empty: router/LAN, whatever connections exist",
         [](World& w) {
             w.ras("Home", "bob", "");
             // An existing connection of the selected entry must not turn the missing password
             // into dial-up mode; the loop below also checks that the dialer got no call.
             w.dialer.addConnection("Home");
         },
         61000,
         {"0 lan", std::string("0 get ") + kMyIpUrl, "0 up 82.1.2.3", std::string("60000 get ") + kMyIpUrl,
          "60000 up 82.1.2.3"},
         nullptr},
        {"router/LAN: a changed page is passed on, an error page only logged",
         [](World& w) {
             w.ras("", "", "");
             // Five answers for the five requests at 0, 60, 120, 180 and 240 s; the limit of
             // 241000 lies just past the last. After the two failures the address is passed on
             // again although it is the same as before them.
             w.http.queue(FakeHttp::answer(200, "82.1.2.3\n"));
             w.http.queue(FakeHttp::answer(200, "82.1.2.4\n"));
             w.http.queue(FakeHttp::answer(502, "<html><body>Bad gateway</body></html>"));
             w.http.queue(FakeHttp::failure("Could not resolve host: myip.example"));
             w.http.queue(FakeHttp::answer(200, "82.1.2.4"));
         },
         241000,
         {"0 lan", std::string("0 get ") + kMyIpUrl, "0 up 82.1.2.3", std::string("60000 get ") + kMyIpUrl,
          "60000 up 82.1.2.4", std::string("120000 get ") + kMyIpUrl,
          "120000 log <html><body>Bad gateway</body></html>", std::string("180000 get ") + kMyIpUrl,
          "180000 log Could not resolve host: myip.example", std::string("240000 get ") + kMyIpUrl,
          "240000 up 82.1.2.4"},
         nullptr},
    };

    for (const SupervisorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new World for each row, since the stop, the clock and the time line of a finished run
        // cannot be used again.
        auto w = std::make_unique<World>();
        // Set before the row's setup, so that a row can queue its own answers in front of it.
        w->http.setDefault(FakeHttp::answer(200, "82.1.2.3\n"));
        c.setup(*w);
        EXPECT_THAT(w->runUntil(c.runMs), ElementsAreArray(c.expected));
        if (c.check) {
            c.check(*w);
        }
        // The password reaches the dial-up layer and nothing else.
        for (const std::string& event : w->all()) {
            // Looks at all events, including those after the row's limit that were not compared
            // above.
            EXPECT_THAT(event, Not(HasSubstr(kPassword)));
        }
        // The mode the run ended in decides which layer must have stayed untouched: the dialer in
        // router/LAN mode, the HTTP client in dial-up mode.
        if (w->supervisor.mode() == LinkSupervisor::Mode::RouterLan) {
            EXPECT_TRUE(w->dialer.calls().empty()) << "router/LAN mode never uses the dial-up layer";
        } else {
            EXPECT_TRUE(w->http.requests().empty());
            for (const FakeDialer::Call& dial : w->dialer.calls("dial")) {
                EXPECT_TRUE(dial.passwordGiven);
            }
        }
    }
}

TEST(LinkSupervisorTest, OnlyAFirstLineThatIsAnAddressBecomesTheLinkUpText) {
    const std::string longPage =
        "<html><head><title>Service unavailable</title></head><body>Our servers are busy "
        "right now; please come back in a few minutes. Thank you.</body></html>";
    std::string accents;
    // Each of the 101 characters takes two bytes in UTF-8, 202 in all. The expected line keeps 200
    // bytes, which is 100 characters; a cut at 100 bytes would keep 50.
    for (int i = 0; i < 101; ++i) {
        accents += "é";
    }
    // Longer than the 259 characters kept of a transport error. That limit differs from the 100
    // characters kept of a page, so both need a row.
    std::string longError(300, 'x');
    struct Case {
        const char* name;
        Result<HttpResponse> answer;
        std::string expected;  // the event at 0 after the request
    };
    // Two conditions must hold for "up": a success status and an address as the first line. The
    // 204 row shows that other success codes count too, the 404 row that a correct address does
    // not make up for an error status.
    const Case cases[] = {
        {"an address", FakeHttp::answer(200, "82.1.2.3\n"), "up 82.1.2.3"},
        {"blanks and more lines around it", FakeHttp::answer(200, " \t82.1.2.4 \r\nvia proxy\r\n"), "up 82.1.2.4"},
        {"a 204 with an address", FakeHttp::answer(204, "82.1.2.5"), "up 82.1.2.5"},
        // The text goes as it came; the engine drops the line breaks when it writes the line.
        {"an address on the second line", FakeHttp::answer(200, "your address:\n82.1.2.3\n"),
         "log your address:\n82.1.2.3\n"},
        {"an IPv6 address", FakeHttp::answer(200, "2001:db8::1\n"), "log 2001:db8::1\n"},
        {"an octet above 255", FakeHttp::answer(200, "82.1.2.256"), "log 82.1.2.256"},
        {"three parts", FakeHttp::answer(200, "82.1.2"), "log 82.1.2"},
        {"an address with a tail", FakeHttp::answer(200, "82.1.2.3x"), "log 82.1.2.3x"},
        {"an error status with an address in it", FakeHttp::answer(404, "82.1.2.3"), "log 82.1.2.3"},
        {"a long error page, cut to 100 characters", FakeHttp::answer(200, longPage), "log " + longPage.substr(0, 100)},
        {"characters, not bytes", FakeHttp::answer(200, accents), "log " + accents.substr(0, 200)},
        {"an error status without text", FakeHttp::answer(503, ""), "log HTTP 503"},
        {"an empty page", FakeHttp::answer(200, ""), "log "},
        {"a transport error with the library's text",
         FakeHttp::failure("Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"),
         "log Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"},
        {"a long transport error, cut to 259 characters", FakeHttp::failure(longError),
         "log " + longError.substr(0, 259)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.ras("", "", "");
        w.http.queue(c.answer);
        // A limit of 1 keeps the events at time 0: the mode, one request and its outcome. The
        // first wake-up then ends the run.
        EXPECT_THAT(w.runUntil(1), ElementsAre("0 lan", std::string("0 get ") + kMyIpUrl, "0 " + c.expected));
    }
}

// The engine's Disconnect as the supervisor meets it: a pause while the first link-up is
// reported; the next link-up ends the run. Every message is noted by its kind.
void pauseAtTheFirstLinkUpStopAtTheNext(World& w) {
    // Shared because the hook lives on after this function has returned, and atomic because the
    // hook runs on the supervisor's thread. World is captured by reference and owns the messages,
    // so it outlives the hook.
    auto ups = std::make_shared<std::atomic<int>>(0);
    w.messages.setHook([&w, ups](const FakeMonitorMessages::Message& m) {
        w.note(m.kind);
        // The counter goes up for link-ups alone, as the kind is tested first. The branch below
        // must not count again; it is reached by the second link-up and later ones.
        if (m.kind == "linkUp" && ++*ups == 1) {
            w.supervisor.pause();
        } else if (m.kind == "linkUp") {
            // Called from the supervisor's own thread, so it merely asks for the end; the test
            // calls stop() from its side.
            w.supervisor.requestStop();
        }
    });
}

TEST(LinkSupervisorTest, DisconnectThenReconnectDialsOnlyAfterTheResume) {
    World w;
    Watchdog watchdog;
    w.ras("Home", "bob", kPassword);
    w.dialer.addConnection("Home");
    // The stop comes with the link-up of the dial after the resume.
    pauseAtTheFirstLinkUpStopAtTheNext(w);
    w.supervisor.start();
    // The pause takes effect when the supervisor reaches its parking place, so the test must wait
    // for that before it acts on the connection itself.
    ASSERT_TRUE(w.supervisor.waitUntilParked(watchdog.token()));
    EXPECT_TRUE(w.supervisor.parked());

    // What Disconnect does once the supervisor is parked.
    ASSERT_EQ(w.supervisor.HangUpAndWait(watchdog.token()).kind, HangUpOutcome::Kind::Gone);
    EXPECT_FALSE(w.dialer.exists(1));
    EXPECT_TRUE(w.supervisor.parked());
    EXPECT_EQ(w.dialer.count("dial"), 0u);
    // Read while the supervisor is parked, when the number cannot change, and compared after the
    // end.
    const std::size_t cyclesWhileParked = w.dialer.count("activeConnections");

    w.supervisor.resume();
    ASSERT_TRUE(w.messages.waitFor("linkUp", 2));
    w.supervisor.stop();
    // Only the first cycle enumerated before the park; the resumed one did again.
    EXPECT_EQ(cyclesWhileParked, 1u);
    EXPECT_EQ(w.dialer.count("activeConnections"), 2u);
    // The supervisor sleeps 1 s before it parks, so the hang-up is at 1000. One poll and the 3 s
    // settling time bring the resume to 5000, where the link is reported down; the next cycle
    // reports it down again at 8000 and dials.
    EXPECT_THAT(w.all(), ElementsAre("0 linkUp", "1000 hangUp 1", "5000 linkDown", "8000 linkDown",
                                     "8000 dial Home as bob", "8000 linkUp"));
}

TEST(LinkSupervisorTest, APauseWhileTheLinkIsReportedDownStopsTheSupervisorBeforeItsDial) {
    World w;
    Watchdog watchdog;
    w.ras("Home", "bob", kPassword);
    w.messages.setHook([&](const FakeMonitorMessages::Message& m) {
        w.note(m.kind);
        // A message is already counted when its hook runs, so a count of 1 means this is the first
        // link-down. Later ones must not pause again, or the resumed supervisor would not get to
        // its dial.
        if (m.kind == "linkDown" && w.messages.count("linkDown") == 1) {
            w.supervisor.pause();
        }
    });
    w.supervisor.start();
    ASSERT_TRUE(w.supervisor.waitUntilParked(watchdog.token()));
    EXPECT_EQ(w.dialer.count("dial"), 0u);
    // Replaced while the supervisor is parked, so no message falls between the two hooks.
    w.messages.setHook([&](const FakeMonitorMessages::Message& m) {
        w.note(m.kind);
        if (m.kind == "linkUp") {
            w.supervisor.requestStop();
        }
    });
    w.supervisor.resume();
    ASSERT_TRUE(w.messages.waitFor("linkUp", 1));
    w.supervisor.stop();
    // No sleep between the park and the dial that follows the resume.
    EXPECT_THAT(w.all(), ElementsAre("0 linkDown", "0 linkDown", "0 dial Home as bob", "0 linkUp"));
}

TEST(LinkSupervisorTest, HangUpAndWaitPollsUntilTheHandleIsGoneForTenSecondsAtMostThenWaitsThree) {
    // The parentheses matter: this is ten sleeps of 1000, while braces would make a vector of the
    // two numbers 10 and 1000.
    const std::vector<std::int64_t> tenPolls(10, 1000);
    std::vector<std::int64_t> tenPollsAndSettle = tenPolls;
    tenPollsAndSettle.push_back(3000);
    struct Case {
        const char* name;
        // The number of polls that still find the connection: with 2 it is gone at the third poll,
        // with 9 at the tenth, which is the last one made.
        int pollsUntilGone;
        bool connectionExists;
        std::optional<Error> hangUpError;
        HangUpOutcome::Kind kind;
        // The complete list of fake sleeps: 1000 before each poll, then 3000 to settle. The 3000
        // is there even when nothing was hung up or the hang-up was refused.
        std::vector<std::int64_t> sleeps;
        std::size_t hangUps;
        bool gone;
        std::string line;  // the failure's event line in English
    };
    const Case cases[] = {
        {"gone at the first poll", 0, true, std::nullopt, HangUpOutcome::Kind::Gone, {1000, 3000}, 1, true, ""},
        {"gone at the third poll",
         2,
         true,
         std::nullopt,
         HangUpOutcome::Kind::Gone,
         {1000, 1000, 1000, 3000},
         1,
         true,
         ""},
        {"gone at the tenth poll, just in time", 9, true, std::nullopt, HangUpOutcome::Kind::Gone, tenPollsAndSettle, 1,
         true, ""},
        {"no such connection: nothing to hang up",
         0,
         false,
         std::nullopt,
         HangUpOutcome::Kind::Gone,
         {3000},
         0,
         true,
         ""},
        // NetworkManager refusing the deactivation (polkit), pppd of another user (EPERM).
        {"refused: no poll, the dial-up layer's words",
         0,
         true,
         Error{"Not authorized to deactivate connections", 2007},
         HangUpOutcome::Kind::Refused,
         {3000},
         1,
         false,
         "The connection could not be hung up: Not authorized to deactivate connections"},
        {"a backend that never lets go", 1000000, true, std::nullopt, HangUpOutcome::Kind::StillThere,
         tenPollsAndSettle, 1, false, "The connection could not be hung up: still there after 10 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        // The longest row needs 10 polls of 1 s and 3 s more, 13000 in all, so this limit does not
        // disturb a correct wait.
        w.untilMs = 60000;  // a wait without end is stopped there
        w.dialer.setHangUpPolls(c.pollsUntilGone);
        w.dialer.setHangUpError(c.hangUpError);
        // Handle 42 belongs to no connection, which stands for one that vanished before the
        // hang-up.
        w.current = c.connectionExists ? w.dialer.addConnection("Home") : ConnHandle{42};
        // Called straight from the test thread with the supervisor not started, so the recorded
        // sleeps are those of this call alone.
        const HangUpOutcome outcome = w.supervisor.HangUpAndWait(w.stop.get_token());
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(w.clock.sleeps(), c.sleeps);
        EXPECT_EQ(w.dialer.count("hangUp"), c.hangUps);
        EXPECT_EQ(w.dialer.connections().empty(), c.gone);
        // A hang-up that succeeded gives an empty line, so the rows ending in Gone expect no text.
        EXPECT_EQ(hangUpFailureLine(outcome, kLanguageEnglish), c.line);
    }

    World stopped;
    stopped.current = stopped.dialer.addConnection("Home");
    std::stop_source source;
    // Requested before the call: a stop must give its own result and not pass for a connection
    // that is gone.
    source.request_stop();
    EXPECT_EQ(stopped.supervisor.HangUpAndWait(source.get_token()).kind, HangUpOutcome::Kind::Stopped);

    EXPECT_EQ(hangUpFailureLine(HangUpOutcome{HangUpOutcome::Kind::StillThere, {}}, kLanguageFrench),
              "La connexion n'a pas pu être raccrochée : toujours là après 10 secondes");
}

// A dropped link whose hang-up fails is reported in the engine's language and dialled anew:
// redialling never ends with a connection that cannot be released.
TEST(LinkSupervisorTest, ADroppedLinkThatCannotBeReleasedIsReportedAndDialledAgain) {
    struct Case {
        const char* name;
        // Makes the hang-up fail in its own way; the connection, the drop at 2000 and the settings
        // are the same for both rows.
        std::function<void(World&)> backend;
        int language;
        std::int64_t runMs;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"refused",
         [](World& w) {
             // A refusal is not polled, so only the 3 s settling time passes: 2000 + 3000 puts the
             // log line and the new dial at 5000.
             w.dialer.setHangUpError(Error{"Permission denied", 1});
         },
         kLanguageEnglish,
         6000,
         {"0 up", "2000 down", "2000 hangUp 1", "5000 log The connection could not be hung up: Permission denied",
          "5000 down", "5000 dial Home as bob", "5000 up"}},
        {"never lets go, in French",
         [](World& w) { w.dialer.setHangUpPolls(1000000); },
         kLanguageFrench,
         16000,
         {"0 up", "2000 down", "2000 hangUp 1",
          "15000 log La connexion n'a pas pu être raccrochée : toujours là après 10 secondes", "15000 down",
          "15000 dial Home as bob", "15000 up"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.ras("Home", "bob", kPassword);
        const ConnHandle h = w.dialer.addConnection("Home");
        c.backend(w);
        // Set before the run, since the line is put into words by the supervisor at the time of
        // the failure.
        w.supervisor.setLanguage(c.language);
        w.at(2000, [&w, h] { w.dialer.setStatus(h, ConnStatus::NotConnected); });
        EXPECT_THAT(w.runUntil(c.runMs), ElementsAreArray(c.expected));
    }
}

// A Disconnect whose hang-up failed leaves the connection up: the Reconnect that follows
// reports it again instead of leaving the engine showing it down.
TEST(LinkSupervisorTest, AConnectionStillUpAfterThePauseIsReportedAgainOnResume) {
    World w;
    Watchdog watchdog;
    w.ras("Home", "bob", kPassword);
    w.dialer.addConnection("Home");
    // The refusal leaves connection 1 listed and connected, so the resumed supervisor finds it
    // again.
    w.dialer.setHangUpError(Error{"Not authorized", 2007});
    pauseAtTheFirstLinkUpStopAtTheNext(w);
    w.supervisor.start();
    ASSERT_TRUE(w.supervisor.waitUntilParked(watchdog.token()));
    EXPECT_EQ(w.supervisor.HangUpAndWait(watchdog.token()).kind, HangUpOutcome::Kind::Refused);
    w.supervisor.resume();
    ASSERT_TRUE(w.messages.waitFor("linkUp", 2));
    w.supervisor.stop();
    EXPECT_EQ(w.dialer.count("dial"), 0u);
    // Parked at 1000, refused without a poll, 3 s to settle: the resume comes at 4000. The second
    // link-up carries the same connection, hence no link-down and no dial in between.
    EXPECT_THAT(w.all(), ElementsAre("0 linkUp", "1000 hangUp 1", "4000 linkUp"));
}

TEST(LinkSupervisorTest, WaitForLinkReturnsAtOnceInRouterLanModeElseOnceConnectedAndFiveSecondsMore) {
    World lan;
    keys::write(lan.ini, keys::kNetworkRouterLan, "1");
    // A default token can never be stopped, so a true result here does not depend on a stop.
    EXPECT_TRUE(lan.supervisor.WaitForLink(std::stop_token{}));
    EXPECT_TRUE(lan.clock.sleeps().empty());
    EXPECT_TRUE(lan.dialer.calls().empty());

    World ras;
    ras.ras("Home", "bob", kPassword);
    // Connected from the start but not the selected entry: taking it for the link would end the
    // wait too early.
    ras.dialer.addConnection("Work");
    const ConnHandle home = ras.dialer.addConnection("Home", ConnStatus::NotConnected);
    ras.at(2000, [&] { ras.dialer.setStatus(home, ConnStatus::Connected); });
    EXPECT_TRUE(ras.supervisor.WaitForLink(std::stop_token{}));
    // Home connects at the wake-up at 2000; one more second passes before the wait goes on to its
    // final 5 s, so it ends at 8000.
    EXPECT_EQ(ras.clock.sleeps(), (std::vector<std::int64_t>{1000, 1000, 1000, 5000}));
    EXPECT_EQ(ras.current.load(), home);

    // Router/LAN mode for want of a dial-up entry (ROUTERLAN 0): nothing to wait for either, or
    // the notifications of the my-ip page's address would never go on line.
    World noEntry;
    // No dial-up settings are written here, which is what leads the run below into router/LAN
    // mode.
    noEntry.http.setDefault(FakeHttp::answer(200, "82.1.2.3\n"));
    noEntry.runUntil(1);
    ASSERT_EQ(noEntry.supervisor.mode(), LinkSupervisor::Mode::RouterLan);
    // The run itself has slept, so the check compares with this number instead of expecting none.
    const std::size_t sleepsBefore = noEntry.clock.sleeps().size();
    // The run's stop was requested at its end: a wait would give up at once, returning false.
    EXPECT_TRUE(noEntry.supervisor.WaitForLink(noEntry.stop.get_token()));
    EXPECT_EQ(noEntry.clock.sleeps().size(), sleepsBefore);

    World never;
    never.ras("Home", "bob", kPassword);
    // Nothing connects, so the wait polls once a second until the wake-up at 30000 requests the
    // stop: thirty sleeps and a false result.
    never.untilMs = 30000;
    EXPECT_FALSE(never.supervisor.WaitForLink(never.stop.get_token()));
    EXPECT_EQ(never.clock.sleeps().size(), 30u);
}

TEST(LinkSupervisorTest, EndsWhenStoppedOrWhenTheEngineLoopHasEnded) {
    {
        SCOPED_TRACE("the engine's loop has ended");
        World w;
        w.ras("Home", "bob", kPassword);
        w.dialer.addConnection("Home");
        // From here on a report is refused, which is how the supervisor learns that nobody
        // receives its messages. The token passed below can never be stopped, so the refusal is
        // the one way out.
        w.messages.close();
        w.supervisor.LinkSupervisorThread(std::stop_token{});  // returns: its first report is refused
        // A single status request shows that the supervisor left during its first cycle.
        EXPECT_EQ(w.dialer.count("status"), 1u);
    }
    {
        SCOPED_TRACE("stopped during a dial");
        World w;
        Watchdog watchdog;
        w.ras("Home", "bob", kPassword);
        FakeDialer::DialOutcome blocking;
        // This dial does not end by itself, so stop() must reach into it; otherwise the test would
        // hang here.
        blocking.blocks = true;
        w.dialer.queueDial(blocking);
        w.supervisor.start();
        // The dial is recorded when it ends; the cycle's enumeration comes right before it.
        ASSERT_TRUE(w.messages.waitFor("linkDown", 1));
        w.supervisor.stop();
        // at(0) also checks that the dial was reached at all, as it throws when none is recorded.
        EXPECT_EQ(w.dialer.calls("dial").at(0).code, FakeDialer::kDialStoppedCode);
        // A dial ended by the stop is not an error for the user, so it must not write a line.
        EXPECT_EQ(w.messages.count("logLine"), 0u);
        // The watchdog is used here as a stopwatch: it has not fired, so the stop took less than
        // the ten real seconds.
        EXPECT_FALSE(watchdog.token().stop_requested());
    }
}

TEST(LinkSupervisorTest, WithoutADialUpLayerRasModeOnlyWaitsAndRouterLanModeWorks) {
    World w;
    Watchdog watchdog;
    w.ras("Home", "bob", kPassword);
    // A second supervisor on the same World, this time without a dialer. The World's own one is
    // not started and stays idle, and both new ones are destroyed before the World they refer to.
    LinkSupervisor alone(LinkSupervisorDeps{nullptr, w.http, w.messages, w.clock, w.secrets, w.ini, w.current});
    alone.start();
    // Nobody calls pause(): in dial-up mode without a dialer the supervisor parks by itself.
    ASSERT_TRUE(alone.waitUntilParked(watchdog.token()));
    EXPECT_EQ(alone.mode(), LinkSupervisor::Mode::Ras);
    EXPECT_FALSE(alone.IsLinkConnected());
    alone.stop();
    // While parked it must not even report the link down, as it cannot know the state.
    EXPECT_TRUE(w.messages.messages().empty());
    EXPECT_TRUE(w.http.requests().empty());

    w.ras("", "", "");
    w.http.setDefault(FakeHttp::answer(200, "82.1.2.3\n"));
    LinkSupervisor lan(LinkSupervisorDeps{nullptr, w.http, w.messages, w.clock, w.secrets, w.ini, w.current});
    // Set only now, for the run on the test thread below. That run's events at time 0 also show
    // that the parked supervisor has spent no fake time.
    w.untilMs = 1;
    lan.LinkSupervisorThread(w.stop.get_token());
    EXPECT_THAT(w.before(1), ElementsAre("0 lan", std::string("0 get ") + kMyIpUrl, "0 up 82.1.2.3"));
}

TEST(PublicAddressOf, OnlyAWholeFirstLineThatIsADottedAddress) {
    using namespace std::string_literals;
    // The rows with a NUL need the s suffix: a plain literal would end at the NUL, and the first
    // of them would turn into the valid address 82.1.2.3.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"82.1.2.3\n", "82.1.2.3"},
        {" \t82.1.2.3 \r\n<html>\n", "82.1.2.3"},
        {"82.1.2.3", "82.1.2.3"},
        {"82.1.2.300\n", std::nullopt},
        {"82.1.2\n", std::nullopt},
        {"2001:db8::1\n", std::nullopt},
        {"Your address:\n82.1.2.3\n", std::nullopt},
        // A NUL ends the text inet_pton reads, not the line that would be published.
        {"82.1.2.3\0<script>\n"s, std::nullopt},
        {"\0"s, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [answer, expected] : cases) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(publicAddressOf(answer), expected);
    }
}

}  // namespace
}  // namespace quibnet
