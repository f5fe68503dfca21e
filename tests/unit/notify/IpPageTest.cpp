/*
 * Checks how a web page showing the current IP address is filled from a template and uploaded by
 * FTP. The path is tested in three stages: the pure text functions, then the upload worker called
 * directly on the test thread, then the publisher, which writes a temporary page file and runs the
 * worker in the background. Fakes record logins, FTP steps and message lines, while a real
 * temporary folder holds the page and the CHECKS.INI result record. The worker owns the page file
 * it is given, so the tests expect it gone after success, failure and stop alike.
 */
#include "notify/IpPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeFtp.h"
#include "fakes/FakeMonitorMessages.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using test::FakeFtp;
using Lines = std::vector<std::string>;

// The page files left in a folder.
std::vector<std::filesystem::path> pageFilesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // The dot after HTML matters: it keeps the template, Quibnet.HTML itself, out of the
        // result, so an empty list means that no generated page was left behind.
        if (entry.path().filename().string().starts_with("Quibnet.HTML.")) {
            out.push_back(entry.path().filename());
        }
    }
    return out;
}

TEST(IpPageFill, ReplacesEveryPlaceholderAndEndsEachLineWithCrLf) {
    // The old address is the no-record marker. The cases below expect it in the page as it stands,
    // with its angle brackets unescaped, unlike in the mail body.
    const IpPageValues values{"<NULL>", "192.0.2.7", "05/03/2002 @ 21:07:09", "Joe"};
    struct Case {
        const char* name;
        const char* templ;
        const char* page;
    };
    // Line ends are normalized whatever the template uses: LF, CR LF and a missing final line end
    // all come out as one CR LF. For example, "a", an empty line and "b" give three terminated
    // lines, but an empty template gives no line at all.
    const Case cases[] = {
        {"both addresses on one line", "<P>#NEWIP# (was #OLDIP#)</P>\n", "<P>192.0.2.7 (was <NULL>)</P>\r\n"},
        {"a line without placeholder is copied", "<HTML>\r\n<BODY>\r\n", "<HTML>\r\n<BODY>\r\n"},
        {"no final line end gets CR LF", "<P>#NEWIP#</P>", "<P>192.0.2.7</P>\r\n"},
        {"every occurrence, all four", "#OWNER#:#NEWIP#,#NEWIP#;#DATETIME#;#OLDIP#",
         "Joe:192.0.2.7,192.0.2.7;05/03/2002 @ 21:07:09;<NULL>\r\n"},
        {"case-sensitive", "#newip# #NewIp#", "#newip# #NewIp#\r\n"},
        {"empty lines stay", "a\n\nb\n", "a\r\n\r\nb\r\n"},
        {"empty template", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fillIpPage(c.templ, values), c.page);
    }
}

TEST(IpPageFill, DateTimeIsDayMonthYearAtTime) {
    CalendarTime t;
    t.year = 2002;
    t.month = 3;
    t.day = 5;
    t.hour = 21;
    t.minute = 7;
    t.second = 9;
    EXPECT_EQ(pageDateTime(t), "05/03/2002 @ 21:07:09");
}

// Collects the failure alerts a worker raises. The mutex guards the additions; the tests read the
// list without it, which works because they do so only after FtpUploadThread has returned on their
// own thread.
struct Alerts {
    std::mutex mutex;
    std::vector<FailureAlert> sent;
    FailureAlertHook hook() {
        // The hook captures this object by pointer, so the Alerts must outlive each worker that
        // holds the hook.
        return [this](const FailureAlert& alert, std::stop_token) {
            std::lock_guard lock(mutex);
            sent.push_back(alert);
        };
    }
};

