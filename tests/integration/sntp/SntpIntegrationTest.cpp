// The clock synchronisation against real peers on loopback. The worker runs with the real clock,
// sockets and clock setter; the setter reaches python-dbusmock's timedated on a private bus, and
// this program holds no CAP_SYS_TIME (SntpPeers), so the machine's clock is never set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SntpPeers.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "common/DaemonRun.h"
#include "fakes/TestSupport.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/TimedatedClockSetter.h"
#include "platform/linux/UdpLinux.h"
#include "sntp/TimeSync.h"

namespace quibnet {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The tail comes last in a failure line, after timedated's own reason, so it opens with the
// semicolon that joins the two.
constexpr const char* kNoPrivilegeEnd = "; no CAP_SYS_TIME privilege to set the clock directly";

// Expected texts come from the same table that the worker's language setting selects from, so
// rewording a table entry needs no change in the tests that use its id.
std::string en(StringId id) {
    return tr(id, kLanguageEnglish);
}

// The seconds of "System time offset : -7199.999987 s".
double secondsOfLine(const std::string& line) {
    // The last " : " is taken and its three characters skipped; strtod then stops by itself at "
    // s", giving -7199.999987 for the line above. A line without the separator gives NAN, which
    // fails the range and EXPECT_NEAR checks instead of passing as zero.
    const std::size_t colon = line.rfind(" : ");
    return colon == std::string::npos ? NAN : std::strtod(line.c_str() + colon + 3, nullptr);
}

// The lines stand in the order the worker wrote them, which the tests rely on when they index
// them.
struct SyncRun {
    TimeSyncOutcome outcome;
    std::vector<std::string> lines;
};

class SntpIntegrationTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on while the
    // privilege is held.
    void SetUp() override { ASSERT_TRUE(test::clockPrivilegeDropped()) << "this test must not hold CAP_SYS_TIME"; }

    // TimeSyncThread is called directly on the test's own thread, so its outcome is the return
    // value and the lines are complete when it returns. No stop is ever requested here: a run ends
    // by an answer, a failure or the worker's own wait.
    SyncRun run(std::uint16_t port, ClockSetter& setter, int language = kLanguageEnglish) {
        SyncRun out{};
        auto request = std::make_unique<TimeSyncRequest>();
        request->language = language;
        request->server = "127.0.0.1";
        request->port = port;
        // The line sink stores a std::string, because the view it gets need not outlive the call.
        const TimeSyncDeps deps{clock, udp, setter, [&](std::string_view line) { out.lines.emplace_back(line); }};
        out.outcome = TimeSyncThread(std::move(request), deps, {});
        return out;
    }

    test::TempDir dir;
    SystemClock clock;
    UdpLinux udp;
};

TEST_F(SntpIntegrationTest, ChronydTwoHoursBehindIsReportedAndTheClockLeftAlone) {
    test::TimedatedBus bus(dir.path(), true);
    ASSERT_TRUE(bus.ready()) << bus.diagnostics();
    test::ChronyPeer chrony(dir.path(), "-7200s");
    ASSERT_NE(chrony.port(), 0) << chrony.diagnostics();
    TimedatedClockSetter setter;

    const SyncRun r = run(chrony.port(), setter);
    // The five lines are the opening one, the receipt of the time, the offset, the round trip and
    // the verdict. The later indexes depend on this, hence the ASSERT on the size first.
    EXPECT_EQ(r.outcome, TimeSyncOutcome::OffsetTooLarge);
    ASSERT_EQ(r.lines.size(), 5u) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(r.lines[1], en(str::kSntpTimeReceived));
    // The offset is off by at most half the round trip (plus the clocks' rounding), which on a
    // loaded machine can be some milliseconds; any reply taken came within the 5 s wait.
    const double roundTrip = secondsOfLine(r.lines[3]);
    EXPECT_THAT(r.lines[3], StartsWith("Round-trip delay : "));
    EXPECT_GE(roundTrip, 0.0) << r.lines[3];
    EXPECT_LT(roundTrip, 5.0) << r.lines[3];
    // The tolerance grows with the measured delay: a round trip of 0.004 s allows 0.005 + 0.002 =
    // 0.007 s, so anything from -7200.007 to -7199.993 passes.
    EXPECT_NEAR(secondsOfLine(r.lines[2]), -7200.0, 0.005 + roundTrip / 2) << r.lines[2];
    EXPECT_EQ(r.lines[4], en(str::kClockOffsetTooLarge));
    EXPECT_THAT(bus.setTimeCalls(), IsEmpty());
}

