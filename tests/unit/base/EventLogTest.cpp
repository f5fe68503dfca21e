/*
 * Tests a log that stamps each text with the clock's time, keeps the newest lines in memory,
 * passes each line to a listener and appends it to a file. The fixture gives each test its own
 * temporary folder and a fake clock starting at 07:08:09, so whole lines can be compared exactly.
 * The tests then compare the list, the listener and the file with one another: they agree in
 * normal use, while a file that is a link, belongs to another user or cannot be written costs only
 * the file copy. The last test forks a second process to check appends from two writers at once.
 */
#include "base/EventLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fakes/FakeClock.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Two CRLF-ended lines, so the header takes up the first two entries of splitCrLf's result.
constexpr const char* kHeader = "[QUIBNET]\r\nLOGFILE=STARTED\r\n";

// Splits at CRLF pairs only: a lone CR or LF stays inside its entry, where a test can notice it. A
// text that ends in CRLF gives no empty last entry, because start then equals the size and the
// loop stops.
std::vector<std::string> splitCrLf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));  // an unterminated tail shows up as its own entry
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// formatLine needs neither a log object nor a clock. The rows pin zero padding (year 987 becomes
// 0987), the separator that stays when the text is empty, and that percent signs are copied as
// they are and not taken as a format.
TEST(EventLogFormat, StampsDayMonthYearAndTime) {
    struct Case {
        CalendarTime t;
        std::string text, expected;
    };
    const std::vector<Case> cases = {
        {{2024, 3, 5, 7, 8, 9}, "Stats timer ON", "05/03/2024 @ 07:08:09 : Stats timer ON"},
        {{1999, 12, 31, 23, 59, 59}, "x", "31/12/1999 @ 23:59:59 : x"},
        {{987, 1, 1, 0, 0, 0}, "", "01/01/0987 @ 00:00:00 : "},
        {{2024, 3, 5, 7, 8, 9}, "100 % sure %s %d", "05/03/2024 @ 07:08:09 : 100 % sure %s %d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EventLog::formatLine(c.t, c.text), c.expected);
    }
}

class EventLogTest : public ::testing::Test {
protected:
    // Unless a test advances the clock, each line it adds starts with "05/03/2024 @ 07:08:09 : ".
    void SetUp() override { clock_.setLocal(2024, 3, 5, 7, 8, 9); }
    fs::path logPath() const { return tmp_.path() / "Quibnet.LOG"; }

    test::TempDir tmp_;
    test::FakeClock clock_;
};

TEST_F(EventLogTest, FirstLineEverWrittenCreatesTheFileWithItsHeader) {
    EventLog log(logPath(), clock_);
    log.add("Quibnet start");
    // The clock counts in milliseconds: 1000 moves the second stamp from 07:08:09 to 07:08:10.
    clock_.advance(1000);
    log.add("RAS successfully connected");

    EXPECT_EQ(test::readFile(logPath()), std::string(kHeader) + "05/03/2024 @ 07:08:09 : Quibnet start\r\n" +
                                             "05/03/2024 @ 07:08:10 : RAS successfully connected\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(logPath().c_str(), &st), 0);
    // The mask drops the file type bits. A plain 0666 creation under the usual umask of 022 would
    // show 0644, so 0600 has to come from the log itself.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_THAT(log.lines(), ::testing::ElementsAre("05/03/2024 @ 07:08:09 : Quibnet start",
                                                    "05/03/2024 @ 07:08:10 : RAS successfully connected"));
}

// The header belongs to the creation of the file, not to the start of a log object: a new EventLog
// on a file with content goes straight on with its first line.
TEST_F(EventLogTest, AnExistingFileIsAppendedToWithoutANewHeader) {
    test::writeFile(logPath(), "earlier run\r\n");
    EventLog log(logPath(), clock_);
    log.add("again");
    EXPECT_EQ(test::readFile(logPath()), "earlier run\r\n05/03/2024 @ 07:08:09 : again\r\n");
}

TEST_F(EventLogTest, ListKeepsTheNewest101LinesAndTheFileKeepsAll) {
    EventLog log(logPath(), clock_);
    std::vector<std::string> heard;
    log.setListener([&](const std::string& line) { heard.push_back(line); });

    std::vector<std::string> expected;
    for (int i = 0; i < 250; ++i) {
        const std::string text = "event " + std::to_string(i);
        log.add(text);
        clock_.advance(1000);
        // Runs from 489 (08:09) for the first line to 738 (12:18) for the last, so the minutes
        // stay below 60 and the hour in the stamp can be fixed at 07.
        const int seconds = 8 * 60 + 9 + i;  // from 07:08:09, one line a second
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "05/03/2024 @ 07:%02d:%02d : ", seconds / 60, seconds % 60);
        expected.push_back(stamp + text);
        // Checked after each add, so the list may not go over the limit even for a moment and be
        // trimmed later.
        ASSERT_LE(log.lines().size(), EventLog::kMaxLines);
    }

    ASSERT_EQ(log.lines().size(), 101u);
    // With 250 lines, the last 101 are events 149 to 249. The size assertion above keeps this
    // comparison within expected.
    EXPECT_TRUE(std::equal(log.lines().begin(), log.lines().end(), expected.end() - 101));
    EXPECT_EQ(heard, expected);

    const std::vector<std::string> file = splitCrLf(test::readFile(logPath()));
    // Two header entries plus 250 lines: the limit on the list must not shorten the file.
    ASSERT_EQ(file.size(), 2 + expected.size());
    EXPECT_TRUE(std::equal(file.begin() + 2, file.end(), expected.begin()));
}

