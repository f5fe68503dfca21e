/*
 * Checks the pppd backend without a pppd ever running: the pure helpers are called with literal
 * input, and PppDialer is pointed through its options at temporary folders. The peers folder
 * supplies the entries that can be dialled, and the pid folder supplies the links that are up. A
 * connection's handle is the pid read from such a file, so the pid file rules decide what may be
 * reported or signalled. Dial results are plain integers, pppd's exit statuses and the dialer's
 * own codes sharing one space, which pppDialerErrorText turns into text.
 */
#include "platform/linux/PppDialer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <unistd.h>

#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

// Each vector element reaches pppd as one argument, so blanks need no quoting and "-alice x" stays
// the value of "user" despite its dash. The entry is also passed as the linkname, from which pppd
// names its pid file; that is how the link is found again later. The descriptor number 3 travels
// as the text "3".
TEST(PppDialerTest, ArgumentsCarryTheEntryAndUserAsSingleWords) {
    EXPECT_EQ(pppdArguments("/usr/sbin/pppd", "my provider", "-alice x", "passwordfd.so", 3),
              (std::vector<std::string>{"/usr/sbin/pppd", "call", "my provider", "linkname", "my provider", "user",
                                        "-alice x", "updetach", "plugin", "passwordfd.so", "passwordfd", "3"}));
}

// Listing is stricter than dialling: a backup such as "provider~" or a hidden file can be dialled
// by name but is not offered. A leading dash would read as an option, and a slash or ".." would
// leave the peers folder.
TEST(PppDialerTest, PeerNamesThatCouldBecomeOptionsOrPathsAreRefused) {
    struct Case {
        const char* name;
        bool dialable;
        bool listed;
    };
    const std::vector<Case> cases = {
        {"provider", true, true},
        {"dsl provider", true, true},
        {"provider~", true, false},
        {".provider", true, false},
        {"", false, false},
        {"-detach", false, false},
        {"../../etc/passwd", false, false},
        {"a/b", false, false},
        {".", false, false},
        {"..", false, false},
        {"line\nbreak", false, false},
        {"tab\tname", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidPeerName(c.name), c.dialable) << c.name;
        EXPECT_EQ(isListedPeerFile(c.name), c.listed) << c.name;
    }
}

// The two lines fail differently. A first line that is no positive pid voids the whole file, even
// with a good "ppp0" after it; 99999999999 does not fit a pid_t. A bad second line only empties
// the interface name, as for "../../etc" or a name over the kernel's limit of 15 characters.
TEST(PppDialerTest, PidFilesGiveThePidAndASafeInterfaceName) {
    struct Case {
        const char* text;
        std::optional<pid_t> pid;
        const char* interfaceName;
    };
    const std::vector<Case> cases = {
        {"1234\nppp0\n", 1234, "ppp0"},
        {"1234\n", 1234, ""},  // pppd has not made the interface yet
        {"1234", 1234, ""},
        {" 1234 \r\nppp1\r\n", 1234, "ppp1"},
        {"1234\n../../etc\n", 1234, ""},
        {"1234\nan-interface-name-too-long\n", 1234, ""},
        {"0\nppp0\n", std::nullopt, ""},
        {"-5\nppp0\n", std::nullopt, ""},
        {"12x\nppp0\n", std::nullopt, ""},
        {"99999999999\n", std::nullopt, ""},
        {"\nppp0\n", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const std::optional<PppPidFile> file = parsePppPidFile(c.text);
        ASSERT_EQ(file.has_value(), c.pid.has_value()) << c.text;
        if (file) {
            EXPECT_EQ(file->pid, *c.pid) << c.text;
            EXPECT_EQ(file->interfaceName, c.interfaceName) << c.text;
        }
    }
}

// Only the "ppp-" in front and the ".pid" at the end are cut off, so a dot inside the name
// survives: "ppp-my.isp.pid" gives "my.isp". An empty name between the two is no link.
TEST(PppDialerTest, OnlyLinknamePidFilesNameALink) {
    EXPECT_EQ(pppPidFileName("provider"), "ppp-provider.pid");
    EXPECT_EQ(linkNameOfPidFile("ppp-provider.pid"), "provider");
    EXPECT_EQ(linkNameOfPidFile("ppp-my.isp.pid"), "my.isp");
    for (const char* other : {"ppp0.pid", "ppp-.pid", "ppp-provider.pid.tmp", "xppp-a.pid", "sshd.pid"}) {
        EXPECT_EQ(linkNameOfPidFile(other), std::nullopt) << other;
    }
}

TEST(PppDialerTest, EntriesAreTheSortedPlainPeerFiles) {
    test::TempDir peers;
    for (const char* name : {"zeta", "alpha", "provider~", ".hidden", "-option"}) {
        test::writeFile(peers / name, "noauth\n");
    }
    // Only regular files count, judged after following links: the folder and the dangling link
    // drop out, while "linked" is listed under its own name because its target is a file.
    fs::create_directory(peers / "folder");
    fs::create_symlink(peers / "alpha", peers / "linked");
    fs::create_symlink(peers / "missing", peers / "dangling");

    PppDialerOptions options;
    options.peersFolder = peers.path();
    PppDialer dialer(options);
    const auto entries = dialer.entries();
    ASSERT_TRUE(entries.ok()) << entries.error().text;
    EXPECT_EQ(*entries, (std::vector<std::string>{"alpha", "linked", "zeta"}));

    // A folder that is not there is an error naming the path, not an empty list, so a wrong
    // setting can be told from a machine without entries.
    options.peersFolder = peers / "absent";
    const auto missing = PppDialer(options).entries();
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().text.find("absent"), std::string::npos) << missing.error().text;
}

