// The mail client against aiosmtpd on 127.0.0.1: the dialogue it holds, the message the server
// stores (parsed by Python's email package) and the lines and results of its failures.
#include "notify/SmtpMail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "SmtpPeer.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeMonitorMessages.h"
#include "notify/NotificationPage.h"

namespace quibnet {
namespace {

using test::helo;
using test::SmtpPeer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Shared setup for tests that call SendAlertMail directly, without the job layer of IpMail. Each
// test checks up to three views of one run: the results returned per recipient, the lines logged
// through messages, and what the server recorded.
class SmtpMailTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    // Built from the two members above, so it has to stay declared after them.
    MailContext context{messages, clock, {}, {}};

    // The sender is fixed so that expected commands and headers can be written out literally; only
    // the server and the recipient list vary.
    MailSettings settings(const SmtpPeer& peer, const std::string& toList) const {
        return MailSettings{peer.server(), "alerts@example.com", "Quibnet Alerts", toList};
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& m : messages.messages()) {
            out.push_back(m.text);
        }
        return out;
    }
    // Keeps just the result code of each recipient, in list order: 0 for a message that was sent,
    // otherwise the step at which it failed.
    static std::vector<int> results(const std::vector<RecipientResult>& r) {
        std::vector<int> out;
        for (const RecipientResult& one : r) {
            out.push_back(one.result);
        }
        return out;
    }
};

TEST_F(SmtpMailTest, FailureAlertArrivesAsOneUtf8HtmlPart) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.listening()) << peer.errors();
    const std::string heading = tr(str::kHttpUpdateFailed, kLanguageFrench);  // "Echec de la mise à jour HTTP"
    // The text holds <, > and &, so the escaping done by FailurePage can be seen in the delivered
    // part further down.
    const std::string body = FailurePage(heading, "Couldn't connect to server <members.example.net> & co");
    const auto sent = SendAlertMail(context, settings(peer, "owner@example.com"), heading, body);
    EXPECT_THAT(results(sent), ElementsAre(0));
    // A successful send logs nothing at this level; the success lines of the IP mail come from its
    // own job.
    EXPECT_THAT(lines(), IsEmpty());

    const test::SmtpTranscript got = peer.transcript();
    ASSERT_EQ(got.messages.size(), 1U);
    const test::DeliveredMail& mail = got.messages[0];
    EXPECT_THAT(mail.defects, IsEmpty());
    EXPECT_EQ(mail.subject, heading);
    EXPECT_EQ(mail.from.name, "Quibnet Alerts");
    EXPECT_EQ(mail.from.address, "alerts@example.com");
    EXPECT_EQ(mail.replyTo.name, "Quibnet Alerts");
    EXPECT_EQ(mail.replyTo.address, "alerts@example.com");
    EXPECT_EQ(mail.to.name, "owner@example.com");
    EXPECT_EQ(mail.to.address, "owner@example.com");
    EXPECT_EQ(mail.mailFrom, "alerts@example.com");
    EXPECT_EQ(mail.rcptTo, "owner@example.com");
    EXPECT_EQ(mail.contentType, "multipart/mixed");
    EXPECT_THAT(mail.boundary, ::testing::StartsWith("----=_NextPart_"));
    ASSERT_EQ(mail.parts.size(), 1U);
    EXPECT_EQ(mail.parts[0].contentType, "text/html");
    EXPECT_EQ(mail.parts[0].charset, "utf-8");
    EXPECT_EQ(mail.parts[0].transferEncoding, "base64");
    // Compared after Python has undone the base64, so the page must survive encoding byte for
    // byte.
    EXPECT_EQ(mail.parts[0].text, body);
    // Comparing with body alone would not show whether the page was escaped; this literal does.
    // The apostrophe stays as it is, while <, > and & become entities.
    EXPECT_NE(mail.parts[0].text.find("<H3>Couldn't connect to server &lt;members.example.net&gt; &amp; co</H3>"),
              std::string::npos);

    // The exact dialogue: the client's own name, the addresses between angle brackets right after
    // the colons, one connection, QUIT at the end.
    EXPECT_THAT(got.commands,
                ElementsAre(helo(), "MAIL FROM:<alerts@example.com>", "RCPT TO:<owner@example.com>", "DATA", "QUIT"));
}

