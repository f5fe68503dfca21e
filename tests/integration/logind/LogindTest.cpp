// The real support library and the real log-off against python-dbusmock's logind on a private
// bus: what logind is asked, what a refusal gives, and the scheduled action around them.
//
// Every test first checks that the private bus is in place (LogindMock::ready), so no request
// of these tests can reach the machine's own logind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LogindMock.h"
#include "app/Monitor.h"
#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeMonitorView.h"
#include "fakes/FakeNetInfo.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/SyncMainThread.h"
#include "fakes/TestSupport.h"
#include "platform/SupportLibrary.h"
#include "platform/linux/Logind.h"

namespace quibnet {
namespace {

using test::LogindMock;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Calls = std::vector<std::vector<std::string>>;

// The count is 10 for the date, 3 for " @ ", 8 for the time and 3 for " : ", 24 in all.
constexpr std::size_t kStampLength = 24;  // "dd/mm/yyyy @ hh:mm:ss : "
// Used both as the id of the mock's session and as the id from the environment in the fallback
// test.
constexpr const char* kSessionId = "c7";

std::filesystem::path builtProgramDir() {
    return test::binaryDir() / "bin";
}

// GetSessionByPID is not in the template: the test says which session our process is in.
bool answerSessionOfProcess(LogindMock& mock, const std::string& sessionPath) {
    // "u" is the pid asked about and "o" the object path answered. The code ignores the pid, so
    // every process is reported in the same session; a test that wants to know which pid was asked
    // reads it from calls(). The path is pasted into a Python literal, so it must not contain a
    // quote.
    return mock.addMethod(LogindMock::kManagerPath, LogindMock::kManagerInterface, "GetSessionByPID", "u", "o",
                          "ret = dbus.ObjectPath('" + sessionPath + "')");
}

// ---------------------------------------------------------------------------------------------
// MySystemShutDown

TEST(SupportShutDownTest, PowerOffAndRebootAreAskedOfLogindWithoutInteraction) {
    // The mock comes first, since its constructor points the system-bus variable at the private
    // bus before the library makes a request.
    LogindMock mock;
    ASSERT_TRUE(mock.ready()) << mock.diagnostics();
    SupportLibrary library = SupportLibrary::load(builtProgramDir());
    ASSERT_TRUE(library.loaded());
    ASSERT_TRUE(static_cast<bool>(library.functions().mySystemShutDown));
    const auto shutDown = library.functions().mySystemShutDown;

    EXPECT_EQ(shutDown(1), 1);
    // The single recorded argument is logind's interactive flag: "false" means that logind may not
    // ask the user for authorization.
    EXPECT_THAT(mock.calls(LogindMock::kManagerPath, "PowerOff"), ElementsAre(ElementsAre("false")));
    // Checked before the reboot is requested, so it shows that the power-off asked for nothing
    // else.
    EXPECT_THAT(mock.calls(LogindMock::kManagerPath, "Reboot"), IsEmpty());

    EXPECT_EQ(shutDown(0), 1);
    EXPECT_THAT(mock.calls(LogindMock::kManagerPath, "Reboot"), ElementsAre(ElementsAre("false")));

    EXPECT_EQ(shutDown(-3), 1) << "any non-zero value powers off";
    // The mock keeps its calls for its whole life, so 2 is the call for 1 plus the call for -3.
    EXPECT_EQ(mock.calls(LogindMock::kManagerPath, "PowerOff").size(), 2u);
}

TEST(SupportShutDownTest, ARefusalOrAMissingLogindReturnsZero) {
    {
        // The two mocks live in separate scopes because each sets the same environment variable
        // and removes it when it goes. If they overlapped, the end of one would take the address
        // away from the other.
        LogindMock mock;
        ASSERT_TRUE(mock.ready()) << mock.diagnostics();
        for (const char* method : {"PowerOff", "Reboot"}) {
            // Both methods take one boolean, hence the input signature "b"; the refusal replaces
            // the template's answer.
            ASSERT_TRUE(mock.refuse(LogindMock::kManagerPath, LogindMock::kManagerInterface, method, "b",
                                    LogindMock::kAccessDenied));
        }
        const SupportLibrary library = SupportLibrary::load(builtProgramDir());
        ASSERT_TRUE(static_cast<bool>(library.functions().mySystemShutDown));
        EXPECT_EQ(library.functions().mySystemShutDown(1), 0);
        EXPECT_EQ(library.functions().mySystemShutDown(0), 0);
        // The recorded call shows that the 0 above came from logind's refusal and not from a
        // request that never arrived.
        EXPECT_EQ(mock.calls(LogindMock::kManagerPath, "PowerOff").size(), 1u) << "asked, and refused";
    }
    {
        // Nobody owns logind's name on this bus, so the request itself fails, unlike the refusal
        // above where the mock answers with an error.
        LogindMock bareBus(false);
        ASSERT_TRUE(bareBus.ready()) << bareBus.diagnostics();
        const SupportLibrary library = SupportLibrary::load(builtProgramDir());
        EXPECT_EQ(library.functions().mySystemShutDown(1), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// The log-off

TEST(LogindSessionTest, TerminatesTheSessionOfOurProcess) {
    LogindMock mock;
    ASSERT_TRUE(mock.ready()) << mock.diagnostics();
    const std::string session = mock.addSession(kSessionId, static_cast<std::uint32_t>(::getuid()));
    ASSERT_FALSE(session.empty());
    ASSERT_TRUE(answerSessionOfProcess(mock, session));

    // The fallback id differs from the mock's session "c7", so a log-off that took the wrong way
    // would show up as a TerminateSession call.
    LogindSessionManager manager(LogindSessionManager::Options{std::string("other"), std::chrono::seconds(10)});
    const Result<void> ended = manager.terminateSession();

    ASSERT_TRUE(ended.ok()) << ended.error().text;
    EXPECT_THAT(mock.calls(LogindMock::kManagerPath, "GetSessionByPID"),
                ElementsAre(ElementsAre(std::to_string(::getpid()))));
    // Terminate has no arguments, so only the number of calls is compared; it is read from the
    // session's own object, not the manager's.
    EXPECT_EQ(mock.calls(session, "Terminate").size(), 1u);
    EXPECT_THAT(mock.calls(LogindMock::kManagerPath, "TerminateSession"), IsEmpty())
        << "the environment's session is only the fallback";
}

TEST(LogindSessionTest, OutsideASessionScopeTheEnvironmentsSessionIsTerminated) {
    LogindMock mock;
    ASSERT_TRUE(mock.ready()) << mock.diagnostics();
    // The template has no GetSessionByPID: logind's answer for a process in no session is an
    // error too.
    LogindSessionManager withId(LogindSessionManager::Options{std::string(kSessionId), std::chrono::seconds(10)});
    ASSERT_TRUE(withId.terminateSession().ok());
    // Without an answer to the pid question the id goes to the manager's TerminateSession, as text
    // and not as an object path.
    EXPECT_THAT(mock.calls(LogindMock::kManagerPath, "TerminateSession"), ElementsAre(ElementsAre(kSessionId)));

    // With neither an answer for the pid nor an id from the environment there is no session to
    // name, so the log-off has to fail by itself.
    LogindSessionManager withoutId(LogindSessionManager::Options{std::nullopt, std::chrono::seconds(10)});
    const Result<void> ended = withoutId.terminateSession();
    EXPECT_FALSE(ended.ok());
    EXPECT_NE(ended.error().code, 0);
    // Still the one call made by withId above: the second manager sent no request.
    EXPECT_EQ(mock.calls(LogindMock::kManagerPath, "TerminateSession").size(), 1u);
}

TEST(LogindSessionTest, ARefusalCarriesTheErrorsNumber) {
    LogindMock mock;
    ASSERT_TRUE(mock.ready()) << mock.diagnostics();
    const std::string session = mock.addSession(kSessionId, static_cast<std::uint32_t>(::getuid()));
    ASSERT_TRUE(answerSessionOfProcess(mock, session));
    // The refusal is put on the session object, since that is where the log-off lands once the pid
    // is answered. Terminate takes no arguments, hence the empty signature.
    ASSERT_TRUE(mock.refuse(session, LogindMock::kSessionInterface, "Terminate", "", LogindMock::kAccessDenied));

    LogindSessionManager manager(LogindSessionManager::Options{std::nullopt, std::chrono::seconds(10)});
    const Result<void> ended = manager.terminateSession();

    ASSERT_FALSE(ended.ok());
    // sd-bus translates the D-Bus error name AccessDenied to EACCES; the text is the message
    // raised by LogindMock::refuse.
    EXPECT_EQ(ended.error().code, EACCES);
    EXPECT_EQ(ended.error().text, "refused by the test");
}

// ---------------------------------------------------------------------------------------------
// The scheduled action in the engine, with the real library and the real log-off

TEST(ScheduledActionOnLogindTest, TheDueActionReachesLogindAndTheCloseDownFollowsEitherWay) {
    struct Case {
        const char* what;
        const char* action;
        const char* refused;  // the logind method made to refuse, or nullptr
        const char* method;   // where the request lands ("Terminate": the session's method)
        // The event log lines expected after the start, in order and without their time stamps.
        std::vector<std::string> lines;
        // Whether the close-down also releases the engine and its support library; it is false in
        // all the cases below.
        bool released;
    };
    // The close-down saves the hour's totals ("Statistics saved") before its stop line.
    const std::string saved = tr(str::kStatisticsSaved, kLanguageEnglish);
    const std::string stop = tr(str::kSystemStop, kLanguageEnglish);
    const std::string logoff = tr(str::kLogoff, kLanguageEnglish);
    // The action setting is "0" for log-off, "1" for reboot and "2" for power-off. Only the
    // refused log-off logs an error line: it has an error number (EACCES is 13), while a refused
    // shutdown gives just 0.
    const Case cases[] = {
        {"power off", "2", nullptr, "PowerOff", {tr(str::kPowerOff, kLanguageEnglish), saved, stop}, false},
        {"reboot", "1", nullptr, "Reboot", {tr(str::kReboot, kLanguageEnglish), saved, stop}, false},
        {"refused power off", "2", "PowerOff", "PowerOff", {tr(str::kPowerOff, kLanguageEnglish), saved, stop}, false},
        // The single instance and the libraries go only with the program's real end (the session's
        // end brings it): a refused log-off leaves the whole program running.
        {"log-off", "0", nullptr, "Terminate", {logoff, saved, stop}, false},
        {"refused log-off", "0", "Terminate", "Terminate", {logoff, "Error 13", saved, stop}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own bus and its own settings folder, so neither calls nor the reset
        // action time carry over to the next one.
        LogindMock mock;
        ASSERT_TRUE(mock.ready()) << mock.diagnostics();
        const std::string session = mock.addSession(kSessionId, static_cast<std::uint32_t>(::getuid()));
        ASSERT_TRUE(answerSessionOfProcess(mock, session));
        // Decides both where the refusal is installed and where the calls are read back: on the
        // session's object or on the manager's.
        const bool onSession = std::string(c.method) == "Terminate";
        if (c.refused != nullptr) {
            ASSERT_TRUE(onSession ? mock.refuse(session, LogindMock::kSessionInterface, c.refused, "",
                                                LogindMock::kAccessDenied)
                                  : mock.refuse(LogindMock::kManagerPath, LogindMock::kManagerInterface, c.refused, "b",
                                                LogindMock::kAccessDenied));
        }

        test::TempDir home;
        const AppPaths paths = appPathsFor(home.path(), builtProgramDir());
        keys::write(paths.settingsIni, keys::kMiscCheckUpdates, "0");
        keys::write(paths.settingsIni, keys::kMiscCheckUsers, "0");
        keys::write(paths.settingsIni, keys::kMiscAction, c.action);
        // The deadline in minutes. The settings are written before the monitor exists, so that it
        // finds them when it starts.
        keys::write(paths.settingsIni, keys::kMiscActionTime, "1");
        test::FakeClock clock;
        test::FakeTimerHost timers(clock);
        test::SyncMainThread mainThread;
        test::FakeMonitorView view;
        test::FakeSystemInfo system;
        test::FakeLauncher launcher;
        test::FakeNetInfo netInfo;
        // Like the fakes above, declared before the monitor and therefore destroyed after it; deps
        // carries the addresses of sessions and netInfo. Without a fallback id, the log-off can
        // only go through the session found by pid.
        LogindSessionManager sessions(LogindSessionManager::Options{std::nullopt, std::chrono::seconds(10)});
        MonitorDeps deps{clock, mainThread, timers, view, system, launcher, paths, nullptr};
        deps.netInfo = &netInfo;
        deps.session = &sessions;
        CMonitor monitor(std::move(deps));
        monitor.InitMainWindow();
        ASSERT_TRUE(static_cast<bool>(monitor.supportFunctions().mySystemShutDown)) << "loaded from the bin folder";
        // Lines logged during the start are not part of the expectation, so the comparison begins
        // here.
        const std::size_t from = monitor.eventLog().lines().size();

        timers.advance(75'000);  // the first stats tick after the one-minute deadline
        // The request runs on a worker; its end brings the close-down back to the engine thread.
        ASSERT_TRUE(mainThread.settle([&] { return monitor.backgroundWorkRunning() > 0; }));

        std::vector<std::string> lines;
        for (std::size_t i = from; i < monitor.eventLog().lines().size(); ++i) {
            lines.push_back(monitor.eventLog().lines()[i].substr(kStampLength));
        }
        EXPECT_THAT(lines, ElementsAreArray(c.lines));
        const Calls calls = mock.calls(onSession ? session : LogindMock::kManagerPath, c.method);
        // Calls(1) is one call with an empty argument list, as Terminate has none; the other form
        // is one call whose only argument is "false".
        EXPECT_EQ(calls, onSession ? Calls(1) : Calls{{"false"}});
        EXPECT_EQ(view.trayRemoveCount, 1);
        EXPECT_EQ(monitor.closedDown(), c.released);
        EXPECT_EQ(static_cast<bool>(monitor.supportFunctions().mySystemShutDown), !c.released)
            << "the library stays until the program's end";
        // The "1" written above has become "0" after the action, whether logind agreed or refused.
        EXPECT_EQ(profile::readString(paths.settingsIni, keys::kMiscActionTime.section, keys::kMiscActionTime.name, ""),
                  "0");
    }
}

}  // namespace
}  // namespace quibnet