// Breaks are dropped without a space in their place, so one add gives exactly one line in the
// file. A text made of breaks alone still gives a line with its stamp.
TEST_F(EventLogTest, LineBreaksInsideATextAreRemoved) {
    struct Case {
        std::string text, expectedText;
    };
    const std::vector<Case> cases = {
        {"first\r\nsecond", "firstsecond"}, {"a\nb\rc", "abc"}, {"\r\n\n\r", ""}, {"trailing\n", "trailing"}, {"", ""},
    };
    EventLog log(logPath(), clock_);
    std::string expectedFile = kHeader;
    for (const Case& c : cases) {
        log.add(c.text);
        const std::string line = "05/03/2024 @ 07:08:09 : " + c.expectedText;
        EXPECT_EQ(log.lines().back(), line);
        expectedFile += line + "\r\n";
    }
    EXPECT_EQ(test::readFile(logPath()), expectedFile);
}

// A server's answer quoted in a line must not reach a terminal or the log as control codes.
TEST_F(EventLogTest, ControlCharactersReachNeitherTheListTheListenerNorTheFile) {
    // Some literals are split because a hex escape takes in each hex digit that follows: "\x9b6n"
    // would not be the byte 9b and then "6n". The s suffix on the last one keeps the text after
    // its zero byte.
    const std::vector<std::string> hostile = {
        "\x1b]0;title\x07",
        "\x1b]52;c;aGk=\x07",
        "\x1b[2J\x1b[H",
        "a\x9b"
        "6n",
        "\xc2\x9d"
        "8;;x\xc2\x9c",
        "\x7f\x08\x00z"s,
    };
    EventLog log(logPath(), clock_);
    std::string heard;
    log.setListener([&](const std::string& line) { heard += line; });
    for (const std::string& text : hostile) {
        log.add("My IP page answered: " + text + " (d\xc3\xa9j\xc3\xa0)");
    }
    const auto isControl = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
    // Bytes from 0x80 up cannot simply be refused, as they also make up valid UTF-8 such as c3 a9.
    // C1 controls are therefore searched for by value, both in their two-byte form (c2 9b, c2 9d)
    // and as a bare 9b, which the accented text added to each line does not contain.
    const auto hasControl = [&](const std::string& text) {
        return std::any_of(text.begin(), text.end(),
                           [&](char c) { return isControl(static_cast<unsigned char>(c)); }) ||
               text.find("\xc2\x9b") != std::string::npos || text.find("\xc2\x9d") != std::string::npos ||
               text.find("\x9b") != std::string::npos;
    };
    for (const std::string& line : log.lines()) {
        EXPECT_FALSE(hasControl(line)) << line;
        EXPECT_NE(line.find("(d\xc3\xa9j\xc3\xa0)"), std::string::npos) << "valid UTF-8 stays";
    }
    EXPECT_FALSE(hasControl(heard));
    // splitCrLf has taken out the line ends, so a CR or LF still found here came from inside a
    // text.
    for (const std::string& line : splitCrLf(test::readFile(logPath()))) {
        EXPECT_FALSE(hasControl(line)) << line;
    }
}

// A Quibnet.LOG planted as a link (to ~/.profile) must not have our lines appended to its target.
TEST_F(EventLogTest, ALinkAtTheLogsNameIsNotFollowed) {
    const fs::path target = tmp_.path() / "profile";
    test::writeFile(target, "export PATH=/usr/bin\n");
    fs::create_symlink(target, logPath());
    // A second link whose target does not exist: an open that follows links and may create would
    // make that file, which the first link cannot show.
    const fs::path dangling = tmp_.path() / "other.LOG";
    fs::create_symlink(tmp_.path() / "created-by-the-log", dangling);

    EventLog log(logPath(), clock_);
    log.add("; touch /tmp/owned");
    EventLog other(dangling, clock_);
    other.add("line");
    EXPECT_EQ(test::readFile(target), "export PATH=/usr/bin\n");
    EXPECT_FALSE(fs::exists(tmp_.path() / "created-by-the-log"));
    EXPECT_TRUE(fs::is_symlink(logPath()));
    ASSERT_EQ(log.lines().size(), 1u) << "the line stays in the list";
}

