// The real quibnetd, started as a process on a temporary app folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "app/CommandLine.h"
#include "base/ProfileStore.h"
#include "base/SecretSettings.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "common/DaemonRun.h"
#include "common/Process.h"
#include "fakes/TestSupport.h"
#include "platform/Paths.h"
#include "platform/SecretKeyStore.h"
#include "platform/linux/InstanceGuardLinux.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds for a sanitizer build on a loaded two-core machine; the usual run takes a fraction.
constexpr auto kStartLimit = 30s;
// Also the limit for the runs that end without a signal, such as --version or --set.
constexpr auto kStopLimit = 20s;
constexpr auto kSecondStartLimit = 10s;

// The keys to which seedSettings gives values other than 0 (2, 30, 15, 1 and 3), so that a "0"
// read after the stop must come from the daemon.
constexpr std::array kScheduleKeys = {&keys::kMiscAction, &keys::kMiscActionTime, &keys::kMiscDecoTime,
                                      &keys::kMiscOffNetwork, &keys::kMiscOffReason};

// Compares whole lines: a line that merely has text somewhere in it does not count.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// What the platform line must be, worked out here independently of the program.
std::string expectedPlatformLine() {
    utsname names{};
    ::uname(&names);
    std::string pretty = "Linux";
    // The first of the two files that opens is the one used, even if it holds no PRETTY_NAME; the
    // name then stays "Linux".
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        if (!in) {
            continue;
        }
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("PRETTY_NAME=", 0) == 0) {
                // "PRETTY_NAME=" is 12 characters long, so the value starts at 12. The line
                // PRETTY_NAME="Some Linux" leaves "Some Linux" with its quotes, and the step below
                // cuts one character off each end. A value without quotes is kept whole.
                pretty = line.substr(12);
                if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\'')) {
                    pretty = pretty.substr(1, pretty.size() - 2);
                }
            }
        }
        break;
    }
    return std::string(names.sysname) + " " + names.release + " " + names.version + " " + pretty;
}