TEST_F(SmtpMailTest, HeaderLinesAreTheOnesOfTheDialogue) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.listening()) << peer.errors();
    ASSERT_THAT(results(SendAlertMail(context, settings(peer, "owner@example.com"), "subject", "<HTML></HTML>\n")),
                ElementsAre(0));
    const test::SmtpTranscript got = peer.transcript();
    ASSERT_EQ(got.messages.size(), 1U);
    // Ours, in order, then the three the server adds and the test's sequence number.
    EXPECT_THAT(got.messages[0].headerNames(),
                ElementsAre("Date", "Message-ID", "X-Priority", "From", "Reply-To", "To", "MIME-Version",
                            "Content-type", "Subject", "X-Peer", "X-MailFrom", "X-RcptTo", "X-Test-Sequence"));
    // Index 2 is X-Priority, the third name in the list just checked.
    EXPECT_EQ(got.messages[0].headers[2].second, "0");
}

TEST_F(SmtpMailTest, BodyLinesAreSixtyBase64Characters) {
    struct Case {
        std::size_t bytes;
        std::vector<std::size_t> lengths;
    };
    // Base64 turns 3 bytes into 4 characters, so 45 bytes fill one line of 60. With 46, the byte
    // left over takes a padded group of 4. 200 bytes make four full lines (180 bytes), and the
    // remaining 20 need 7 groups, or 28 characters. An empty body gives no line.
    const std::vector<Case> cases = {{45, {60}}, {46, {60, 4}}, {0, {}}, {200, {60, 60, 60, 60, 28}}};
    // One peer serves the four sends, each of which ends before the next begins, so message i
    // belongs to case i.
    SmtpPeer peer;
    ASSERT_TRUE(peer.listening()) << peer.errors();
    for (const Case& c : cases) {
        ASSERT_THAT(results(SendAlertMail(context, settings(peer, "owner@example.com"),
                                          "size " + std::to_string(c.bytes), std::string(c.bytes, 'q'))),
                    ElementsAre(0));
    }
    const test::SmtpTranscript got = peer.transcript();
    // Must stop the test on a mismatch, because the loop indexes messages by case number.
    ASSERT_EQ(got.messages.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].bytes);
        const test::DeliveredMail& mail = got.messages[i];
        EXPECT_THAT(mail.defects, IsEmpty());
        ASSERT_EQ(mail.parts.size(), 1U);  // an empty body still has its part, and the closing boundary
        std::vector<std::size_t> lengths;
        for (const std::string& line : mail.parts[0].encodedLines) {
            lengths.push_back(line.size());
        }
        EXPECT_EQ(lengths, cases[i].lengths);
        EXPECT_EQ(mail.parts[0].text, std::string(cases[i].bytes, 'q'));
    }
    // Message 1 is the 46-byte case. Its last byte, 'q' (0x71), splits into 011100 and 010000,
    // which are "c" and "Q", followed by two padding signs.
    EXPECT_EQ(got.messages[1].parts[0].encodedLines.back(), "cQ==");
}