// An interface's flags and state in the kernel's sysfs format.
void writeInterface(const fs::path& root, const std::string& name, const std::string& flags,
                    const std::string& operstate) {
    const fs::path folder = root / "class/net" / name;
    fs::create_directories(folder);
    test::writeFile(folder / "flags", flags + "\n");
    test::writeFile(folder / "operstate", operstate + "\n");
}

// IFF_UP is the lowest bit of the hexadecimal flags: 0x1091 has it, 0x1090 does not. An operstate
// of "unknown" must count as up, since ppp links report nothing better. Flags that do not parse
// count as down.
TEST(PppDialerTest, AnInterfaceIsUpWithIffUpAndAStateThatIsNotDown) {
    struct Case {
        const char* flags;
        const char* operstate;
        bool up;
    };
    const std::vector<Case> cases = {
        {"0x1091", "unknown", true},  // what ppp and tun report
        {"0x1003", "up", true},      {"0x1090", "unknown", false},
        {"0x1091", "down", false},   {"0x1091", "lowerlayerdown", false},
        {"garbage", "up", false},
    };
    for (const Case& c : cases) {
        test::TempDir sys;
        writeInterface(sys.path(), "ppp0", c.flags, c.operstate);
        EXPECT_EQ(interfaceIsUp(sys.path(), "ppp0"), c.up) << c.flags << " " << c.operstate;
    }
    // An interface without a folder, as after a hang-up, is simply down.
    test::TempDir empty;
    EXPECT_FALSE(interfaceIsUp(empty.path(), "ppp0"));
}

TEST(PppDialerTest, EveryCodeHasItsOwnText) {
    std::set<std::string> texts;
    std::vector<int> codes;
    for (int status = 1; status <= 19; ++status) {
        codes.push_back(status);
    }
    for (int own : {pppcode::kBadEntryName, pppcode::kNotStarted, pppcode::kCancelled, pppcode::kTimedOut,
                    pppcode::kKilled, pppcode::kNoLink, pppcode::kPasswordPipe, pppcode::kLostChild}) {
        // An exit status has eight bits, so a code above 255 cannot be mistaken for one that pppd
        // returned.
        EXPECT_GT(own, 255) << "own codes stay clear of pppd's exit statuses";
        codes.push_back(own);
    }
    for (int code : codes) {
        // The insertion fails when an earlier code gave the same text, which makes this the check
        // for uniqueness.
        EXPECT_TRUE(texts.insert(pppDialerErrorText(code)).second) << code << ": " << pppDialerErrorText(code);
    }
    // A status without a text of its own still shows its number.
    EXPECT_NE(pppDialerErrorText(42).find("42"), std::string::npos);
    EXPECT_NE(pppDialerErrorText(19).find("password"), std::string::npos);
}

TEST(PppDialerTest, DialRefusesBeforeStartingPppd) {
    test::TempDir dir;
    PppDialerOptions options;
    options.peersFolder = dir.path();
    options.pidFolder = dir.path();
    options.pppdPath = dir / "no-such-pppd";
    PppDialer dialer(options);
    // Starts at a value other than 0 so that the check below proves a refused dial resets it.
    ConnHandle handle = 99;
    // An option in place of a name is refused before pppd would be looked for.
    EXPECT_EQ(dialer.dial("-detach", "alice", "secret", handle, {}), pppcode::kBadEntryName);
    EXPECT_EQ(handle, 0u);
    std::stop_source stopped;
    stopped.request_stop();
    // No pppd exists at the configured path, yet the result is kCancelled: a stop requested
    // beforehand is noticed before the program is looked for.
    EXPECT_EQ(dialer.dial("provider", "alice", "secret", handle, stopped.get_token()), pppcode::kCancelled);
    EXPECT_EQ(dialer.dial("provider", "alice", "secret", handle, {}), pppcode::kNotStarted);

    // An empty path makes the dialer search the listed folders instead; the only one holds no
    // pppd.
    options.pppdPath.clear();
    options.pppdSearchPath = {dir.path()};
    EXPECT_EQ(PppDialer(options).dial("provider", "alice", "secret", handle, {}), pppcode::kNotStarted);
}

TEST(PppDialerTest, APidFileNamingAnotherProgramIsNoConnection) {
    // Our own process stands for a program that took over the pid of a pppd that died: it must
    // be neither listed, nor reported, nor signalled (a SIGTERM would end this test).
    test::TempDir run;
    const pid_t self = ::getpid();
    test::writeFile(run / pppPidFileName("provider"), std::to_string(self) + "\nppp0\n");
    PppDialerOptions options;
    options.pidFolder = run.path();
    PppDialer dialer(options);
    const auto connections = dialer.activeConnections();
    ASSERT_TRUE(connections.ok());
    EXPECT_TRUE(connections->empty());
    EXPECT_EQ(dialer.status(static_cast<ConnHandle>(self)), ConnStatus::InvalidHandle);
    // Zero is what a refused dial leaves in the handle, so asking for its status must be harmless.
    EXPECT_EQ(dialer.status(0), ConnStatus::InvalidHandle);
    EXPECT_FALSE(dialer.hangUp(static_cast<ConnHandle>(self)).ok());
    EXPECT_FALSE(dialer.projection(static_cast<ConnHandle>(self)).ok());
    EXPECT_FALSE(dialer.clearStatistics(static_cast<ConnHandle>(self)).ok());
}

}  // namespace
}  // namespace quibnet