// Content and modification time together, so that a file rewritten with the very same bytes still
// counts as changed. The time is compared down to the nanosecond.
struct FileState {
    std::string content;
    timespec mtime{};
    bool operator==(const FileState& o) const {
        return content == o.content && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileState stateOf(const fs::path& file) {
    FileState s;
    s.content = test::readFile(file);
    struct stat st {};
    // If stat fails the time stays zero, so comparing two states of an absent file finds no change
    // in the time.
    if (::stat(file.c_str(), &st) == 0) {
        s.mtime = st.st_mtim;
    }
    return s;
}

// Asks the instance listening for this folder to show itself, as a second start does.
std::string askToShow(const fs::path& appDir) {
    // fs::canonical resolves links and relative parts and throws if the folder does not exist, so
    // the folder must be there before this is called.
    const std::string name = instanceSocketName(fs::canonical(appDir));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An abstract socket name: the first byte of sun_path stays zero and the name follows it, so
    // no file appears on disk. Every byte within the length belongs to such a name, hence the
    // exact length below instead of sizeof addr: a name of 10 bytes gives 2 + 1 + 10 = 13.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    std::string reply;
    // An instance that accepts but says nothing costs five seconds and gives an empty reply,
    // instead of blocking the test for good.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // With MSG_NOSIGNAL a connection closed by the other side makes send fail; without it SIGPIPE
    // would end the whole test program. Each failure here ends in an empty reply, so callers can
    // simply compare with "ok\n" and ask again.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0 &&
        ::send(fd, "show\n", 5, MSG_NOSIGNAL) == 5) {
        std::array<char, 8> buffer{};
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got > 0) {
            reply.assign(buffer.data(), static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return reply;
}

// Each test gets a fixture of its own, and so a fresh temporary folder with an empty app folder in
// it. The processes are locals of the test bodies: they are gone before tmp_ is destroyed.
class DaemonTest : public ::testing::Test {
protected:
    DaemonTest() {
        home_ = tmp_ / "app";
        fs::create_directories(home_);
    }

    // An environment of the test's own: no session bus (the user's keyring is never touched),
    // no display, the key file under the temporary folder.
    std::map<std::string, std::optional<std::string>> environment() const {
        return test::isolatedDaemonEnvironment(tmp_.path());
    }

    // Starts program with args behind its path. The name chooses the files that outputOf and
    // errorsOf read later, so two runs whose output is compared or kept need different names.
    // Without input, Process gets no text for standard input.
    std::unique_ptr<test::Process> start(std::vector<std::string> args, const std::string& name,
                                         std::optional<std::string> input = std::nullopt,
                                         const fs::path& program = test::daemonPath()) {
        args.insert(args.begin(), program.string());
        test::Process::Options options;
        options.argv = std::move(args);
        options.env = environment();
        options.input = std::move(input);
        options.outFile = tmp_ / (name + ".out");
        options.errFile = tmp_ / (name + ".err");
        auto process = std::make_unique<test::Process>(std::move(options));
        // EXPECT, since the ASSERT macros return without a value and do not compile in a function
        // that returns something. The process is handed back even if it did not start.
        EXPECT_TRUE(process->started());
        return process;
    }
    std::string outputOf(const std::string& name) const { return test::readFile(tmp_ / (name + ".out")); }
    std::string errorsOf(const std::string& name) const { return test::readFile(tmp_ / (name + ".err")); }

    fs::path ini() const { return home_ / kSettingsFileName; }
    fs::path log() const { return home_ / kEventLogFileName; }

    // No question at start: both answers are in the file already.
    void seedSettings(int language) {
        // Writes the settings file as a whole, so whatever a test stored there before has to be
        // written again afterwards. The schedule values are all different from 0, which makes
        // their reset at the stop visible.
        test::writeFile(ini(), "[MISCELLANEOUS]\r\nLANGUAGE=" + std::to_string(language) +
                                   "\r\nCHECKUPDATES=0\r\nCHECKUSERS=0\r\n"
                                   "ACTION=2\r\nACTIONTIME=30\r\nDECOTIME=15\r\nOFFNETWORK=1\r\nOFFREASON=3\r\n");
    }

    bool waitForStartLines(int language) {
        // The delay line tells that the start-up got as far as its countdown. It is looked for in
        // the whole log, so a test that starts the daemon again in the same folder removes the log
        // first or needs another sign of life.
        const std::string delayLine = "0 " + tr(str::kSecondsBeforeStarting, language);
        return test::waitUntil([&] { return contains(test::eventTexts(log()), delayLine); }, kStartLimit);
    }

    test::TempDir tmp_;
    fs::path home_;
};

TEST_F(DaemonTest, LogsTheStartAndStopsCleanlyOnSigterm) {
    for (const int language : {kLanguageEnglish, kLanguageFrench}) {
        SCOPED_TRACE(language);
        // Without this the delay line of the previous language's run would still be in the folder,
        // and lines[0] and lines[1] below could be those of that run.
        fs::remove(log());
        seedSettings(language);
        auto daemon = start({"--home", home_.string()}, "first");
        ASSERT_TRUE(waitForStartLines(language)) << errorsOf("first");

        const std::string text = test::readFile(log());
        // rfind with position 0 matches at the very start only, so this checks that the log begins
        // with its header, not that the header is somewhere in it.
        EXPECT_EQ(text.rfind("[QUIBNET]\r\nLOGFILE=STARTED\r\n", 0), 0U) << text;
        std::vector<std::string> lines = test::eventTexts(log());
        ASSERT_GE(lines.size(), 2U);
        // Compared with a line put together by the test itself from uname and os-release, so a
        // mistake in the daemon's own way of building it shows.
        EXPECT_EQ(lines[0], expectedPlatformLine());
        // No dial-up entry is chosen: whether this machine has a dial-up service is not said.
        EXPECT_EQ(lines[1], "0 " + tr(str::kSecondsBeforeStarting, language));
        EXPECT_EQ(text.find(tr(str::kNoDialUpService, language)), std::string::npos);
        EXPECT_EQ(text.find("RASAPI32"), std::string::npos);
        // The same lines on standard output, as they came.
        EXPECT_NE(outputOf("first").find(lines[0] + "\n"), std::string::npos);

        daemon->signal(SIGTERM);
        // Both matter: an end by the signal itself, without the daemon's own stop, would not give
        // status 0. The last log line and the cleared schedule are looked at only after the
        // process has gone, when nothing is being written any more.
        EXPECT_EQ(daemon->wait(kStopLimit), 0) << "signal " << daemon->signalled() << "\n" << errorsOf("first");
        lines = test::eventTexts(log());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), tr(str::kSystemStop, language));
        for (const keys::Key* key : kScheduleKeys) {
            EXPECT_EQ(profile::readString(ini(), key->section, key->name, "<none>"), "0") << key->name;
        }
    }
}

TEST_F(DaemonTest, EachStopSignalEndsTheRunOnce) {
    for (const int signo : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signo);
        // Seeded anew for each signal: the stop of the round before has set ACTIONTIME to 0, and
        // with 30 back in the file the check at the end is about this stop.
        seedSettings(kLanguageEnglish);
        fs::remove(log());
        auto daemon = start({"--home", home_.string()}, "run");
        ASSERT_TRUE(waitForStartLines(kLanguageEnglish)) << errorsOf("run");
        daemon->signal(signo);
        EXPECT_EQ(daemon->wait(kStopLimit), 0) << errorsOf("run");
        const std::vector<std::string> lines = test::eventTexts(log());
        // Counted, not just found: the stop must be logged, and a second stop line would mean that
        // the shutdown ran twice.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), tr(str::kSystemStop, kLanguageEnglish)), 1);
        EXPECT_EQ(keys::readNumber(ini(), keys::kMiscActionTime), 0);
    }
}