TEST_F(SntpIntegrationTest, ChronydTwoAndAHalfSecondsAheadSetsTimedatedToItsTime) {
    // With NTP on, the worker adds a warning before the final line, so six lines are expected here
    // where the previous test had five.
    test::TimedatedBus bus(dir.path(), true, /*ntp=*/true);
    ASSERT_TRUE(bus.ready()) << bus.diagnostics();
    test::ChronyPeer chrony(dir.path(), "+2.5s");
    ASSERT_NE(chrony.port(), 0) << chrony.diagnostics();
    TimedatedClockSetter setter;

    const SyncRun r = run(chrony.port(), setter);
    EXPECT_EQ(r.outcome, TimeSyncOutcome::Set) << ::testing::PrintToString(r.lines);
    ASSERT_EQ(r.lines.size(), 6u) << ::testing::PrintToString(r.lines);
    EXPECT_NEAR(secondsOfLine(r.lines[2]), 2.5, 0.005 + secondsOfLine(r.lines[3]) / 2) << r.lines[2];
    // timedated's NTP property is on: said before the clock is set.
    EXPECT_EQ(r.lines[4], en(str::kSystemTimeServiceActive));
    EXPECT_EQ(r.lines[5], en(str::kClockSynchronized));

    const auto calls = bus.setTimeCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The call must carry an absolute time, not a step: usec is compared below as microseconds
    // since the epoch.
    EXPECT_FALSE(calls[0].relative);
    EXPECT_TRUE(calls[0].interactive);
    // What it should be: this machine's time when the mock took the call, plus 2.5 s.
    const double errorMs = (static_cast<double>(calls[0].usec) / 1e6 - (calls[0].receivedAt + 2.5)) * 1000.0;
    // Recorded before the check, so that the measured value is in the test report whether or not
    // it passes.
    RecordProperty("set_time_error_ms", std::to_string(errorMs));
    EXPECT_LT(std::fabs(errorMs), 5.0);
}