TEST_F(SmtpMailTest, RecipientListEntriesAreSentOverOneConnection) {
    struct Case {
        const char* toList;
        std::vector<std::string> delivered;  // X-RcptTo of each message
        std::vector<std::string> commands;
    };
    // The greeting and QUIT appear once however many recipients there are, while each address gets
    // a complete MAIL FROM, RCPT TO and DATA of its own.
    const std::vector<Case> cases = {
        {"a@example.com,b@example.com",
         {"a@example.com", "b@example.com"},
         {helo(), "MAIL FROM:<alerts@example.com>", "RCPT TO:<a@example.com>", "DATA", "MAIL FROM:<alerts@example.com>",
          "RCPT TO:<b@example.com>", "DATA", "QUIT"}},
        {",a@example.com",  // the empty first entry is skipped
         {"a@example.com"},
         {helo(), "MAIL FROM:<alerts@example.com>", "RCPT TO:<a@example.com>", "DATA", "QUIT"}},
        {",", {}, {helo(), "QUIT"}},  // connects, sends nothing, quits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toList);
        // A new peer for each case, so the transcript holds this case's dialogue alone.
        SmtpPeer peer;
        ASSERT_TRUE(peer.listening()) << peer.errors();
        const auto sent = SendAlertMail(context, settings(peer, c.toList), "list", "<HTML></HTML>\n");
        // Empty entries leave no result behind, so the results match the delivered messages in
        // number.
        EXPECT_EQ(sent.size(), c.delivered.size());
        const test::SmtpTranscript got = peer.transcript();
        std::vector<std::string> delivered;
        for (const auto& m : got.messages) {
            delivered.push_back(m.rcptTo);
        }
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(got.commands, c.commands);
    }
    EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(SmtpMailTest, RefusedRecipientFailsAtStepTwoAndTheNextOneIsStillServed) {
    SmtpPeer peer({"refused@example.com"});
    ASSERT_TRUE(peer.listening()) << peer.errors();
    // The refused address comes first on purpose of the check: the second can succeed only if the
    // client recovers on the same connection.
    const auto sent = SendAlertMail(context, settings(peer, "refused@example.com,ok@example.com"), "s", "<HTML>\n");
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].address, "refused@example.com");
    EXPECT_EQ(sent[0].result, CSmtpMail::kStepRcptTo);
    EXPECT_EQ(sent[1].address, "ok@example.com");
    EXPECT_EQ(sent[1].result, CSmtpMail::kSent);
    // Only the failed recipient is logged: the server's reply, a line break, then the command that
    // drew it.
    EXPECT_THAT(lines(), ElementsAre("Error : 550 5.1.1 <refused@example.com>: Recipient address rejected\n"
                                     "RCPT TO:<refused@example.com>"));
    const test::SmtpTranscript got = peer.transcript();
    ASSERT_EQ(got.messages.size(), 1U);
    EXPECT_EQ(got.messages[0].rcptTo, "ok@example.com");
    // The refused transaction is reset, so the next "mail from" is not a nested one.
    EXPECT_THAT(got.commands,
                ElementsAre(helo(), "MAIL FROM:<alerts@example.com>", "RCPT TO:<refused@example.com>", "RSET",
                            "MAIL FROM:<alerts@example.com>", "RCPT TO:<ok@example.com>", "DATA", "QUIT"));
}

TEST_F(SmtpMailTest, NoServerMeansEveryMessageFailsAtStepOne) {
    // Nothing listens on this port, so no reply ever arrives and the text after "Error : " is
    // empty. Both recipients still get a result and a log line of their own.
    MailSettings s{"127.0.0.1:" + std::to_string(test::closedPort()), "alerts@example.com", "Quibnet Alerts",
                   "a@example.com,b@example.com"};
    EXPECT_THAT(results(SendAlertMail(context, s, "s", "<HTML>\n")), ElementsAre(1, 1));
    EXPECT_THAT(lines(),
                ElementsAre("Error : \nMAIL FROM:<alerts@example.com>", "Error : \nMAIL FROM:<alerts@example.com>"));
}