TEST_F(DaemonTest, ASecondStartEndsAtOnceAndLeavesTheFirstAlone) {
    seedSettings(kLanguageEnglish);
    auto first = start({"--home", home_.string()}, "first");
    ASSERT_TRUE(waitForStartLines(kLanguageEnglish)) << errorsOf("first");
    // The start-up delay (100 ms) ends with a line of its own: wait until the log has been quiet
    // for a while, so what follows is the second start's doing alone.
    FileState settled = stateOf(log());
    // Counts the polls in a row that found the log unchanged. Any difference sets it back to 0 and
    // becomes the new state to compare with, so 50 of them mean about half a second of quiet, well
    // beyond the 100 ms delay.
    int quietPolls = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const FileState now = stateOf(log());
            quietPolls = now == settled ? quietPolls + 1 : 0;
            settled = now;
            return quietPolls >= 50;  // 50 polls of 10 ms
        },
        kStartLimit));
    // Taken after the log has settled and before the second start, so that any difference found
    // later falls into the second start's time.
    const FileState logBefore = stateOf(log());
    const FileState iniBefore = stateOf(ini());
    const FileState lockBefore = stateOf(home_ / kInstanceLockFileName);

    auto second = start({"--home", home_.string()}, "second");
    // The clock starts when start() has returned, so the figure is the time spent waiting for the
    // end. It goes into the test report; the bound that is checked is kSecondStartLimit.
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(second->wait(kSecondStartLimit), 0) << errorsOf("second");
    RecordProperty(
        "second_start_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count()));
    EXPECT_EQ(outputOf("second"), "");
    // The whole of standard error is compared, so the message must be the one line there, with the
    // folder as it was given in --home.
    EXPECT_EQ(errorsOf("second"), trWith(str::kAlreadyRunning, kLanguageEnglish, home_.string()) + "\n");

    EXPECT_TRUE(first->running());
    EXPECT_TRUE(stateOf(log()) == logBefore) << "the first's log changed";
    EXPECT_TRUE(stateOf(ini()) == iniBefore) << "the settings file changed";
    // The second start has to find the lock held without rewriting the file or touching its time.
    EXPECT_TRUE(stateOf(home_ / kInstanceLockFileName) == lockBefore);
    // The first heard the request (no window to show: it says so on its console only).
    EXPECT_TRUE(test::waitUntil(
        [&] { return outputOf("first").find(tr(str::kHeadlessNoWindow, kLanguageEnglish)) != std::string::npos; },
        kSecondStartLimit));
    // And it still answers.
    EXPECT_EQ(askToShow(home_), "ok\n");
    // Two requests have been heard by now, the second start's and the test's own, and neither may
    // leave a line in the log.
    EXPECT_TRUE(stateOf(log()) == logBefore);

    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(kStopLimit), 0) << errorsOf("first");
    // Once the first is gone, a new start is the first again.
    auto third = start({"--home", home_.string()}, "third");
    EXPECT_TRUE(waitForStartLines(kLanguageEnglish));
    // Asked until the answer comes: the log was not removed, so a delay line left by the first run
    // could satisfy the wait above before the third run listens.
    EXPECT_TRUE(test::waitUntil([&] { return askToShow(home_) == "ok\n"; }, kStartLimit));
    third->signal(SIGTERM);
    EXPECT_EQ(third->wait(kStopLimit), 0) << errorsOf("third");
}