TEST_F(EventLogTest, AnotherUsersLogIsNotWritten) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user takes root";
    }
    test::writeFile(logPath(), "theirs\r\n");
    // Root may write to a file of any owner, so the refusal has to come from a check of the owner
    // and not from the file's mode.
    ASSERT_EQ(::chown(logPath().c_str(), 65534, 65534), 0);
    EventLog log(logPath(), clock_);
    log.add("ours");
    EXPECT_EQ(test::readFile(logPath()), "theirs\r\n");
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(EventLogTest, AFileThatCannotBeWrittenLeavesTheLineInTheListOnly) {
    fs::create_directory(tmp_.path() / "a-folder");
    test::writeFile(tmp_.path() / "plain", "x");
    test::writeFile(tmp_.path() / "readonly.log", "kept\r\n");
    ::chmod((tmp_.path() / "readonly.log").c_str(), 0444);
    // With CAP_DAC_OVERRIDE (root) a read-only mode does not stop a write: skip that row then.
    const int probe = ::open((tmp_.path() / "readonly.log").c_str(), O_WRONLY | O_APPEND);
    const bool readOnlyHolds = probe < 0;
    if (probe >= 0) {
        ::close(probe);
    }

    struct Case {
        const char* name;
        fs::path file;
        bool applies;
    };
    const std::vector<Case> cases = {
        {"folder missing", tmp_.path() / "missing" / "Quibnet.LOG", true},
        {"the path is a folder", tmp_.path() / "a-folder", true},
        {"a parent is a file", tmp_.path() / "plain" / "Quibnet.LOG", true},
        {"read-only file", tmp_.path() / "readonly.log", readOnlyHolds},
    };
    for (const Case& c : cases) {
        if (!c.applies) {
            continue;
        }
        SCOPED_TRACE(c.name);
        EventLog log(c.file, clock_);
        int heard = 0;
        log.setListener([&](const std::string&) { ++heard; });
        // Two adds show that a failed write does not stop the next line from reaching the list and
        // the listener.
        log.add("one");
        log.add("two");
        EXPECT_THAT(log.lines(), ::testing::ElementsAre("05/03/2024 @ 07:08:09 : one", "05/03/2024 @ 07:08:09 : two"));
        EXPECT_EQ(heard, 2);
    }
    EXPECT_FALSE(fs::exists(tmp_.path() / "missing"));
    EXPECT_TRUE(fs::is_empty(tmp_.path() / "a-folder"));
    EXPECT_EQ(test::readFile(tmp_.path() / "plain"), "x");
    EXPECT_EQ(test::readFile(tmp_.path() / "readonly.log"), "kept\r\n");
}

// Two processes append to one log at once: every line arrives whole, each writer's lines in order.
TEST_F(EventLogTest, TwoProcessesAppendingKeepWholeLines) {
    constexpr int kLinesPerWriter = 1000;
    const std::string payload(1500, 'p');  // long lines make a torn write easy to see
    {
        // The inner block ends this log before the fork, so each writer opens its own and neither
        // has to create the file or its header.
        EventLog first(logPath(), clock_);
        first.add("before");  // the file and its header exist before the writers race
    }

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const auto writeLines = [&](const char* who) {
        EventLog log(logPath(), clock_);
        for (int i = 0; i < kLinesPerWriter; ++i) {
            log.add(std::string(who) + " " + std::to_string(i) + " " + payload);
        }
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        char c;
        // The read returns 0 if the parent goes away without writing, because the child has closed
        // its own copy of the write end. It then exits with 1 and does not wait forever. Leaving
        // by _exit skips the test framework's reporting and the fixture's destructors in the
        // child.
        const bool started = ::read(go[0], &c, 1) == 1;
        if (started) {
            writeLines("child");
        }
        ::_exit(started ? 0 : 1);
    }
    ::close(go[0]);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    writeLines("parent");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::vector<std::string> file = splitCrLf(test::readFile(logPath()));
    // Two header entries, the "before" line and 1000 lines from each writer: 2003.
    ASSERT_EQ(file.size(), 3u + 2 * kLinesPerWriter);
    EXPECT_EQ(file[0], "[QUIBNET]");
    EXPECT_EQ(file[1], "LOGFILE=STARTED");
    EXPECT_EQ(file[2], "05/03/2024 @ 07:08:09 : before");
    std::map<std::string, int> next{{"child", 0}, {"parent", 0}};
    for (std::size_t i = 3; i < file.size(); ++i) {
        // Cutting a fixed prefix works because the child got a copy of the fake clock with the
        // fork and neither process advances it.
        std::istringstream fields(file[i].substr(std::string("05/03/2024 @ 07:08:09 : ").size()));
        std::string who, rest;
        int n = -1;
        fields >> who >> n >> rest;
        // The line is rebuilt from its parsed fields and compared whole, so bytes mixed in from
        // the other writer or a missing piece of the payload show up as a difference.
        ASSERT_EQ(file[i], "05/03/2024 @ 07:08:09 : " + who + " " + std::to_string(n) + " " + payload)
            << "line " << i << " is torn";
        ASSERT_TRUE(next.count(who)) << file[i].substr(0, 60);
        // Comparing with the writer's next number and then raising it catches a lost, repeated or
        // reordered line.
        EXPECT_EQ(n, next[who]++);
    }
    EXPECT_EQ(next["child"], kLinesPerWriter);
    EXPECT_EQ(next["parent"], kLinesPerWriter);
}

}  // namespace
}  // namespace quibnet
