#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FtpPeer.h"
#include "HttpPeer.h"  // closedPort
#include "NotifyTestSupport.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/TestSupport.h"
#include "notify/IpPage.h"
#include "platform/linux/CurlFtp.h"

namespace quibnet {
namespace {

using test::Lines;

constexpr const char* kUser = "joe";
constexpr const char* kPassword = "ftp s3cret";

std::vector<std::string> pageFilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().starts_with("Quibnet.HTML.")) {
            out.push_back(entry.path().filename().string());
        }
    }
    return out;
}

class IpPageIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.listening()) << peer.errors();
        clock.setLocal(2002, 3, 5, 21, 7, 9);
        // The last line has no line end: the page still ends with CR LF.
        test::writeFile(app / "Quibnet.HTML", "<HTML>\n<P>#NEWIP# (was #OLDIP#)</P>\r\n<P>#OWNER# #DATETIME#</P>");
    }

    IpPageContext context(std::string previous, std::string current) {
        return IpPageContext{clock,
                             FtpSettings{peer.address(), kUser, kPassword, "/myip", "Joe", "myip.html"},
                             MailSettings{"127.0.0.1:1", "me@example.net", "Me", "you@example.net"},
                             app / "Quibnet.HTML",
                             app / "CHECKS.INI",
                             std::move(previous),
                             std::move(current),
                             kLanguageEnglish,
                             [](std::stop_token) {}};
    }

    // One PublishIpPage to its end: the event lines of its worker.
    Lines publish(const IpPageContext& ctx) {
        test::FakeMonitorMessages messages{clock};
        {
            IpPagePublisher publisher(FtpUploadServices{ftp, messages, alerts.hook()});
            publisher.PublishIpPage(ctx);
            EXPECT_TRUE(test::waitUntilIdle(publisher));
        }
        EXPECT_TRUE(pageFilesIn(app.path()).empty());  // the page file is gone after every run
        return test::logLines(messages);
    }
    std::string check(const keys::Key& key) const { return keys::readText(app / "CHECKS.INI", key); }
    // A failed run: the lines before the failure, then the error recorded as FTPERROR between two
    // failure lines and the last line; FTPUPDATE "0" and one alert mail with the error.
    void expectFailedRun(const Lines& lines, Lines before) {
        const std::string error = check(keys::kCheckFtpError);
        before.insert(before.end(), {"FTP update failed", error, "FTP update failed", "FTP update terminated"});
        EXPECT_EQ(lines, before);
        EXPECT_EQ(check(keys::kCheckFtpUpdate), "0");
        const auto sent = alerts.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].subject, "FTP update failed");
        EXPECT_EQ(sent[0].detail, error);
    }

    test::FtpPeer peer{kUser, kPassword};
    test::TempDir app;
    test::FakeClock clock;
    CurlFtp ftp;
    test::RecordedAlerts alerts;
};

TEST_F(IpPageIntegrationTest, FirstRunCreatesTheDirectoryTheSecondOnlyReplacesThePage) {
    EXPECT_EQ(publish(context("192.0.2.1", "192.0.2.7")),
              (Lines{"FTP connection attempt", "Creating directory (/myip)", "Changing FTP directory (/myip)",
                     "Putting HTML file (myip.html)", "Closing FTP connection", "FTP update successful",
                     "FTP update terminated"}));
    // Binary transfer: the CR LF line ends arrive as they were sent.
    EXPECT_EQ(test::readFile(peer.root() / "myip" / "myip.html"),
              "<HTML>\r\n<P>192.0.2.7 (was 192.0.2.1)</P>\r\n<P>Joe 05/03/2002 @ 21:07:09</P>\r\n");
    EXPECT_EQ(check(keys::kCheckFtpUpdate), "1");
    EXPECT_EQ(check(keys::kCheckFtpError), "OK");

    keys::write(app / "CHECKS.INI", keys::kCheckFtpUpdate, "0");
    EXPECT_EQ(publish(context("192.0.2.7", "192.0.2.9")),
              (Lines{"FTP connection attempt", "Changing FTP directory (/myip)", "Putting HTML file (myip.html)",
                     "Closing FTP connection", "FTP update successful", "FTP update terminated"}));
    EXPECT_EQ(test::readFile(peer.root() / "myip" / "myip.html"),
              "<HTML>\r\n<P>192.0.2.9 (was 192.0.2.7)</P>\r\n<P>Joe 05/03/2002 @ 21:07:09</P>\r\n");
    EXPECT_EQ(check(keys::kCheckFtpUpdate), "1");
    EXPECT_TRUE(alerts.sent().empty());
}