TEST_F(DaemonTest, AFirstRunWithoutATerminalAnswersNoAndSaysSo) {
    // No settings are seeded, so both questions are still open, and no input is given that could
    // answer them.
    auto daemon = start({"--home", home_.string()}, "first-run");
    ASSERT_TRUE(waitForStartLines(kLanguageEnglish)) << errorsOf("first-run");
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(kStopLimit), 0);

    const std::vector<std::string> lines = test::eventTexts(log());
    for (const StringId question : {str::kAskCheckUpdates, str::kAskCountUsers}) {
        std::string expected = tr(str::kNoTerminalAnsweredNo, kLanguageEnglish);
        // Puts the question into the place of the two characters "%s", as the program does when it
        // logs. The text must have that mark: without it find gives npos and replace throws.
        expected.replace(expected.find("%s"), 2, tr(question, kLanguageEnglish));
        EXPECT_TRUE(contains(lines, expected)) << expected;
    }
    // Answered once, into the file: the next start asks nothing.
    EXPECT_EQ(keys::readNumber(ini(), keys::kMiscCheckUpdates), 0);
    EXPECT_EQ(keys::readNumber(ini(), keys::kMiscCheckUsers), 0);
    // Here the default is the value expected: it comes back because the key is absent, which a
    // plain number read could not tell from a stored value.
    EXPECT_EQ(profile::readString(ini(), keys::kMiscLanguage.section, keys::kMiscLanguage.name, "<none>"), "<none>")
        << "no language chosen: English by default, nothing written";
}