TEST_F(SmtpMailTest, IncompleteSettingsSendNothingAndSayNothing) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.listening()) << peer.errors();
    for (const int missing : {0, 1, 2}) {
        // Blanks one setting per round: the server for 0, the sender address for 1, the recipient
        // list for 2.
        MailSettings s = settings(peer, "owner@example.com");
        (missing == 0 ? s.server : missing == 1 ? s.fromAddress : s.toList).clear();
        EXPECT_THAT(SendAlertMail(context, s, "s", "b"), IsEmpty());
    }
    EXPECT_THAT(lines(), IsEmpty());
    // With the sender or the list blank the peer could still be reached, so no commands means the
    // client stopped before any dialogue. That differs from the list ",", which is not blank and
    // still produces a greeting and QUIT.
    EXPECT_THAT(peer.transcript().commands, IsEmpty());
}

TEST_F(SmtpMailTest, LineBreaksInSettingsAddNoHeaderAndNoCommand) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.listening()) << peer.errors();
    MailSettings s = settings(peer, "");
    s.fromName = "Eve\r\nBcc: evil@example.com";
    // Only the comma separates recipients, so this is two entries. The CR LF inside the first is
    // dropped, which joins the text on both sides of it into one odd address.
    s.toList = "victim@example.com\r\nRCPT TO: evil@example.com,ok@example.com";
    const auto sent = SendAlertMail(context, s, "Subject\r\nBcc: evil@example.com", "<HTML>\n");
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].result, CSmtpMail::kStepRcptTo);  // one malformed address, refused by the server

    const test::SmtpTranscript got = peer.transcript();
    // Every command is one of ours; the would-be command stays inside the address it came with.
    ASSERT_EQ(got.commands.size(), 8U);
    EXPECT_EQ(got.commands[2], "RCPT TO:<victim@example.comRCPT TO: evil@example.com>");
    for (const std::string& command : got.commands) {
        // rfind with position 0 matches only at the start of the command, so the same text inside
        // an address does not count.
        EXPECT_EQ(command.rfind("RCPT TO: evil", 0), std::string::npos) << command;
    }
    EXPECT_EQ(sent[1].result, CSmtpMail::kSent);
    ASSERT_EQ(got.messages.size(), 1U);
    const test::DeliveredMail& mail = got.messages[0];
    EXPECT_EQ(mail.rcptTo, "ok@example.com");
    EXPECT_EQ(mail.from.name, "EveBcc: evil@example.com");
    EXPECT_EQ(mail.subject, "SubjectBcc: evil@example.com");
    // The same names as for an ordinary message, with no Bcc among them.
    EXPECT_THAT(mail.headerNames(),
                ElementsAre("Date", "Message-ID", "X-Priority", "From", "Reply-To", "To", "MIME-Version",
                            "Content-type", "Subject", "X-Peer", "X-MailFrom", "X-RcptTo", "X-Test-Sequence"));
}

TEST_F(SmtpMailTest, BoundariesOfTwoConnectionsInOneSecondDiffer) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.listening()) << peer.errors();
    ASSERT_THAT(results(SendAlertMail(context, settings(peer, "a@example.com"), "1", "x")), ElementsAre(0));
    // The clock must move without reaching the next second; otherwise the seconds at the end of
    // the boundary would differ by themselves and prove nothing.
    clock.advance(16);  // one tick of the system's millisecond counter, same second
    ASSERT_THAT(results(SendAlertMail(context, settings(peer, "a@example.com"), "2", "x")), ElementsAre(0));
    const test::SmtpTranscript got = peer.transcript();
    ASSERT_EQ(got.messages.size(), 2U);
    // Read after the advance yet valid for both messages, since both were sent within this second.
    const std::string seconds = "_" + std::to_string(clock.nowSeconds());
    EXPECT_NE(got.messages[0].boundary, got.messages[1].boundary);
    for (const auto& m : got.messages) {
        EXPECT_EQ(m.boundary.substr(m.boundary.size() - seconds.size()), seconds);
    }
}