TEST_F(IpPageIntegrationTest, EmptyDirectoryPutsThePageInTheLoginDirectory) {
    IpPageContext ctx = context("<NULL>", "192.0.2.7");
    ctx.ftp.dir.clear();
    EXPECT_EQ(publish(ctx), (Lines{"FTP connection attempt", "Putting HTML file (myip.html)", "Closing FTP connection",
                                   "FTP update successful", "FTP update terminated"}));
    EXPECT_EQ(test::readFile(peer.root() / "myip.html"),
              "<HTML>\r\n<P>192.0.2.7 (was <NULL>)</P>\r\n<P>Joe 05/03/2002 @ 21:07:09</P>\r\n");
    EXPECT_FALSE(std::filesystem::exists(peer.root() / "myip"));
}

TEST_F(IpPageIntegrationTest, EmptyFileConnectsSendsNothingAndSucceeds) {
    IpPageContext ctx = context("<NULL>", "192.0.2.7");
    ctx.ftp.file.clear();
    EXPECT_EQ(publish(ctx),
              (Lines{"FTP connection attempt", "Creating directory (/myip)", "Changing FTP directory (/myip)",
                     "Closing FTP connection", "FTP update successful", "FTP update terminated"}));
    EXPECT_TRUE(std::filesystem::is_directory(peer.root() / "myip"));
    EXPECT_TRUE(std::filesystem::is_empty(peer.root() / "myip"));
    EXPECT_EQ(check(keys::kCheckFtpUpdate), "1");
}

TEST_F(IpPageIntegrationTest, WrongPasswordGivesTheFailureLinesAndAnAlert) {
    IpPageContext ctx = context("<NULL>", "192.0.2.7");
    ctx.ftp.password = "wrong";
    keys::write(app / "CHECKS.INI", keys::kCheckFtpUpdate, "1");
    const Lines lines = publish(ctx);

    const std::string error = check(keys::kCheckFtpError);
    EXPECT_TRUE(error.starts_with("Access denied")) << error;
    EXPECT_NE(error.find("530"), std::string::npos) << error;
    expectFailedRun(lines, {"FTP connection attempt"});
    EXPECT_TRUE(std::filesystem::is_empty(peer.root()));
}

TEST_F(IpPageIntegrationTest, RefusedUploadIsAFailureWithTheRecordAndAnAlert) {
    // A folder where the page should go: the server refuses the STOR.
    std::filesystem::create_directories(peer.root() / "myip" / "myip.html");
    keys::write(app / "CHECKS.INI", keys::kCheckFtpUpdate, "1");
    const Lines lines = publish(context("<NULL>", "192.0.2.7"));

    const std::string error = check(keys::kCheckFtpError);
    EXPECT_NE(error.find("550"), std::string::npos) << error;
    // The connection is closed as usual before the failure is told.
    expectFailedRun(lines, {"FTP connection attempt", "Changing FTP directory (/myip)", "Putting HTML file (myip.html)",
                            "Closing FTP connection"});
}

TEST_F(IpPageIntegrationTest, RefusedConnectionFailsLikeARefusedLogin) {
    IpPageContext ctx = context("<NULL>", "192.0.2.7");
    ctx.ftp.server = "127.0.0.1:" + std::to_string(test::closedPort());
    const Lines lines = publish(ctx);
    const std::string error = check(keys::kCheckFtpError);
    EXPECT_TRUE(error.starts_with("Failed to connect to 127.0.0.1")) << error;
    expectFailedRun(lines, {"FTP connection attempt"});
}

}  // namespace
}  // namespace quibnet