// A pseudo-terminal as the daemon's standard input: the test answers the questions the way a
// person at the terminal does, once each prompt is on the screen.
class Terminal {
public:
    Terminal() {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test program,
        // and O_CLOEXEC keeps this descriptor from staying open in the programs the tests start.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            // Reached only when all three steps before it worked; otherwise slave_ stays -1, which
            // the tests check before they use it.
            slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
    }
    ~Terminal() {
        for (int fd : {slave_, master_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    int slave() const { return slave_; }
    // What is written to the master side arrives at the slave side as typed input. The terminal
    // hands over whole lines, so the text needs its "\n". The ASSERT leaves this method only: the
    // test records the failure but goes on.
    void type(const std::string& text) const {
        ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

TEST_F(DaemonTest, OnATerminalTheFirstRunAsksTheLanguageAndTheQuestions) {
    Terminal terminal;
    ASSERT_GE(terminal.slave(), 0);
    test::Process::Options options;
    options.argv = {test::daemonPath().string(), "--home", home_.string()};
    options.env = environment();
    options.inputFd = terminal.slave();
    options.outFile = tmp_ / "tty.out";
    options.errFile = tmp_ / "tty.err";
    test::Process daemon(std::move(options));
    // Waits until text has appeared at least count times. The output file keeps all that was
    // printed, so a prompt that repeats an earlier text can be told from it only by the count.
    const auto screenShows = [&](const std::string& text, std::size_t count) {
        return test::waitUntil(
            [&] {
                const std::string out = outputOf("tty");
                std::size_t found = 0;
                for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) {
                    ++found;
                }
                return found >= count;
            },
            kStartLimit);
    };
    // In English, as no language has been chosen yet; the prompts after the answer are expected in
    // French.
    ASSERT_TRUE(screenShows(tr(str::kChooseLanguagePrompt, kLanguageEnglish), 1)) << errorsOf("tty");
    terminal.type("0\n");  // French
    const std::string hint = tr(str::kYesNoHint, kLanguageFrench);
    ASSERT_TRUE(screenShows(tr(str::kAskCheckUpdates, kLanguageFrench) + " " + hint, 1));
    terminal.type("oui\n");
    // The first hint belongs to the question about updates and is still in the file, so the second
    // one shows that the next question has been put. Typing earlier would not prove that each
    // answer meets its own question.
    ASSERT_TRUE(screenShows(hint, 2));
    terminal.type("\n");  // Enter: the default, No
    ASSERT_TRUE(waitForStartLines(kLanguageFrench)) << errorsOf("tty");
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(kStopLimit), 0);
    EXPECT_EQ(keys::readNumber(ini(), keys::kMiscLanguage), kLanguageFrench);
    EXPECT_EQ(keys::readNumber(ini(), keys::kMiscCheckUpdates), 1);
    // Enter alone is stored as 0 while "oui" above gave 1, so the two answers cannot have been
    // mixed up.
    EXPECT_EQ(keys::readNumber(ini(), keys::kMiscCheckUsers), 0);
    EXPECT_EQ(test::eventTexts(log()).back(), tr(str::kSystemStop, kLanguageFrench));
}

TEST_F(DaemonTest, AStopSignalDuringAQuestionOnTheTerminalEndsTheRun) {
    Terminal terminal;
    ASSERT_GE(terminal.slave(), 0);
    // The language is given but neither of the two answers is, so the run passes the language
    // prompt and stops at a yes/no question.
    test::writeFile(ini(), "[MISCELLANEOUS]\r\nLANGUAGE=1\r\n");
    test::Process::Options options;
    options.argv = {test::daemonPath().string(), "--home", home_.string()};
    options.env = environment();
    options.inputFd = terminal.slave();
    options.outFile = tmp_ / "tty.out";
    test::Process daemon(std::move(options));
    // The signal may go out only once the hint is on the screen; sent sooner it would test a stop
    // during start-up instead of one during a question.
    ASSERT_TRUE(test::waitUntil(
        [&] { return outputOf("tty").find(tr(str::kYesNoHint, kLanguageEnglish)) != std::string::npos; }, kStartLimit));
    // Ctrl+C at the prompt: nothing typed, the run still ends (the question taken as No).
    daemon.signal(SIGINT);
    EXPECT_EQ(daemon.wait(kStopLimit), 0);
    const std::vector<std::string> lines = test::eventTexts(log());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), tr(str::kSystemStop, kLanguageEnglish));
    EXPECT_EQ(keys::readNumber(ini(), keys::kMiscActionTime), 0);
}

TEST_F(DaemonTest, SetAndSetSecretFromTheCommandLine) {
    // A run with --set does its work and ends by itself, so it is waited for without a signal.
    auto set = start({"--home", home_.string(), "--set", "MISCELLANEOUS/CHECKUPDATES=0"}, "set");
    EXPECT_EQ(set->wait(kStopLimit), 0) << errorsOf("set");
    EXPECT_EQ(keys::readNumber(ini(), keys::kMiscCheckUpdates), 0);

    // A password given in plain text on the command line is refused with status 2. The message
    // names the option to use instead, and the text must not have reached the settings file.
    auto refused = start({"--home", home_.string(), "--set", "RAS/PASSWORD=pl41n-text"}, "refused");
    EXPECT_EQ(refused->wait(kStopLimit), 2);
    EXPECT_NE(errorsOf("refused").find("--set-secret"), std::string::npos);
    EXPECT_EQ(test::readFile(ini()).find("pl41n-text"), std::string::npos);

    const std::string password = "s3cr3t pass";
    // The password goes in through standard input, with the line end that closes it; the arguments
    // carry just the name of the setting.
    auto secret = start({"--home", home_.string(), "--set-secret", "RAS/PASSWORD"}, "secret", password + "\n");
    EXPECT_EQ(secret->wait(kStopLimit), 0) << errorsOf("secret");
    const std::string iniText = test::readFile(ini());
    EXPECT_EQ(iniText.find(password), std::string::npos) << iniText;
    EXPECT_EQ(outputOf("secret").find(password), std::string::npos);
    EXPECT_EQ(errorsOf("secret").find(password), std::string::npos);
    const std::string stored = profile::readString(ini(), keys::kRasPassword.section, keys::kRasPassword.name, "");
    EXPECT_TRUE(isProtectedValue(stored)) << stored;

    // The key went to the key file of the test's config folder (no keyring here), private.
    const fs::path keyFile = tmp_ / "config" / "quibnet" / kSecretKeyFileName;
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    // The mask 0777 drops the file type bits that st_mode also holds. What remains must be 0600:
    // read and write for the owner, nothing for anybody else.
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    const std::string keyBytes = test::readFile(keyFile);
    // Has to stop the test if it fails: the copy below writes as many bytes as the file holds into
    // key.bytes.
    ASSERT_EQ(keyBytes.size(), SecretKey::kBytes);
    SecretKey key;
    std::copy(keyBytes.begin(), keyBytes.end(), key.bytes.begin());
    // Opens the stored value with the key read from the file, which shows that the two belong
    // together and that the line end typed after the password was not taken into it.
    EXPECT_EQ(unprotectSecret(stored, key, keys::kRasPassword.section, keys::kRasPassword.name), password);

    // A run with the stored password neither logs nor prints it.
    seedSettings(kLanguageEnglish);
    // seedSettings has just replaced the settings file, password included, so the protected value
    // is put back for this run.
    ASSERT_TRUE(profile::writeString(ini(), keys::kRasPassword.section, keys::kRasPassword.name, stored));
    auto run = start({"--home", home_.string()}, "run");
    ASSERT_TRUE(waitForStartLines(kLanguageEnglish)) << errorsOf("run");
    run->signal(SIGTERM);
    EXPECT_EQ(run->wait(kStopLimit), 0);
    EXPECT_EQ(test::readFile(log()).find(password), std::string::npos);
    EXPECT_EQ(outputOf("run").find(password), std::string::npos);
}

TEST_F(DaemonTest, VersionHelpAndUnknownOptions) {
    auto version = start({"--version"}, "version");
    EXPECT_EQ(version->wait(kStopLimit), 0);
    EXPECT_EQ(outputOf("version"), "Quibnet v0.99 build 2351\n");

    auto help = start({"--help"}, "help");
    EXPECT_EQ(help->wait(kStopLimit), 0);
    EXPECT_EQ(outputOf("help").rfind("Usage: quibnetd [--home DIR]\n", 0), 0U);

    auto bogus = start({"--bogus"}, "bogus");
    EXPECT_EQ(bogus->wait(kStopLimit), 2);
    EXPECT_EQ(outputOf("bogus"), "");
    const std::string errors = errorsOf("bogus");
    // Takes the first line only; the usage text that follows is checked separately below.
    EXPECT_EQ(errors.substr(0, errors.find('\n')), "quibnetd: unknown option '--bogus'");
    EXPECT_NE(errors.find("Usage: quibnetd"), std::string::npos);
    // No --home was given in this test, so a run that went on would have used the folder under the
    // test's own data directory.
    EXPECT_FALSE(fs::exists(tmp_ / "data" / "quibnet")) << "a wrong command line makes no folder";
}

// The tray program's --headless becomes quibnetd beside it: the same process (exec), the same
// app folder, the daemon's start-up lines and its clean stop. Beside a folder without quibnetd
// it fails with a message instead.
TEST_F(DaemonTest, TheTrayProgramsHeadlessOptionHandsTheRunToTheDaemon) {
    const fs::path gui = QUIBNET_GUI_PATH;
    if (gui.empty()) {
        GTEST_SKIP() << "built without the tray program";
    }
    seedSettings(kLanguageEnglish);
    auto run = start({"--headless", "--home", home_.string()}, "headless", std::nullopt, gui);
    ASSERT_TRUE(waitForStartLines(kLanguageEnglish)) << errorsOf("headless");
    // The link in /proc names the program a process is running at the moment. After an exec the
    // pid is the one the test started while the link leads to the daemon; had the tray program
    // started a child instead, its own name would be here. The wait above makes sure that the exec
    // is over.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(run->pid()) + "/exe").filename(), kDaemonProgramName);
    EXPECT_NE(outputOf("headless").find(expectedPlatformLine() + "\n"), std::string::npos);
    run->signal(SIGTERM);
    EXPECT_EQ(run->wait(kStopLimit), 0) << errorsOf("headless");
    EXPECT_EQ(test::eventTexts(log()).back(), tr(str::kSystemStop, kLanguageEnglish));

    const fs::path alone = tmp_ / "alone";
    fs::create_directories(alone);
    // The copy sits in a folder of its own with no daemon next to it. The path in the expected
    // message is in that folder, so the test also shows that the daemon is looked for beside the
    // program that was started.
    fs::copy_file(gui, alone / gui.filename());
    fs::permissions(alone / gui.filename(), fs::perms::owner_all);
    auto lost = start({"--headless", "--home", home_.string()}, "lost", std::nullopt, alone / gui.filename());
    EXPECT_EQ(lost->wait(kStopLimit), 1);
    EXPECT_NE(
        errorsOf("lost").find("Cannot start " + (alone / kDaemonProgramName).string() + ": No such file or directory"),
        std::string::npos)
        << errorsOf("lost");
}

// Without a screen the tray program says so and where the headless run is, and the graph viewer
// where the same days are printed, each with status 1 in the folder's language: when nothing
// names a display, and when the display named is not there (Qt's own abort, status 134, would
// speak of reinstalling).
TEST_F(DaemonTest, TheWindowProgramsWithoutADisplaySaySoAndWhereTheTextIs) {
    const fs::path gui = QUIBNET_GUI_PATH;
    if (gui.empty()) {
        GTEST_SKIP() << "built without the tray program";
    }
    struct Program {
        std::vector<std::string> argv;
        std::string name;
        StringId line;
    };
    // The viewer is taken from the folder of the tray program. It gets two days instead of --home,
    // and finds its folder, and with it the language, through QUIBNET_HOME.
    const Program programs[] = {
        {{gui.string(), "--home", home_.string()}, "quibnet", str::kNoDisplay},
        {{(gui.parent_path() / "quibgfx").string(), "20240301", "20240302"}, "quibgfx", str::kNoDisplayViewer},
    };
    for (const int language : {kLanguageEnglish, kLanguageFrench}) {
        seedSettings(language);
        // Read after the seeding for this language and compared after each run: a program that
        // cannot open a window must leave the settings as they are.
        const std::string iniBefore = test::readFile(ini());
        for (const Program& program : programs) {
            for (const std::optional<std::string>& display :
                 {std::optional<std::string>(), std::optional<std::string>(":4711")}) {
                SCOPED_TRACE(program.name + " " + display.value_or("no DISPLAY"));
                test::Process::Options options;
                options.argv = program.argv;
                options.env = environment();
                options.env["DISPLAY"] = display;
                // Removed because a value such as offscreen would let Qt start without any
                // display, and the message would not come.
                options.env["QT_QPA_PLATFORM"] = std::nullopt;
                options.env["QUIBNET_HOME"] = home_.string();
                options.outFile = tmp_ / "nodisplay.out";
                options.errFile = tmp_ / "nodisplay.err";
                test::Process run(std::move(options));
                ASSERT_TRUE(run.started());
                EXPECT_EQ(run.wait(kStopLimit), 1) << "signal " << run.signalled();
                const std::string errors = errorsOf("nodisplay");
                EXPECT_NE(errors.find(program.name + ": " + tr(program.line, language) + "\n"), std::string::npos)
                    << errors;
                EXPECT_EQ(errors.find("Reinstalling"), std::string::npos) << errors;
                EXPECT_EQ(test::readFile(ini()), iniBefore);
            }
        }
    }
    // The runs above are compared with the string table itself and would pass with any wording.
    // These two lines check that the English texts really name the command to use instead.
    EXPECT_NE(tr(str::kNoDisplay, kLanguageEnglish).find("quibnetd"), std::string::npos);
    EXPECT_NE(tr(str::kNoDisplayViewer, kLanguageEnglish).find("quibnetd --stats"), std::string::npos);
}

}  // namespace
}  // namespace quibnet
