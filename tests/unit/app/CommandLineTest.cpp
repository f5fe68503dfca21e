/*
 * Checks the command line of the two programs in two stages: parseCommandLine turns the words into
 * a CommandLine, and runCommandLineAction carries that out and returns the exit code. The parser
 * tests compare tables of arguments with expected results. The action tests go through
 * CommandLineRun, whose run() joins both stages on a temporary folder, feeds the input through a
 * pipe and keeps the output of the latest run, after which the tests read the settings file back.
 * The terminal tests replace the pipe with a pseudo-terminal and run the action on a second
 * thread, so they must wait for the echo to go off before they type or send a signal.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "base/ProfileStore.h"
#include "base/SecretSettings.h"
#include "base/SettingsKeys.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using Action = CommandLine::Action;
using namespace std::chrono_literals;

// Builds an expected parse result. The defaults describe a command line without options, so a
// table row names the fields up to the last one that differs.
CommandLine parsed(Action action, std::optional<std::string> home = std::nullopt, bool headless = false,
                   std::string section = "", std::string key = "", std::string value = "") {
    CommandLine c;
    c.action = action;
    c.home = std::move(home);
    c.headless = headless;
    c.section = std::move(section);
    c.key = std::move(key);
    c.value = std::move(value);
    return c;
}

TEST(CommandLineTest, ParsesTheOptionsOfBothPrograms) {
    struct Case {
        ProgramKind program;
        std::vector<std::string> args;
        CommandLine expected;
    };
    const auto gui = ProgramKind::Gui;
    const auto daemon = ProgramKind::Daemon;
    // Where a row looks odd: a repeated --home keeps the last folder (/b). In
    // "--set=RAS/SELECTED=My ISP = fast" the first '=' ends the option and the next ends the key,
    // so the rest, blanks and '=' included, is the value. "RAS/LOGIN=" is accepted and gives an
    // empty value.
    const std::vector<Case> cases = {
        {gui, {}, parsed(Action::Run)},
        {daemon, {}, parsed(Action::Run)},
        {gui, {"--home", "/h"}, parsed(Action::Run, "/h")},
        {daemon, {"--home=/h"}, parsed(Action::Run, "/h")},
        {gui, {"--headless", "--home", "rel dir"}, parsed(Action::Run, "rel dir", true)},
        {gui, {"--home", "/a", "--home", "/b"}, parsed(Action::Run, "/b")},
        {gui, {"--version"}, parsed(Action::Version)},
        {daemon, {"--help"}, parsed(Action::Help)},
        {daemon, {"-h"}, parsed(Action::Help)},
        {daemon,
         {"--set", "MISCELLANEOUS/LANGUAGE=0"},
         parsed(Action::Set, {}, false, "MISCELLANEOUS", "LANGUAGE", "0")},
        {gui,
         {"--home", "/h", "--set=RAS/SELECTED=My ISP = fast"},
         parsed(Action::Set, "/h", false, "RAS", "SELECTED", "My ISP = fast")},
        {daemon, {"--set", "RAS/LOGIN="}, parsed(Action::Set, {}, false, "RAS", "LOGIN", "")},
        {daemon, {"--set-secret", "DNS/PWD"}, parsed(Action::SetSecret, {}, false, "DNS", "PWD")},
        {daemon, {"--set-secret=NOIP/PWD", "--home", "/h"}, parsed(Action::SetSecret, "/h", false, "NOIP", "PWD")},
    };
    for (const Case& c : cases) {
        // The joined arguments serve the failure message, which would otherwise not tell which row
        // broke.
        std::string shown;
        for (const auto& a : c.args) {
            shown += a + " ";
        }
        const CommandLine got = parseCommandLine(c.program, c.args);
        EXPECT_EQ(got, c.expected) << shown << " -> " << got.error;
    }
}

TEST(CommandLineTest, RejectsWhatItDoesNotKnowInOneLine) {
    struct Case {
        ProgramKind program;
        std::vector<std::string> args;
        // A part of the message is enough to match, so the wording around it can change without
        // touching the table.
        std::string errorPart;
    };
    // The --set rows cover a missing '=', an empty section, an empty key and a ']' in the section,
    // which would close an INI header too early. A value is refused for --set-secret, because the
    // password has to come from standard input. Two actions clash even when both are --set.
    const std::vector<Case> cases = {
        {ProgramKind::Gui, {"--frobnicate"}, "unknown option '--frobnicate'"},
        {ProgramKind::Daemon, {"--headless"}, "unknown option '--headless'"},  // the daemon is headless already
        {ProgramKind::Gui, {"-x"}, "unknown option '-x'"},
        {ProgramKind::Gui, {"extra"}, "unexpected argument 'extra'"},
        {ProgramKind::Gui, {"--home"}, "--home needs a folder"},
        {ProgramKind::Gui, {"--home="}, "--home needs a folder"},
        {ProgramKind::Gui, {"--version=2"}, "--version takes no value"},
        {ProgramKind::Gui, {"--set"}, "--set needs SECTION/KEY=VALUE"},
        {ProgramKind::Gui, {"--set", "RAS/SELECTED"}, "--set needs SECTION/KEY=VALUE"},
        {ProgramKind::Gui, {"--set", "/KEY=1"}, "--set needs SECTION/KEY=VALUE"},
        {ProgramKind::Gui, {"--set", "RAS/=1"}, "--set needs SECTION/KEY=VALUE"},
        {ProgramKind::Gui, {"--set", "RA]S/X=1"}, "--set needs SECTION/KEY=VALUE"},
        {ProgramKind::Gui, {"--set", "RAS/SELECTED=a\nb"}, "line break"},
        {ProgramKind::Gui, {"--set-secret"}, "--set-secret needs SECTION/KEY"},
        {ProgramKind::Gui, {"--set-secret", "RAS"}, "--set-secret needs SECTION/KEY"},
        {ProgramKind::Gui, {"--set-secret", "RAS/PASSWORD=hunter2"}, "read from standard input"},
        {ProgramKind::Gui, {"--version", "--help"}, "only one of"},
        {ProgramKind::Gui, {"--set", "A/B=1", "--set", "C/D=2"}, "only one of"},
    };
    for (const Case& c : cases) {
        const CommandLine got = parseCommandLine(c.program, c.args);
        EXPECT_EQ(got.action, Action::Invalid) << c.args[0];
        EXPECT_NE(got.error.find(c.errorPart), std::string::npos) << got.error;
        // This matters most for the "a\nb" row: the message must report the line break without
        // repeating it.
        EXPECT_EQ(got.error.find('\n'), std::string::npos) << got.error;
        EXPECT_EQ(got.error.find("hunter2"), std::string::npos) << "a value that may be a password is never repeated";
    }
}

// Runs one action against a temporary app folder, with a fixed key and a pipe for the input.
class CommandLineRun : public ::testing::Test {
protected:
    CommandLineRun() {
        // A fixed key lets the tests decrypt with *key_ what the action has encrypted through the
        // same shared object.
        key_ = std::make_shared<SecretKey>();
        key_->bytes.fill(0x42);
    }

    // Parses and runs one command line in the test's own thread and returns the exit code. The
    // whole input is written before the action starts reading, so it has to fit into the pipe's
    // buffer, or the write would block with nobody to drain it.
    int run(ProgramKind program, const std::vector<std::string>& args, const std::string& input = "",
            bool closeInput = true) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        // Closing the write end gives the action an end of file after the input. With an empty
        // input it therefore sees the end at once instead of waiting.
        if (closeInput) {
            ::close(fds[1]);
        }
        // Cleared on each call, so that out_ and err_ describe the latest run alone. A test that
        // needs earlier output has to look at it before the next call.
        out_.str("");
        err_.str("");
        // Stands in for the real key lookup: it counts its calls and fails on demand, so tests can
        // tell whether an action asked for the key and what it does when there is none.
        CommandLineContext context{out_, err_, fds[0], PathEnvironment{}, [this]() -> Result<LoadedSecretKey> {
                                       ++keyLoads_;
                                       if (keyFails_) {
                                           return Error{"keyring locked", 1};
                                       }
                                       return LoadedSecretKey{key_, SecretKeySource::KeyFile, ""};
                                   }};
        // Points the action at the temporary folder, the same one ini() looks in. Without it the
        // run would depend on the folders of the user's own environment.
        context.environment.homeOverride = tmp_.path().string();
        // A parse error is not handled here: it travels on as Action::Invalid, so the run also
        // covers how the error is printed.
        const int code = runCommandLineAction(parseCommandLine(program, args), program, context);
        ::close(fds[0]);
        if (!closeInput) {
            ::close(fds[1]);
        }
        return code;
    }

    std::string stored(const keys::Key& key) const {
        return profile::readString(ini(), key.section, key.name, "<none>");
    }
    fs::path ini() const { return tmp_ / kSettingsFileName; }

    // The test framework builds a new fixture for each test, so every test starts with a folder,
    // key counter and failure flag of its own.
    test::TempDir tmp_;
    std::shared_ptr<SecretKey> key_;
    std::ostringstream out_, err_;
    int keyLoads_ = 0;
    bool keyFails_ = false;
};

TEST_F(CommandLineRun, VersionAndHelpGoToStandardOutput) {
    EXPECT_EQ(run(ProgramKind::Daemon, {"--version"}), kExitOk);
    EXPECT_EQ(out_.str(), "Quibnet v0.99 build 2351\n");
    EXPECT_EQ(run(ProgramKind::Gui, {"--help"}), kExitOk);
    // Compared in full with usageText, so the help is exactly that text. The two checks below tie
    // it to the parser, which refuses --headless for the daemon.
    EXPECT_EQ(out_.str(), usageText(ProgramKind::Gui));
    EXPECT_NE(out_.str().find("--headless"), std::string::npos);
    EXPECT_EQ(usageText(ProgramKind::Daemon).find("--headless"), std::string::npos);
    EXPECT_EQ(err_.str(), "");
}

TEST_F(CommandLineRun, ListSettingsShowsEveryKeyWithItsValueAndHidesPasswords) {
    // Both settings have to be in place before the listing, hence ASSERT: the checks below would
    // mean nothing if either write had failed.
    ASSERT_EQ(run(ProgramKind::Daemon, {"--set", "RAS/SELECTED=My ISP"}), kExitOk);
    ASSERT_EQ(run(ProgramKind::Daemon, {"--set-secret", "DNS/PWD"}, "hunter2\n"), kExitOk);
    ASSERT_EQ(run(ProgramKind::Daemon, {"--list-settings"}), kExitOk);
    const std::string listed = out_.str();
    EXPECT_NE(listed.find("RAS/SELECTED=My ISP\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("DNS/PWD=(set)\n"), std::string::npos) << listed;
    // NOIP/PWD was not set here, so this shows that a password key is listed even without a value,
    // as "(empty)" and not "(set)".
    EXPECT_NE(listed.find("NOIP/PWD=(empty)\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("NETWORK/MYIPURL=https://ipv4.icanhazip.com\n"), std::string::npos) << "defaults shown";
    EXPECT_EQ(listed.find("hunter2"), std::string::npos);
    EXPECT_EQ(listed.find("{QNS1}"), std::string::npos) << "not even the protected form";
    EXPECT_EQ(listed.find("IPADDRESS"), std::string::npos) << "CHECKS.INI is not the settings";
    EXPECT_EQ(listed.find("ENTRY="), std::string::npos);
    EXPECT_EQ(err_.str(), "");
}

TEST_F(CommandLineRun, AWrongCommandLineGivesOneLineAndTheUsageOnStandardError) {
    EXPECT_EQ(run(ProgramKind::Daemon, {"--bogus"}), kExitUsage);
    EXPECT_EQ(out_.str(), "");
    // An exact comparison: the program's name, the one error line, then the usage, with nothing
    // before, between or after.
    EXPECT_EQ(err_.str(), "quibnetd: unknown option '--bogus'\n" + usageText(ProgramKind::Daemon));
}

TEST_F(CommandLineRun, SetWritesOneSettingWithTheTablesSpelling) {
    // Typed in small letters on purpose. Keys are matched without regard to case, and the file
    // gets the spelling of the key table, as the text checks below show.
    EXPECT_EQ(run(ProgramKind::Daemon, {"--set", "miscellaneous/checkupdates=0"}), kExitOk);
    EXPECT_EQ(run(ProgramKind::Gui, {"--set", "RAS/SELECTED=My ISP = fast"}), kExitOk);
    EXPECT_EQ(run(ProgramKind::Gui, {"--set", "Perfs/DownBandwidth=131072"}), kExitOk);
    EXPECT_EQ(keys::readNumber(ini(), keys::kMiscCheckUpdates), 0);
    EXPECT_EQ(stored(keys::kRasSelected), "My ISP = fast");
    EXPECT_EQ(keys::readNumber(ini(), keys::kPerfsDownBandwidth), 131072);
    // The raw text is needed here, since the spelling written to the file does not show in the
    // values read above. CHECKUPDATES is in capitals while [Perfs] keeps its mixed case.
    const std::string text = test::readFile(ini());
    EXPECT_NE(text.find("CHECKUPDATES=0"), std::string::npos) << text;
    EXPECT_NE(text.find("[Perfs]"), std::string::npos) << text;
    EXPECT_NE(out_.str().find("Perfs/DownBandwidth=131072"), std::string::npos);
    // None of the three --set runs asked for the secret key, so plain settings can be written
    // while the key is unavailable.
    EXPECT_EQ(keyLoads_, 0);
}

TEST_F(CommandLineRun, SetRefusesPasswordsUnknownKeysAndOverlongValues) {
    struct Case {
        std::string arg;
        std::string errorPart;
    };
    // "config/pwd" shows that the password check ignores case as well; otherwise small letters
    // would be a way to store a password in clear. The last row is one byte over
    // profile::kMaxValueBytes.
    const std::vector<Case> cases = {
        {"RAS/PASSWORD=hunter2", "use --set-secret RAS/PASSWORD"},
        {"config/pwd=hunter2", "use --set-secret"},
        {"DNS/PWD=hunter2", "use --set-secret"},
        {"NOIP/PWD=hunter2", "use --set-secret"},
        {"MISCELLANEOUS/NOSUCHKEY=1", "unknown setting MISCELLANEOUS/NOSUCHKEY"},
        {"NETWORK/IPADDRESS=1.2.3.4", "unknown setting"},  // a status record of CHECKS.INI
        {"RAS/SELECTED=" + std::string(profile::kMaxValueBytes + 1, 'x'), "longer than 259"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(ProgramKind::Daemon, {"--set", c.arg}), kExitUsage) << c.arg;
        EXPECT_NE(err_.str().find(c.errorPart), std::string::npos) << err_.str();
        // The refused argument contains the password, so the message may name the key but must not
        // quote the value.
        EXPECT_EQ(err_.str().find("hunter2"), std::string::npos);
    }
    // Checked after all rows: no refused run has even created the settings file.
    EXPECT_FALSE(fs::exists(ini()));
}

// A number out of its form would be read as something else (LANGUAGE=English reads as 0, French):
// refused with the form the key takes, in the folder's language, and nothing is written.
TEST_F(CommandLineRun, SetRefusesANumberOutOfItsFormAndSaysTheForm) {
    struct Case {
        std::string arg;
        std::string english, french;
    };
    // The French text is spelled in UTF-8 bytes. The literal is split after \xa7 because a hex
    // escape takes every hex digit that follows, and the 'a' of "ais" would be swallowed as one.
    const std::vector<Case> cases = {
        {"MISCELLANEOUS/LANGUAGE=English", "MISCELLANEOUS/LANGUAGE takes 0 (French) or 1 (English)",
         "MISCELLANEOUS/LANGUAGE attend 0 (fran\xc3\xa7"
         "ais) ou 1 (anglais)"},
        {"network/routerlan=yes", "NETWORK/ROUTERLAN takes 0 or 1", "NETWORK/ROUTERLAN attend 0 ou 1"},
        {"COLORS/LISTSTEXT=0xFF0000", "COLORS/LISTSTEXT takes -1 (the built-in colour) or a 0x00BBGGRR colour",
         "COLORS/LISTSTEXT attend -1 (la couleur d'origine)"},
        {"COLORS/TRANSPARENCY=300", "COLORS/TRANSPARENCY takes a whole number from 0 to 255",
         "COLORS/TRANSPARENCY attend un nombre entier de 0 \xc3\xa0 255"},
        {"MISCELLANEOUS/ACTION=-1", "MISCELLANEOUS/ACTION takes a whole number from 0 to 2",
         "MISCELLANEOUS/ACTION attend un nombre entier de 0 \xc3\xa0 2"},
        {"NETWORK/NICINDEX=eth0", "NETWORK/NICINDEX takes a whole number from 0 to 2147483647",
         "NETWORK/NICINDEX attend un nombre entier de 0 \xc3\xa0 2147483647"},
    };
    // 1 gives the English messages and 0 the French ones. The file is rewritten for each language,
    // because the action takes the language from the folder it works on.
    for (const int language : {1, 0}) {
        test::writeFile(ini(), "[MISCELLANEOUS]\r\nLANGUAGE=" + std::to_string(language) + "\r\n");
        const std::string before = test::readFile(ini());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.arg);
            EXPECT_EQ(run(ProgramKind::Daemon, {"--set", c.arg}), kExitUsage);
            const std::string& expected = language == 1 ? c.english : c.french;
            // rfind with position 0 can match at the start only, so a result of 0 means that the
            // output begins with the program's name and the expected sentence.
            EXPECT_EQ(err_.str().rfind("quibnetd: " + expected, 0), 0U) << err_.str();
            EXPECT_NE(err_.str().find(usageText(ProgramKind::Daemon)), std::string::npos);
            EXPECT_EQ(out_.str(), "");
            EXPECT_EQ(test::readFile(ini()), before) << "nothing written";
        }
    }
    // The forms themselves pass.
    EXPECT_EQ(run(ProgramKind::Daemon, {"--set", "MISCELLANEOUS/LANGUAGE=0"}), kExitOk) << err_.str();
    EXPECT_EQ(run(ProgramKind::Daemon, {"--set", "COLORS/LISTSTEXT=-1"}), kExitOk) << err_.str();
    // The sign is judged per key: -1280 is fine for TRAFFIC/LEFT, while -1 was refused for
    // MISCELLANEOUS/ACTION above.
    EXPECT_EQ(run(ProgramKind::Daemon, {"--set", "TRAFFIC/LEFT=-1280"}), kExitOk) << err_.str();
    EXPECT_EQ(keys::readNumber(ini(), keys::kTrafficLeft), -1280);
}

TEST_F(CommandLineRun, SetSecretStoresTheProtectedFormAndNeverShowsThePassword) {
    // Two lines go in, but the password ends at the first line end; "next line" must not become
    // part of it. Blanks inside the line are kept.
    EXPECT_EQ(run(ProgramKind::Daemon, {"--set-secret", "ras/password"}, "hunter2 with blanks\nnext line\n"), kExitOk);
    const std::string value = stored(keys::kRasPassword);
    EXPECT_TRUE(isProtectedValue(value)) << value;
    // The section and key names are part of the unprotect call. The table's spelling works here
    // although the command was typed as "ras/password".
    EXPECT_EQ(unprotectSecret(value, *key_, "RAS", "PASSWORD"), "hunter2 with blanks");
    EXPECT_EQ(test::readFile(ini()).find("hunter2"), std::string::npos);
    EXPECT_EQ(out_.str().find("hunter2"), std::string::npos);
    EXPECT_EQ(err_.str().find("hunter2"), std::string::npos);
    EXPECT_NE(out_.str().find("RAS/PASSWORD stored protected"), std::string::npos);

    // A CR LF line end (a file written elsewhere) is not part of the password; nor is a missing one.
    EXPECT_EQ(run(ProgramKind::Gui, {"--set-secret", "DNS/PWD"}, "dyn\r\n"), kExitOk);
    // Read back through SecretSettings, so the value is checked by way of the settings reader and
    // not just by a direct unprotectSecret call.
    EXPECT_EQ(SecretSettings(ini(), key_).ReadSecretSetting(keys::kDnsPwd.section, keys::kDnsPwd.name), "dyn");
    EXPECT_EQ(run(ProgramKind::Gui, {"--set-secret", "NOIP/PWD"}, "no line end"), kExitOk);
    EXPECT_EQ(SecretSettings(ini(), key_).ReadSecretSetting(keys::kNoIpPwd.section, keys::kNoIpPwd.name),
              "no line end");

    // An empty line clears the password; no input at all is refused.
    EXPECT_EQ(run(ProgramKind::Daemon, {"--set-secret", "DNS/PWD"}, "\n"), kExitOk);
    EXPECT_EQ(stored(keys::kDnsPwd), "");
    EXPECT_EQ(run(ProgramKind::Daemon, {"--set-secret", "RAS/PASSWORD"}, ""), kExitFailure);
    EXPECT_NE(err_.str().find("no password on standard input"), std::string::npos);
    EXPECT_EQ(unprotectSecret(stored(keys::kRasPassword), *key_, "RAS", "PASSWORD"), "hunter2 with blanks")
        << "left as it was";
}

TEST_F(CommandLineRun, SetSecretFailuresLeaveTheStoredValue) {
    ASSERT_EQ(run(ProgramKind::Daemon, {"--set-secret", "CONFIG/PWD"}, "ftp-pass\n"), kExitOk);
    // The protected text itself is kept for comparison, so any rewrite that changes the stored
    // bytes would show.
    const std::string before = stored(keys::kConfigPwd);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        bool keyFails;
        int code;
        std::string errorPart;
    };
    // The first two rows are wrong command lines (kExitUsage); the last two are valid ones that
    // fail while running (kExitFailure). The long password is one byte over the limit.
    const std::vector<Case> cases = {
        {"not a password key", {"--set-secret", "RAS/LOGIN"}, "x\n", false, kExitUsage, "is not a password"},
        {"unknown key", {"--set-secret", "FOO/PWD"}, "x\n", false, kExitUsage, "is not a password"},
        {"too long",
         {"--set-secret", "CONFIG/PWD"},
         std::string(kMaxProtectedPasswordBytes + 1, 'p') + "\n",
         false,
         kExitFailure,
         "longer than"},
        {"no key", {"--set-secret", "CONFIG/PWD"}, "new-pass\n", true, kExitFailure, "keyring locked"},
    };
    for (const Case& c : cases) {
        keyFails_ = c.keyFails;
        EXPECT_EQ(run(ProgramKind::Gui, c.args, c.input), c.code) << c.name;
        EXPECT_NE(err_.str().find(c.errorPart), std::string::npos) << c.name << ": " << err_.str();
        EXPECT_EQ(stored(keys::kConfigPwd), before) << c.name;
        EXPECT_EQ(err_.str().find("new-pass"), std::string::npos);
    }
    // The longest password that fits still works.
    keyFails_ = false;
    // The limit is inclusive: kMaxProtectedPasswordBytes bytes pass, while one more was refused
    // above. The line end does not count.
    const std::string longest(kMaxProtectedPasswordBytes, 'p');
    EXPECT_EQ(run(ProgramKind::Gui, {"--set-secret", "CONFIG/PWD"}, longest + "\n"), kExitOk);
    EXPECT_EQ(SecretSettings(ini(), key_).ReadSecretSetting(keys::kConfigPwd.section, keys::kConfigPwd.name), longest);
}

// ---- on a terminal: a pseudo-terminal the test types into ----

class Pty {
public:
    // The order is fixed by the system: the slave side can be opened only after grantpt and
    // unlockpt on the master. If a step fails, slave_ stays -1, which the tests check first.
    // O_NOCTTY keeps the pair from becoming the controlling terminal of the test process.
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
    }
    ~Pty() {
        if (slave_ >= 0) {
            ::close(slave_);
        }
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    int master() const { return master_; }
    int slave() const { return slave_; }
    // Asks the slave side, whose settings the action changes. The tests first assert that the echo
    // is on, so a later "off" is known to be the action's doing.
    bool echoOn() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return (t.c_lflag & ECHO) != 0;
    }
    // Everything the terminal shows, as far as it has come.
    std::string screen() const {
        std::string text;
        char buffer[256];
        // Non-blocking for the time of the loop, so that the read stops once nothing is left
        // instead of waiting for more; the old flags are put back afterwards. Reading consumes the
        // text, so a second call returns just what came since.
        const int flags = ::fcntl(master_, F_GETFL);
        ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
        for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        ::fcntl(master_, F_SETFL, flags);
        return text;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

// Polls every 5 ms and gives up after about 10 s, so a prompt that does not appear makes the test
// fail at its ASSERT instead of polling forever.
bool waitUntil(const std::function<bool()>& cond) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The action runs on a thread of its own; the test types once the echo is off, as a person does
// after the prompt.
class TerminalRun {
public:
    TerminalRun(const fs::path& home, std::shared_ptr<SecretKey> key, int inputFd) {
        // launch::async forces a real thread; a deferred task would not start before code() and
        // the echo would never go off. The task writes to this object's streams through this, so
        // the object must stay where it is, while home and key are copied.
        done_ = std::async(std::launch::async, [this, home, key, inputFd] {
            CommandLineContext context{out_, err_, inputFd, PathEnvironment{}, [key]() -> Result<LoadedSecretKey> {
                                           return LoadedSecretKey{key, SecretKeySource::KeyFile, ""};
                                       }};
            context.environment.homeOverride = home.string();
            const CommandLine line = parseCommandLine(ProgramKind::Daemon, {"--set-secret", "RAS/PASSWORD"});
            return runCommandLineAction(line, ProgramKind::Daemon, context);
        });
    }
    // Waits for the action to end and gives its exit code. It can be called once, as get() empties
    // the future, and has to come before err() and out(), which read streams the thread writes to.
    int code() { return done_.get(); }
    std::string err() const { return err_.str(); }
    std::string out() const { return out_.str(); }

private:
    std::ostringstream out_, err_;
    // Declared after the streams on purpose: members are destroyed in reverse order, and the
    // destructor of a future from std::async waits for its task, so out_ and err_ outlive the
    // thread even when an ASSERT leaves the test early.
    std::future<int> done_;
};

TEST_F(CommandLineRun, OnATerminalThePasswordIsNotEchoed) {
    Pty pty;
    ASSERT_GE(pty.slave(), 0);
    ASSERT_TRUE(pty.echoOn());
    TerminalRun action(tmp_.path(), key_, pty.slave());
    // Typing earlier would let the terminal echo the text, and the check of the screen below would
    // fail for the wrong reason.
    ASSERT_TRUE(waitUntil([&] { return !pty.echoOn(); }));
    const std::string typed = "t3rminal secret\n";
    ASSERT_EQ(::write(pty.master(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(action.code(), kExitOk);
    // Valid only after code() has returned, since the action restores the echo before it ends.
    EXPECT_TRUE(pty.echoOn()) << "the echo is back";
    // The screen is what the terminal itself echoed. The prompt is not looked for there, because
    // the action writes it to its error stream.
    EXPECT_EQ(pty.screen().find("t3rminal"), std::string::npos);
    EXPECT_NE(action.err().find("Password for RAS/PASSWORD: "), std::string::npos);
    EXPECT_EQ(action.out().find("t3rminal"), std::string::npos);
    EXPECT_EQ(unprotectSecret(stored(keys::kRasPassword), *key_, "RAS", "PASSWORD"), "t3rminal secret");
}

TEST_F(CommandLineRun, ACtrlCAtThePromptPutsTheEchoBack) {
    Pty pty;
    ASSERT_GE(pty.slave(), 0);
    // Every thread of the test keeps SIGINT blocked, so the signal waits for the prompt's signalfd
    // instead of ending the test.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigset_t previous;
    // Must come before TerminalRun is created: a new thread inherits the signal mask of the thread
    // that starts it.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &interrupt, &previous), 0);
    {
        TerminalRun action(tmp_.path(), key_, pty.slave());
        ASSERT_TRUE(waitUntil([&] { return !pty.echoOn(); }));
        // Sent to the whole process. As SIGINT is blocked, it stays pending until the prompt picks
        // it up.
        ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
        // The shell convention for an end by signal: 128 plus the signal number, 130 for SIGINT.
        EXPECT_EQ(action.code(), 128 + SIGINT);
    }
    EXPECT_TRUE(pty.echoOn());
    EXPECT_EQ(stored(keys::kRasPassword), "<none>");
    sigset_t pending;
    sigpending(&pending);
    // Also a precondition of the next step: with SIGINT still pending, restoring the old mask
    // would deliver it and could end the test program.
    EXPECT_EQ(sigismember(&pending, SIGINT), 0) << "the signal was taken by the prompt";
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
}

}  // namespace
}  // namespace quibnet

namespace quibnet {
namespace {

// A tool command is parsed into the tool member, with its option name and words, instead of
// section, key and value. --home stands before the command here and is still taken as the general
// option.
TEST(CommandLineToolTest, AToolCommandTakesItsWordsAndFlagsInAnyOrder) {
    const CommandLine listed = parseCommandLine(ProgramKind::Daemon, {"--home", "/h", "--list-settings"});
    EXPECT_EQ(listed.action, CommandLine::Action::Tool) << listed.error;
    EXPECT_EQ(listed.tool.option, "--list-settings");
    EXPECT_EQ(listed.home, "/h");
    EXPECT_TRUE(listed.tool.arguments.empty());

    struct Case {
        std::vector<std::string> args;
        std::string errorPart;
    };
    // --json is refused both after --list-settings and alone, with the same message. The "only one
    // of" rule holds between a tool command and the other actions, whichever comes first.
    const std::vector<Case> refused = {
        {{"--list-settings", "extra"}, "unexpected argument 'extra' after --list-settings"},
        {{"--list-settings", "--json"}, "unknown option '--json'"},
        {{"--list-settings=1"}, "--list-settings takes no value"},
        {{"--list-settings", "--version"}, "only one of"},
        {{"--set", "A/B=1", "--list-settings"}, "only one of"},
        {{"--json"}, "unknown option '--json'"},
    };
    for (const Case& c : refused) {
        const CommandLine got = parseCommandLine(ProgramKind::Daemon, c.args);
        EXPECT_EQ(got.action, CommandLine::Action::Invalid) << c.args[0];
        EXPECT_NE(got.error.find(c.errorPart), std::string::npos) << got.error;
    }
}

}  // namespace
}  // namespace quibnet
