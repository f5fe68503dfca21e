// The IP mail end to end against aiosmtpd on 127.0.0.1: the worker's event lines and the message
// the recipients get.
#include "notify/IpMail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "SmtpPeer.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeMonitorMessages.h"
#include "fakes/SyncMainThread.h"

namespace quibnet {
namespace {

using test::SmtpPeer;
using ::testing::ElementsAre;

// The fixture pins local time to 5 March 2024, 14:07:09, so the date inside the mail can be
// compared literally. Tests either start a worker through IpMailSender or call IpMailThread
// directly, which runs the whole job on the test's own thread.
class IpMailSmtpTest : public ::testing::Test {
protected:
    IpMailSmtpTest() { clock.setLocal(2024, 3, 5, 14, 7, 9); }

    // Declared before messages, which is constructed from it; members are initialised in
    // declaration order.
    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    test::SyncMainThread engine;

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& m : messages.messages()) {
            out.push_back(m.text);
        }
        return out;
    }
};

TEST_F(IpMailSmtpTest, TwoRecipientsTheSecondRefused) {
    SmtpPeer peer({"b@example.com"});
    ASSERT_TRUE(peer.listening()) << peer.errors();
    // Atomic because the callback may run on the sender's worker thread while the test thread owns
    // the variable.
    std::atomic<int> waits{0};
    {
        IpMailSender sender(IpMailDeps{messages, clock, engine, {}});
        ASSERT_TRUE(sender.SendIpMail(
            MailSettings{peer.server(), "alerts@example.com", "Quibnet Alerts", "a@example.com,b@example.com"},
            "198.51.100.4", "192.0.2.7", kLanguageEnglish, [&](std::stop_token) { ++waits; }));
        // Four is the full count expected below: the attempt, one success, one error and one
        // failure. Leaving the scope earlier could end the sender before the second recipient is
        // handled.
        ASSERT_TRUE(messages.waitFor("logLine", 4));
    }  // joins the worker
    // Two recipients but one call: the wait belongs to the mail as a whole, not to each address.
    EXPECT_EQ(waits.load(), 1);
    // Outcomes follow the order of the recipient list, so a's success is logged before b's
    // refusal. The refusal quotes the server's reply, then the command it answered.
    EXPECT_THAT(lines(), ElementsAre("Attempting to send the IP Mail", "The IP Mail has been sent successfully",
                                     "Error : 550 5.1.1 <b@example.com>: Recipient address rejected\n"
                                     "RCPT TO:<b@example.com>",
                                     "Failed to send the IP Mail"));

    const test::SmtpTranscript got = peer.transcript();
    ASSERT_EQ(got.messages.size(), 1U);
    const test::DeliveredMail& mail = got.messages[0];
    EXPECT_EQ(mail.subject, "IP address changed (192.0.2.7)");
    EXPECT_EQ(mail.from.name, "Quibnet Alerts");
    EXPECT_EQ(mail.from.address, "alerts@example.com");
    EXPECT_EQ(mail.replyTo.name, "Quibnet Alerts");
    EXPECT_EQ(mail.replyTo.address, "alerts@example.com");
    // The list holds bare addresses, so the address doubles as the display name.
    EXPECT_EQ(mail.to.name, "a@example.com");
    EXPECT_EQ(mail.to.address, "a@example.com");
    EXPECT_EQ(mail.rcptTo, "a@example.com");
    ASSERT_EQ(mail.parts.size(), 1U);
    EXPECT_EQ(mail.parts[0].charset, "utf-8");
    const std::string& html = mail.parts[0].text;
    EXPECT_EQ(html, IpMailBody("198.51.100.4", "192.0.2.7", kLanguageEnglish, clock.localNow()));
    // The comparison above uses IpMailBody itself and would pass with any markup; these literal
    // fragments pin the layout. The time keeps its "Le dd/mm/yyyy @" form in the English mail too.
    EXPECT_NE(html.find("<H1>IP address changed</H1>\n<H3>192.0.2.7</H3>\n"), std::string::npos);
    EXPECT_NE(html.find("<TABLE BORDER=\"1\">\n"
                        "<TR><TH>New IP address</TH><TD>192.0.2.7</TD></TR>\n"
                        "<TR><TH>Previous IP address</TH><TD>198.51.100.4</TD></TR>\n"
                        "<TR><TH>IP address change time</TH><TD>Le 05/03/2024 @ 14:07:09</TD></TR>\n"
                        "</TABLE>\n"),
              std::string::npos);
}

TEST_F(IpMailSmtpTest, OnlyCommasOpensAndClosesTheConnectionAndSaysNoMore) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.listening()) << peer.errors();
    // Runs synchronously, so the log is complete on return and no waitFor is needed. The list ",,"
    // splits into empty entries alone, and language 0 selects the French texts.
    IpMailThread(std::make_unique<CIpMailJob>(CIpMailJob{
                     MailSettings{peer.server(), "alerts@example.com", "", ",,"}, "<NULL>", "192.0.2.7", 0, {}}),
                 IpMailDeps{messages, clock, engine, {}}, {});
    // With no recipient there is no result to report, so neither a success nor a failure line
    // follows the attempt.
    EXPECT_THAT(lines(), ElementsAre("Tentative d'envoi de l'IP Mail"));
    EXPECT_THAT(peer.transcript().commands, ElementsAre(test::helo(), "QUIT"));
}

TEST_F(IpMailSmtpTest, FirstChangeEverShowsTheNoRecordMarkerAsText) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.listening()) << peer.errors();
    IpMailThread(std::make_unique<CIpMailJob>(CIpMailJob{
                     MailSettings{peer.server(), "alerts@example.com", "Q", "a@example.com"}, "<NULL>", "", 1, {}}),
                 IpMailDeps{messages, clock, engine, {}}, {});
    EXPECT_THAT(lines(), ElementsAre("Attempting to send the IP Mail", "The IP Mail has been sent successfully"));
    const test::SmtpTranscript got = peer.transcript();
    ASSERT_EQ(got.messages.size(), 1U);
    EXPECT_EQ(got.messages[0].subject, "IP address changed ()");  // forced before any address was found
    const std::string& html = got.messages[0].parts.at(0).text;
    // The marker's angle brackets must arrive escaped, or a mail reader would take <NULL> for a
    // tag and show an empty cell.
    EXPECT_NE(html.find("<TR><TH>Previous IP address</TH><TD>&lt;NULL&gt;</TD></TR>"), std::string::npos);
    EXPECT_NE(html.find("<TR><TH>New IP address</TH><TD></TD></TR>"), std::string::npos);
}

}  // namespace
}  // namespace quibnet