TEST_F(SntpIntegrationTest, EachWrongAnswerOfAStandInHasItsLineAndSetsNothing) {
    test::TimedatedBus bus(dir.path(), true);
    ASSERT_TRUE(bus.ready()) << bus.diagnostics();
    TimedatedClockSetter setter;
    struct Case {
        const char* form;
        std::string line;
    };
    const Case cases[] = {
        {"mode", "SNTP reply rejected: mode 3, not a server's (4)"},
        {"li3", en(str::kSntpReplyUnsynchronized)},
        {"kiss", "The SNTP server refused to give the time (kiss code RATE): clock left unchanged"},
        {"zero", en(str::kSntpReplyZeroTransmit)},
        {"originate", en(str::kSntpReplyNotOurs)},
        {"short", "SNTP reply rejected: 40 bytes, fewer than the 48 of an NTP packet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        test::NtpStandIn standIn(dir.path(), c.form);
        ASSERT_NE(standIn.port(), 0);
        const SyncRun r = run(standIn.port(), setter);
        EXPECT_EQ(r.outcome, TimeSyncOutcome::Rejected);
        // Exactly two lines: a rejected reply must not lead to an offset or round-trip line as
        // well.
        EXPECT_THAT(r.lines, ElementsAre(en(str::kSynchronizeClock), c.line));
    }
    {
        SCOPED_TRACE("otherport");
        test::NtpStandIn standIn(dir.path(), "otherport");
        ASSERT_NE(standIn.port(), 0);
        const SyncRun r = run(standIn.port(), setter);
        EXPECT_EQ(r.outcome, TimeSyncOutcome::Rejected);
        ASSERT_EQ(r.lines.size(), 2u);
        // The port the reply really came from is not known to the test, so only the text before
        // and after it is matched.
        EXPECT_THAT(r.lines[1], StartsWith("SNTP reply rejected: received from 127.0.0.1:"));
        EXPECT_THAT(r.lines[1], EndsWith(" instead of 127.0.0.1:" + std::to_string(standIn.port())));
    }
    {
        SCOPED_TRACE("silent");
        test::NtpStandIn standIn(dir.path(), "silent");
        ASSERT_NE(standIn.port(), 0);
        // The steady clock measures the wait, because changes of the system time do not affect it.
        // The start is taken before the run, so the whole 5 s wait lies inside the measured span.
        const auto start = std::chrono::steady_clock::now();
        const SyncRun r = run(standIn.port(), setter);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.outcome, TimeSyncOutcome::NotReceived);
        EXPECT_THAT(r.lines, ElementsAre(en(str::kSynchronizeClock), en(str::kSntpTimeNotReceived)));
        EXPECT_GE(waited, 5s);
    }
    // The recorder has been in place through all eight runs above, so one look at its log covers
    // them together.
    EXPECT_THAT(bus.setTimeCalls(), IsEmpty());

    // The same stand-in answering properly is taken: the checks above are not refusing everything.
    test::NtpStandIn good(dir.path(), "good", 1.0);
    const SyncRun r = run(good.port(), setter);
    EXPECT_EQ(r.outcome, TimeSyncOutcome::Set) << ::testing::PrintToString(r.lines);
    // One recorded call also shows that the recorder works, without which the empty log above
    // would prove nothing.
    EXPECT_EQ(bus.setTimeCalls().size(), 1u);
}

TEST_F(SntpIntegrationTest, TimedatedRefusingWithoutThePrivilegeGivesTheFailureLineWithTheReason) {
    test::TimedatedBus bus(dir.path(), true);
    ASSERT_TRUE(bus.ready()) << bus.diagnostics();
    // This replaces the recording SetTime that the bus object installed, so it has to come after
    // the bus is ready.
    ASSERT_TRUE(bus.refuseSetTime(test::TimedatedBus::kAccessDenied, "Access denied by the test"));
    test::NtpStandIn standIn(dir.path(), "good", 1.0);
    TimedatedClockSetter setter;
    const SyncRun r = run(standIn.port(), setter);
    EXPECT_EQ(r.outcome, TimeSyncOutcome::SetFailed);
    ASSERT_FALSE(r.lines.empty());
    // NTP is off in this mock: no line about the system's time service.
    EXPECT_THAT(r.lines, Not(Contains(en(str::kSystemTimeServiceActive))));
    // The whole line is compared: the prefix, the name of the way that was tried, the message of
    // the D-Bus error as the mock raised it, then the missing privilege.
    EXPECT_EQ(r.lines.back(), "Failed to synchronize system time : timedated: Access denied by the test" +
                                  std::string(kNoPrivilegeEnd));
}