// Runs the upload worker synchronously, so every line, step and record can be checked as soon as
// run() returns, without waiting.
class FtpWorkerTest : public ::testing::Test {
protected:
    std::unique_ptr<FtpUploadJob> job() {
        // The page file is written anew for each job because a run deletes it; a test that loops
        // over cases therefore calls job() once per pass.
        test::writeFile(page, "<P>192.0.2.7</P>\r\n");
        auto j = std::make_unique<FtpUploadJob>();
        j->server = "ftp.example.net:2121";
        j->user = "joe";
        j->password = "ftppass";
        j->checksPath = checks;
        j->remoteFile = "myip.html";
        j->localFile = page;
        j->mail = MailSettings{"smtp.example.net", "me@example.net", "Me", "a@example.net"};
        j->remoteDir = "/myip";
        j->language = kLanguageEnglish;
        // The link counts as up at once; the stop test replaces this hook to end the run during
        // the wait.
        j->waitForLink = [](std::stop_token) {};
        return j;
    }
    void run(std::unique_ptr<FtpUploadJob> j, std::stop_token stop = {}) {
        FtpUploadThread(std::move(j), FtpUploadServices{ftp, messages, alerts.hook()}, stop);
    }
    Lines lines() const {
        Lines out;
        for (const auto& m : messages.messages()) {
            out.push_back(m.text);
        }
        return out;
    }
    // Reads one value back from the record file, the same file the job's checksPath points to.
    std::string check(const keys::Key& key) const { return keys::readText(checks, key); }

    // Order matters below: both paths are built from dir, and messages is built on clock, so each
    // must be declared after what it uses.
    test::TempDir dir;
    std::filesystem::path checks = dir / "CHECKS.INI";
    std::filesystem::path page = dir / "Quibnet.HTML.abcdef.TMP";
    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    FakeFtp ftp;
    Alerts alerts;
};

TEST_F(FtpWorkerTest, NormalRunCreatesChangesPutsClosesAndRecordsTheSuccess) {
    run(job());
    EXPECT_EQ(lines(), (Lines{"FTP connection attempt", "Creating directory (/myip)", "Changing FTP directory (/myip)",
                              "Putting HTML file (myip.html)", "Closing FTP connection", "FTP update successful",
                              "FTP update terminated"}));
    ASSERT_EQ(ftp.logins().size(), 1u);
    // The job's server setting was ftp.example.net:2121; the worker has split it, so the host
    // arrives without the port.
    EXPECT_EQ(ftp.logins()[0].host, "ftp.example.net");
    EXPECT_EQ(ftp.logins()[0].port, 2121);
    EXPECT_EQ(ftp.logins()[0].user, "joe");
    EXPECT_EQ(ftp.logins()[0].password, "ftppass");
    EXPECT_EQ(ftp.steps(), (Lines{"mkd /myip", "cwd /myip", "put myip.html", "close"}));
    EXPECT_EQ(ftp.putContents(), (Lines{"<P>192.0.2.7</P>\r\n"}));
    EXPECT_EQ(check(keys::kCheckFtpUpdate), "1");
    // On success the error entry holds the text OK rather than being left empty.
    EXPECT_EQ(check(keys::kCheckFtpError), "OK");
    EXPECT_FALSE(std::filesystem::exists(page));
    EXPECT_TRUE(alerts.sent.empty());
}

