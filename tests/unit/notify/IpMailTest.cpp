/*
 * Checks the mail that reports a changed IP address: its subject and HTML body as exact strings,
 * and two situations in which nothing is sent. The text tests call the formatting functions
 * directly, with language 1 for English and 0 for French. The sending tests build a Fixture of
 * fakes, whose message log shows how far a job got, and hand its dependencies either to a sender
 * or straight to the worker function.
 */
#include "notify/IpMail.h"

#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "fakes/FakeClock.h"
#include "fakes/FakeMonitorMessages.h"
#include "fakes/SyncMainThread.h"

namespace quibnet {
namespace {

// Four of the fields are single digits and day and month differ, so the expected 05/03/2024 @
// 14:07:09 shows both the day-first order and the zero padding.
CalendarTime changeTime() {
    CalendarTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.hour = 14;
    t.minute = 7;
    t.second = 9;
    return t;
}

// The heading goes in twice, as title and as H1. Nothing is escaped or terminated here, so callers
// pass cells that are already escaped and end each row with a newline.
std::string page(const std::string& heading, const std::string& summary, const std::string& rows) {
    return "<HTML>\n<HEAD>\n<TITLE>" + heading +
           "</TITLE>\n"
           "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\n"
           "<STYLE TYPE=\"TEXT/CSS\"><!--\na:hover {color: #FF0000}\n-->\n</STYLE>\n</HEAD>\n"
           "<BODY BGCOLOR=\"#000000\" TEXT=\"#FFFFFF\">\n<FONT FACE=\"Tahoma\">\n<CENTER>\n<H1>" +
           heading + "</H1>\n<H3>" + summary + "</H3>\n<HR WIDTH=\"75%\">\n<TABLE BORDER=\"1\">\n" + rows +
           "</TABLE>\n</CENTER>\n</FONT>\n</BODY>\n</HTML>\n";
}

TEST(IpMail, SubjectIsTheHeadingWithTheNewAddress) {
    EXPECT_EQ(IpMailSubject("192.0.2.7", 1), "IP address changed (192.0.2.7)");
    EXPECT_EQ(IpMailSubject("192.0.2.7", 0), "Changement d'adresse IP (192.0.2.7)");
    EXPECT_EQ(IpMailSubject("", 1), "IP address changed ()");  // forced before any address was found
}

TEST(IpMail, BodyIsTheTablePageWithThreeRows) {
    EXPECT_EQ(IpMailBody("198.51.100.4", "192.0.2.7", 1, changeTime()),
              page("IP address changed", "192.0.2.7",
                   "<TR><TH>New IP address</TH><TD>192.0.2.7</TD></TR>\n"
                   "<TR><TH>Previous IP address</TH><TD>198.51.100.4</TD></TR>\n"
                   "<TR><TH>IP address change time</TH><TD>Le 05/03/2024 @ 14:07:09</TD></TR>\n"));
    // The first change ever: the old address is the no-record marker, shown as text.
    EXPECT_EQ(IpMailBody("<NULL>", "192.0.2.7", 0, changeTime()),
              page("Changement d'adresse IP", "192.0.2.7",
                   "<TR><TH>Nouvelle adresse IP</TH><TD>192.0.2.7</TD></TR>\n"
                   "<TR><TH>Ancienne adresse IP</TH><TD>&lt;NULL&gt;</TD></TR>\n"
                   "<TR><TH>Heure du changement d'adresse IP</TH><TD>Le 05/03/2024 @ 14:07:09</TD></TR>\n"));
    // A forced mail before any address was found.
    const std::string empty = IpMailBody("198.51.100.4", "", 1, changeTime());
    EXPECT_NE(empty.find("<H3></H3>\n"), std::string::npos);
    EXPECT_NE(empty.find("<TR><TH>New IP address</TH><TD></TD></TR>\n"), std::string::npos);
}

struct Fixture {
    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    test::SyncMainThread engine;
    // Initialized from the three fakes above, so it must stay declared after them.
    IpMailDeps deps{messages, clock, engine, {}};

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& m : messages.messages()) {
            out.push_back(m.text);
        }
        return out;
    }
};

TEST(IpMail, SendIpMailNeedsServerSenderAndRecipients) {
    Fixture f;
    IpMailSender sender(f.deps);
    const MailSettings full{"127.0.0.1:1", "me@example.net", "Me", "you@example.net"};
    // Each pass blanks one field of a complete setup: 0 the server, 1 the sender address, 2 the
    // recipients. The wait counter staying at 0 shows that the job is refused without ever waiting
    // for the link.
    for (const int missing : {0, 1, 2}) {
        MailSettings s = full;
        (missing == 0 ? s.server : missing == 1 ? s.fromAddress : s.toList).clear();
        int waits = 0;
        EXPECT_FALSE(sender.SendIpMail(s, "<NULL>", "192.0.2.7", 1, [&](std::stop_token) { ++waits; }));
        EXPECT_EQ(waits, 0);
    }
    EXPECT_EQ(sender.running(), 0U);
    EXPECT_TRUE(f.messages.messages().empty());
}

TEST(IpMail, StoppedWhileWaitingForTheLinkSendsNothing) {
    Fixture f;
    std::stop_source stop;
    auto job = std::make_unique<CIpMailJob>();
    job->mail = MailSettings{"127.0.0.1:1", "me@example.net", "Me", "you@example.net"};
    job->newAddress = "192.0.2.7";
    job->oldAddress = "<NULL>";
    job->language = 1;
    bool sawStopToken = false;
    job->waitForLink = [&](std::stop_token token) {
        // A default-constructed token would give false here, so true shows that the worker hands
        // on a token tied to a stop source.
        sawStopToken = token.stop_possible();
        stop.request_stop();  // the program ends while the link is down
    };
    IpMailThread(std::move(job), f.deps, stop.get_token());
    EXPECT_TRUE(sawStopToken);
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"Attempting to send the IP Mail"}));
}

}  // namespace
}  // namespace quibnet