TEST_F(SntpIntegrationTest, NoTimedatedAndNoPrivilegeGivesTheFailureLineWithTheReason) {
    // The bus itself runs, but nobody owns timedated's name on it. ready() is still true, since
    // the steps that need the mock are skipped.
    test::TimedatedBus bus(dir.path(), false);
    ASSERT_TRUE(bus.ready()) << bus.diagnostics();
    TimedatedClockSetter setter;
    // No value means that the state could not be learned, which is distinct from a service known
    // to be off.
    EXPECT_EQ(setter.timeServiceActive({}), std::nullopt);
    {
        test::NtpStandIn standIn(dir.path(), "good", 1.0);
        const SyncRun r = run(standIn.port(), setter);
        EXPECT_EQ(r.outcome, TimeSyncOutcome::SetFailed);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_THAT(r.lines.back(), StartsWith("Failed to synchronize system time : timedated: "));
        // Only the service's name is looked for, as the rest of this text is not chosen by the
        // test.
        EXPECT_THAT(r.lines.back(), ::testing::HasSubstr("org.freedesktop.timedate1"));
        EXPECT_THAT(r.lines.back(), EndsWith(kNoPrivilegeEnd));
    }
    // No system bus at all, in French.
    ASSERT_EQ(::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1), 0);
    test::NtpStandIn standIn(dir.path(), "good", 1.0);
    const SyncRun r = run(standIn.port(), setter, kLanguageFrench);
    EXPECT_EQ(r.outcome, TimeSyncOutcome::SetFailed);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_THAT(r.lines.back(), StartsWith("Echec de synchronisation de l'heure système : timedated: "));
    EXPECT_THAT(r.lines.back(), EndsWith("; pas de privilège CAP_SYS_TIME pour régler l'horloge directement"));
}