TEST_F(FtpWorkerTest, EdgeCasesOfDirectoryAndFile) {
    struct Case {
        const char* name;
        const char* dir;
        const char* file;
        // Refusing mkd stands for a directory that already exists: the step is still attempted and
        // recorded, but the "Creating directory" line is missing and the run goes on to success.
        const char* refused;  // step the server refuses, or ""
        Lines lines;
        Lines steps;
    };
    const Case cases[] = {
        {"directory there already",
         "/myip",
         "myip.html",
         "mkd",
         {"FTP connection attempt", "Changing FTP directory (/myip)", "Putting HTML file (myip.html)",
          "Closing FTP connection", "FTP update successful", "FTP update terminated"},
         {"mkd /myip", "cwd /myip", "put myip.html", "close"}},
        {"empty directory: the login directory",
         "",
         "myip.html",
         "",
         {"FTP connection attempt", "Putting HTML file (myip.html)", "Closing FTP connection", "FTP update successful",
          "FTP update terminated"},
         {"put myip.html", "close"}},
        {"empty file: connects, sends nothing, succeeds",
         "/myip",
         "",
         "mkd",
         {"FTP connection attempt", "Changing FTP directory (/myip)", "Closing FTP connection", "FTP update successful",
          "FTP update terminated"},
         {"mkd /myip", "cwd /myip", "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh fakes for each case, because messages and steps accumulate and would otherwise mix
        // with those of the case before.
        test::FakeMonitorMessages localMessages{clock};
        FakeFtp localFtp;
        // An empty string means that the server refuses nothing, so refuse() is not called for it.
        if (*c.refused != '\0') {
            localFtp.refuse(c.refused);
        }
        auto j = job();
        j->remoteDir = c.dir;
        j->remoteFile = c.file;
        FtpUploadThread(std::move(j), FtpUploadServices{localFtp, localMessages, alerts.hook()}, {});
        Lines got;
        for (const auto& m : localMessages.messages()) {
            got.push_back(m.text);
        }
        EXPECT_EQ(got, c.lines);
        EXPECT_EQ(localFtp.steps(), c.steps);
        EXPECT_EQ(check(keys::kCheckFtpUpdate), "1");
        // Holds for the empty file name too: the local page is deleted even though no put was
        // made.
        EXPECT_FALSE(std::filesystem::exists(page));
    }
}

// A directory that cannot be entered (made or not): nothing is stored, not even in the login
// directory, and the run fails with the server's words, its record and the alert.
TEST_F(FtpWorkerTest, DirectoryThatCannotBeEnteredFailsTheRunAndStoresNothing) {
    // The outcome must not depend on mkd: entering the directory is what decides, so the run fails
    // the same way whether the directory was just made or mkd was refused.
    for (const bool madeNow : {true, false}) {
        SCOPED_TRACE(madeNow ? "made now" : "there already");
        test::FakeMonitorMessages localMessages{clock};
        FakeFtp localFtp;
        localFtp.refuse("cwd");
        if (!madeNow) {
            localFtp.refuse("mkd");
        }
        Alerts localAlerts;
        FtpUploadThread(job(), FtpUploadServices{localFtp, localMessages, localAlerts.hook()}, {});
        Lines got;
        for (const auto& m : localMessages.messages()) {
            got.push_back(m.text);
        }
        // The failure text comes twice, around the server's own words. The connection is closed
        // before any of the three, so the close line precedes them.
        Lines want = {"FTP connection attempt", "Creating directory (/myip)", "Changing FTP directory (/myip)",
                      "Closing FTP connection", "FTP update failed",          FakeFtp::kRefusal,
                      "FTP update failed",      "FTP update terminated"};
        if (!madeNow) {
            // Index 1 is the "Creating directory" line, which is logged only when mkd succeeds.
            // The steps stay the same in both passes, since mkd is tried each time.
            want.erase(want.begin() + 1);
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(localFtp.steps(), (Lines{"mkd /myip", "cwd /myip", "close"}));
        EXPECT_EQ(check(keys::kCheckFtpUpdate), "0");
        EXPECT_EQ(check(keys::kCheckFtpError), FakeFtp::kRefusal);
        // The list is local to the pass, so one entry means exactly one alert for this run,
        // although the failure line is logged twice.
        ASSERT_EQ(localAlerts.sent.size(), 1u);
        EXPECT_EQ(localAlerts.sent[0].subject, "FTP update failed");
        EXPECT_EQ(localAlerts.sent[0].detail, FakeFtp::kRefusal);
        EXPECT_FALSE(std::filesystem::exists(page));
    }
}

// Only the implicit mode changes the default port, from 21 to 990. A port in the server setting
// wins over either default, as with 2990 for implicit and 2121 for explicit. The security value
// itself must reach the login unchanged.
TEST_F(FtpWorkerTest, SecurityGoesToTheLoginAndImplicitTlsDefaultsToPort990) {
    struct Case {
        const char* server;
        int security;
        int port;
    };
    const Case cases[] = {{"ftp.example.net", kFtpSecurityPlain, 21},
                          {"ftp.example.net", kFtpSecurityExplicit, 21},
                          {"ftp.example.net", kFtpSecurityImplicit, 990},
                          {"ftp.example.net:2990", kFtpSecurityImplicit, 2990},
                          {"ftp.example.net:2121", kFtpSecurityExplicit, 2121}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + std::to_string(c.security));
        FakeFtp localFtp;
        test::FakeMonitorMessages localMessages{clock};
        auto j = job();
        j->server = c.server;
        j->security = c.security;
        FtpUploadThread(std::move(j), FtpUploadServices{localFtp, localMessages, alerts.hook()}, {});
        ASSERT_EQ(localFtp.logins().size(), 1u);
        EXPECT_EQ(localFtp.logins()[0].port, c.port);
        EXPECT_EQ(localFtp.logins()[0].security, c.security);
    }
}

TEST_F(FtpWorkerTest, RefusedLoginGivesTheFailureLinesTheRecordAndAnAlert) {
    ftp.failConnect(Error{"Access denied: 530 (530 Authentication failed.)", 67});
    // Starts from a recorded success, so the "0" checked below proves that the failure overwrote
    // it rather than finding it there.
    keys::write(checks, keys::kCheckFtpUpdate, "1");
    run(job());
    EXPECT_EQ(lines(),
              (Lines{"FTP connection attempt", "FTP update failed", "Access denied: 530 (530 Authentication failed.)",
                     "FTP update failed", "FTP update terminated"}));
    // Without a connection there is nothing to close, so neither a close step nor a "Closing FTP
    // connection" line is expected, unlike when a later step is refused.
    EXPECT_TRUE(ftp.steps().empty());
    EXPECT_EQ(check(keys::kCheckFtpUpdate), "0");
    EXPECT_EQ(check(keys::kCheckFtpError), "Access denied: 530 (530 Authentication failed.)");
    ASSERT_EQ(alerts.sent.size(), 1u);
    EXPECT_EQ(alerts.sent[0].subject, "FTP update failed");
    EXPECT_EQ(alerts.sent[0].detail, "Access denied: 530 (530 Authentication failed.)");
    // The alert carries the job's mail settings, so the hook knows the recipients without looking
    // them up elsewhere.
    EXPECT_EQ(alerts.sent[0].mail.toList, "a@example.net");
    EXPECT_FALSE(std::filesystem::exists(page));
}

TEST_F(FtpWorkerTest, RefusedUploadIsAFailureWithTheRecordTheLinesAndAnAlert) {
    ftp.refuse("put");
    // Both entries start out as after a good run, to show that a failed upload replaces the flag
    // and the error text together.
    keys::write(checks, keys::kCheckFtpUpdate, "1");
    keys::write(checks, keys::kCheckFtpError, "OK");
    run(job());
    EXPECT_EQ(lines(), (Lines{"FTP connection attempt", "Creating directory (/myip)", "Changing FTP directory (/myip)",
                              "Putting HTML file (myip.html)", "Closing FTP connection", "FTP update failed",
                              FakeFtp::kRefusal, "FTP update failed", "FTP update terminated"}));
    // The connection is still closed properly before the failure is reported.
    EXPECT_EQ(ftp.steps(), (Lines{"mkd /myip", "cwd /myip", "put myip.html", "close"}));
    EXPECT_EQ(check(keys::kCheckFtpUpdate), "0");
    EXPECT_EQ(check(keys::kCheckFtpError), FakeFtp::kRefusal);
    ASSERT_EQ(alerts.sent.size(), 1u);
    EXPECT_EQ(alerts.sent[0].subject, "FTP update failed");
    EXPECT_EQ(alerts.sent[0].detail, FakeFtp::kRefusal);
    EXPECT_FALSE(std::filesystem::exists(page));
}

TEST_F(FtpWorkerTest, TheServerSettingGivesHostAndPort) {
    struct Case {
        const char* server;
        const char* host;
        std::uint16_t port;
    };
    // A colon with nothing after it falls back to port 21. Brackets tell an IPv6 address from its
    // port, so [::1]:990 is split at the last colon, while the bare ::1 is taken whole as an
    // address and gains brackets.
    const Case cases[] = {
        {"ftp.example.net", "ftp.example.net", 21},
        {"ftp.example.net:2121", "ftp.example.net", 2121},
        {"ftp.example.net:", "ftp.example.net", 21},
        {"[::1]:990", "[::1]", 990},
        {"::1", "[::1]", 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        FakeFtp localFtp;
        auto j = job();
        j->server = c.server;
        // No alert hook is given and the shared message log is used, as only the login is checked
        // here.
        FtpUploadThread(std::move(j), FtpUploadServices{localFtp, messages, {}}, {});
        ASSERT_EQ(localFtp.logins().size(), 1u);
        EXPECT_EQ(localFtp.logins()[0].host, c.host);
        EXPECT_EQ(localFtp.logins()[0].port, c.port);
    }
}

TEST_F(FtpWorkerTest, AnInvalidServerAddressFailsInTheUsersLanguageWithoutConnecting) {
    auto j = job();
    // Port numbers end at 65535, so 99999 makes the whole setting invalid; it is not replaced by
    // the default port.
    j->server = "ftp.example.net:99999";
    j->language = kLanguageFrench;
    run(std::move(j));
    // The expected lines come from the string table in the job's language, so this follows changes
    // to those texts; only the invalid-address message is spelled out.
    const std::string failed = tr(str::kFtpUpdateFailed, kLanguageFrench);
    EXPECT_EQ(lines(), (Lines{tr(str::kFtpConnectionAttempt, kLanguageFrench), failed,
                              "Adresse de serveur invalide : ftp.example.net:99999", failed,
                              tr(str::kFtpUpdateTerminated, kLanguageFrench)}));
    // The address is checked before any login is tried, yet the failure is still recorded and
    // logged like a refused connection.
    EXPECT_TRUE(ftp.logins().empty());
    EXPECT_EQ(check(keys::kCheckFtpUpdate), "0");
}

TEST_F(FtpWorkerTest, StopDuringTheLinkWaitStillDeletesThePageFile) {
    std::stop_source stop;
    auto j = job();
    // The stop arrives inside the wait itself, so the worker has to look at its token again after
    // the hook returns, before it connects.
    j->waitForLink = [&](std::stop_token) { stop.request_stop(); };
    run(std::move(j), stop.get_token());
    EXPECT_EQ(lines(), (Lines{"FTP connection attempt"}));
    EXPECT_TRUE(ftp.logins().empty());
    // Nothing in this test creates the record file, so its absence shows that a stopped run is
    // recorded neither as a success nor as a failure.
    EXPECT_FALSE(std::filesystem::exists(checks));
    EXPECT_FALSE(std::filesystem::exists(page));
}

// An empty server means that FTP is not set up: the worker logs no line, not even the connection
// attempt, but still has to remove the page it was given.
TEST_F(FtpWorkerTest, EmptyServerOnlyDeletesThePageFile) {
    auto j = job();
    j->server.clear();
    run(std::move(j));
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(std::filesystem::exists(page));
}

// ---------------------------------------------------------------------------------------------
// PublishIpPage

class IpPagePublisherTest : public ::testing::Test {
protected:
    IpPageContext context() {
        IpPageContext c{clock,
                        FtpSettings{"ftp.example.net", "joe", "ftppass", "/myip", "Joe", "myip.html"},
                        MailSettings{},
                        dir / "Quibnet.HTML",
                        dir / "CHECKS.INI",
                        "192.0.2.1",
                        "192.0.2.7",
                        kLanguageEnglish,
                        [](std::stop_token) {}};
        return c;
    }
    // The publisher works in the background, so results may be checked only once its count of
    // running workers is 0. Polling every 5 ms with a 10 second limit turns a stuck worker into a
    // test failure instead of an endless loop.
    void waitUntilIdle(IpPagePublisher& publisher) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (publisher.running() != 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(publisher.running(), 0u);
    }

    // The tests create their publisher as a local, so it is destroyed before these fakes, which
    // its workers use.
    test::TempDir dir;
    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    FakeFtp ftp;
};

TEST_F(IpPagePublisherTest, FillsTheTemplateIntoAPageFileThatIsGoneAfterTheUpload) {
    clock.setLocal(2002, 3, 5, 21, 7, 9);
    // The template has no final line end, so the uploaded page is expected to gain a CR LF.
    test::writeFile(dir / "Quibnet.HTML", "<P>#NEWIP# #OLDIP# #DATETIME# #OWNER#</P>");
    IpPagePublisher publisher(FtpUploadServices{ftp, messages, {}});
    publisher.PublishIpPage(context());
    waitUntilIdle(publisher);

    EXPECT_EQ(ftp.putContents(), (Lines{"<P>192.0.2.7 192.0.2.1 05/03/2002 @ 21:07:09 Joe</P>\r\n"}));
    // The page file is gone by now; the path recorded by the fake at the put is what still shows
    // its name and folder, which is the template's own.
    ASSERT_EQ(ftp.putSources().size(), 1u);
    const std::string name = ftp.putSources()[0].filename().string();
    EXPECT_TRUE(name.starts_with("Quibnet.HTML.")) << name;
    EXPECT_TRUE(name.ends_with(".TMP")) << name;
    EXPECT_EQ(ftp.putSources()[0].parent_path(), dir.path());
    EXPECT_TRUE(pageFilesIn(dir.path()).empty());
}

TEST_F(IpPagePublisherTest, NothingHappensWithoutCompleteSettingsOrTemplate) {
    struct Case {
        const char* name;
        bool templateThere;
        // A pointer to member names the field to blank; null leaves the settings complete, for the
        // case where the template is what is missing.
        std::string FtpSettings::*cleared;
    };
    const Case cases[] = {
        {"no server", true, &FtpSettings::server},
        {"no user", true, &FtpSettings::user},
        {"no password", true, &FtpSettings::password},
        {"no template", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left behind. Removing a file that is not there is no
        // error, so this also works on the first pass.
        std::filesystem::remove(dir / "Quibnet.HTML");
        if (c.templateThere) {
            test::writeFile(dir / "Quibnet.HTML", "x");
        }
        IpPageContext ctx = context();
        if (c.cleared != nullptr) {
            ctx.ftp.*c.cleared = "";
        }
        IpPagePublisher publisher(FtpUploadServices{ftp, messages, {}});
        publisher.PublishIpPage(ctx);
        // Checked straight after the call, without waiting: for an incomplete setup no worker is
        // to be started and no page file written.
        EXPECT_EQ(publisher.running(), 0u);
        EXPECT_TRUE(pageFilesIn(dir.path()).empty());
    }
    EXPECT_TRUE(ftp.logins().empty());
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(IpPagePublisherTest, OverlappingRunsEachSendTheirOwnPage) {
    test::writeFile(dir / "Quibnet.HTML", "#NEWIP#");
    // The first upload waits in its connection until the second page has been written.
    std::mutex mutex;
    std::condition_variable cv;
    int connects = 0;
    // Both uploads meet here. The first raises the count to 1 and waits, which releases the mutex;
    // the second raises it to 2 and wakes the first, and both go on. The time limit keeps a
    // missing second upload from blocking the test forever.
    ftp.setConnectHook([&] {
        std::unique_lock lock(mutex);
        ++connects;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return connects == 2; });
    });
    // Declared after the mutex, the condition variable and the counter, which the hook uses by
    // reference, so the publisher is destroyed before them.
    IpPagePublisher publisher(FtpUploadServices{ftp, messages, {}});
    IpPageContext first = context();
    first.currentAddress = "192.0.2.10";
    IpPageContext second = context();
    second.currentAddress = "192.0.2.20";
    publisher.PublishIpPage(first);
    publisher.PublishIpPage(second);
    waitUntilIdle(publisher);

    Lines contents = ftp.putContents();
    // Which upload finishes first is left to the threads, so the pages are sorted before they are
    // compared.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (Lines{"192.0.2.10\r\n", "192.0.2.20\r\n"}));
    ASSERT_EQ(ftp.putSources().size(), 2u);
    // Separate file names are what keep the runs apart: with a shared one, the second page could
    // replace the first before it was sent, or be deleted by the first run.
    EXPECT_NE(ftp.putSources()[0], ftp.putSources()[1]);
    EXPECT_TRUE(pageFilesIn(dir.path()).empty());
}

}  // namespace
}  // namespace quibnet