// A server of the test that sends its greeting in two pieces and each reply of several lines at
// once: every reply is read whole, so no answer is taken for the next command's.
TEST_F(SmtpMailTest, RepliesOfSeveralLinesAreReadWhole) {
    using test::LoopbackServer;
    // Declared outside the block so that it outlives the server thread that fills it. It is read
    // only after the server's destructor has joined that thread, so no lock is needed.
    std::vector<std::string> heard;
    {
        LoopbackServer server([&](int fd) {
            // A dash after the code announces another line, so the client must hold its greeting
            // until "220 " with a space arrives. The pause makes it likely that the two pieces
            // reach it in separate reads.
            LoopbackServer::sendText(fd, "220-mail.example.net first line of the greeting\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            LoopbackServer::sendText(fd, "220 ready\r\n");
            heard.push_back(LoopbackServer::readLine(fd));  // helo
            LoopbackServer::sendText(fd, "250-mail.example.net\r\n250 hello\r\n");
            heard.push_back(LoopbackServer::readLine(fd));  // mail from
            LoopbackServer::sendText(fd, "250 ok\r\n");
            heard.push_back(LoopbackServer::readLine(fd));  // rcpt to
            // If an earlier second line had been left unread, the replies would be off by one and
            // this 550 would not be matched with RCPT TO.
            LoopbackServer::sendText(fd, "550-no such user\r\n550 really\r\n");
            heard.push_back(LoopbackServer::readLine(fd));  // RSET
            LoopbackServer::sendText(fd, "250 reset\r\n");
            heard.push_back(LoopbackServer::readLine(fd));  // QUIT
            LoopbackServer::sendText(fd, "221 bye\r\n");
        });
        MailSettings s{"127.0.0.1:" + std::to_string(server.port()), "alerts@example.com", "", "nobody@example.com"};
        EXPECT_THAT(results(SendAlertMail(context, s, "s", "x")), ElementsAre(CSmtpMail::kStepRcptTo));
    }
    EXPECT_THAT(heard,
                ElementsAre(helo(), "MAIL FROM:<alerts@example.com>", "RCPT TO:<nobody@example.com>", "RSET", "QUIT"));
    // Both lines of the reply are reported, joined without the line break that stood between them.
    EXPECT_THAT(lines(), ElementsAre("Error : 550-no such user550 really\nRCPT TO:<nobody@example.com>"));
}

// A server that refuses EHLO when STARTTLS is asked for: nothing more goes out, in clear or not.
TEST_F(SmtpMailTest, RefusedEhloEndsAConnectionThatWasToBeEncrypted) {
    using test::LoopbackServer;
    std::vector<std::string> heard;
    {
        LoopbackServer server([&](int fd) {
            LoopbackServer::sendText(fd, "220 ready\r\n");
            heard.push_back(LoopbackServer::readLine(fd));
            LoopbackServer::sendText(fd, "502 5.5.1 EHLO not implemented\r\n");
            // Records anything sent after the refusal. The loop ends when readLine returns an
            // empty line, as it does once the client closes.
            for (std::string line = LoopbackServer::readLine(fd); !line.empty(); line = LoopbackServer::readLine(fd)) {
                heard.push_back(line);
            }
        });
        MailSettings s{"127.0.0.1:" + std::to_string(server.port()), "alerts@example.com", "", "nobody@example.com"};
        // Asking for STARTTLS makes the client greet with EHLO, where the unencrypted tests above
        // expect helo().
        s.security = kMailSecurityStartTls;
        EXPECT_THAT(results(SendAlertMail(context, s, "s", "x")), ElementsAre(CSmtpMail::kStepMailFrom));
    }
    // Not even a QUIT follows the refused greeting.
    EXPECT_THAT(heard, ElementsAre(test::ehlo()));
    // The EHLO reply is logged next to MAIL FROM, the step the result names, although that command
    // never went out.
    EXPECT_THAT(lines(), ElementsAre("Error : 502 5.5.1 EHLO not implemented\nMAIL FROM:<alerts@example.com>"));
}

}  // namespace
}  // namespace quibnet