TEST_F(SntpIntegrationTest, WithThePrivilegeTheClockIsSetDirectlyWhenTimedatedCannot) {
    test::TimedatedBus bus(dir.path(), true);
    ASSERT_TRUE(bus.ready()) << bus.diagnostics();
    ASSERT_TRUE(bus.refuseSetTime(test::TimedatedBus::kAccessDenied, "Access denied by the test"));
    // clock_settime is a recording stand-in: the privilege is only said to be there.
    std::vector<timespec> set;
    // The errno the recorder is to fail with, or 0 for success. The lambda captures it by
    // reference, so changing it between two steps changes what the same setter meets.
    int result = 0;
    TimedatedClockSetter::Options options;
    options.hasTimePrivilege = [] { return true; };
    options.setRealtime = [&](clockid_t id, const timespec* ts) {
        EXPECT_EQ(id, CLOCK_REALTIME);
        set.push_back(*ts);
        // Failure is reported as clock_settime does it, with -1 and the reason in errno.
        if (result != 0) {
            errno = result;
            return -1;
        }
        return 0;
    };
    TimedatedClockSetter setter(options);

    // The setter reads the time somewhere between these two readings, so the result must lie
    // between both plus the step. With readings of 1000 and 1400 µs, that is 2501000 to 2501400.
    const std::int64_t before = clock.utcNowMicros();
    const Result<std::int64_t> stepped = setter.stepBy(2'500'000, {});
    const std::int64_t after = clock.utcNowMicros();
    ASSERT_TRUE(stepped) << stepped.error().text;
    EXPECT_GE(*stepped, before + 2'500'000);
    EXPECT_LE(*stepped, after + 2'500'000);
    ASSERT_EQ(set.size(), 1u);
    // The timespec is turned back into microseconds: 12 s and 345678000 ns give 12345678. It must
    // equal the returned value, so the caller is told the time that was really set.
    EXPECT_EQ(std::int64_t{set[0].tv_sec} * 1'000'000 + set[0].tv_nsec / 1000, *stepped);
    EXPECT_EQ(bus.setTimeCalls().size(), 0u);  // refused: the recorder keeps only what it answered

    // Now both ways fail. The error code is that of clock_settime, the last one tried, while the
    // text keeps both reasons in the order of the attempts.
    result = EINVAL;
    const Result<std::int64_t> refused = setter.stepBy(-1'000, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EINVAL);
    EXPECT_EQ(refused.error().text, "timedated: Access denied by the test; clock_settime: Invalid argument");
}

TEST_F(SntpIntegrationTest, StopEndsTheWaitForTimedatedAtOnce) {
    test::TimedatedBus bus(dir.path(), true);
    ASSERT_TRUE(bus.ready()) << bus.diagnostics();
    // The answer would take 20 s, so a return within the 3 s allowed below can only come from the
    // stop.
    ASSERT_TRUE(bus.delaySetTime(20));
    // The privilege is said to be there, so falling back to clock_settime would be possible; a
    // cancelled step must not do it.
    bool fellBack = false;
    TimedatedClockSetter::Options options;
    options.hasTimePrivilege = [] { return true; };
    options.setRealtime = [&](clockid_t, const timespec*) {
        fellBack = true;
        return 0;
    };
    TimedatedClockSetter setter(options);
    std::stop_source stop;
    // Declared after stop, so it is destroyed first: its destructor joins the thread before the
    // stop source that the thread uses goes away.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const Result<std::int64_t> stepped = setter.stepBy(1'000'000, stop.get_token());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_FALSE(stepped);
    EXPECT_EQ(stepped.error().code, ECANCELED);
    EXPECT_FALSE(fellBack);
}

TEST_F(SntpIntegrationTest, NumericServersAreTakenAsTheyAre) {
    // The address must come back as it was given, for IPv4 and IPv6 alike. The test sends nothing,
    // so no server has to listen on the port.
    for (const auto& [host, address] : {std::pair{"127.0.0.1", "127.0.0.1"}, std::pair{"::1", "::1"}}) {
        Result<std::unique_ptr<UdpSocket>> socket = udp.open(host, 123);
        ASSERT_TRUE(socket) << socket.error().text;
        EXPECT_EQ((*socket)->peer(), (UdpEndpoint{address, 123}));
    }
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    EXPECT_EQ(endpointText(UdpEndpoint{"::1", 123}), "[::1]:123");
    EXPECT_FALSE(udp.open("", 123));
    EXPECT_FALSE(udp.open("127.0.0.1", 0));
}

// quibnetd --sync-time against chronyd, with the server of the settings (host:port).
TEST_F(SntpIntegrationTest, SyncTimeCommandPrintsTheLinesAndExitsWithTheOutcome) {
    test::TimedatedBus bus(dir.path(), true);
    ASSERT_TRUE(bus.ready()) << bus.diagnostics();
    const std::filesystem::path home = dir / "home";
    std::filesystem::create_directories(home);
    const std::filesystem::path ini = home / "QUIBNET.INI";
    // The output is compared with English texts below, so the language is fixed in the settings.
    keys::write(ini, keys::kMiscLanguage, "1");
    keys::write(ini, keys::kMiscAtomicTime, "0");  // the command runs whatever it says

    // The exit code is 0 when the clock was set and 1 when the offset was refused.
    struct Case {
        const char* offset;
        int exit;
        std::string last;
    };
    for (const Case& c :
         {Case{"+2.5s", 0, en(str::kClockSynchronized)}, Case{"-7200s", 1, en(str::kClockOffsetTooLarge)}}) {
        SCOPED_TRACE(c.offset);
        // Each chronyd gets its own folder, because its configuration, pid and output files have
        // fixed names.
        const std::filesystem::path peerDir = dir / (std::string("chrony") + c.offset);
        std::filesystem::create_directories(peerDir);
        test::ChronyPeer chrony(peerDir, c.offset);
        ASSERT_NE(chrony.port(), 0) << chrony.diagnostics();
        // Every peer has another port, so the server is written again before the daemon starts.
        keys::write(ini, keys::kMiscSntpServer, "127.0.0.1:" + std::to_string(chrony.port()));
        const std::string name = std::string("sync") + (c.exit == 0 ? "-set" : "-behind");
        auto daemon = test::startDaemon(dir.path(), name, {"--home", home.string(), "--sync-time"});
        EXPECT_EQ(daemon->wait(30s), c.exit) << test::readFile(dir / (name + ".err"));
        const std::string out = test::readFile(dir / (name + ".out"));
        // The offset and round trip printed in between differ from run to run, so only the start
        // and the end are compared.
        EXPECT_THAT(out, StartsWith(en(str::kSynchronizeClock) + "\n" + en(str::kSntpTimeReceived) + "\n"));
        EXPECT_THAT(out, EndsWith(c.last + "\n"));
    }
    // Two commands ran but one call arrived: the +2.5 s run reached the mock, and the run two
    // hours behind stopped before it.
    EXPECT_EQ(bus.setTimeCalls().size(), 1u);
}

}  // namespace
}  // namespace quibnet
