// The IP mail through Debian's Postfix on 127.0.0.1, run by the test as a non-daemon master with
// a configuration of its own (its own folder, a free port, the system's files untouched), with
// strict_rfc821_envelopes = yes, which refuses "mail from: addr" with 501 5.1.7. Postfix relays
// what it accepts to aiosmtpd, where Python's email package reads it.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SmtpPeer.h"
#include "common/Process.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeMonitorMessages.h"
#include "fakes/SyncMainThread.h"
#include "notify/IpMail.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kMaster = "/usr/lib/postfix/sbin/master";
constexpr auto kStartLimit = 15s;
constexpr auto kRelayLimit = 30s;

// A Postfix instance: main.cf and master.cf in a folder of the test, its queue beside them.
class PostfixPeer {
public:
    // Writes the configuration, lays out the queue, starts the master and waits for it to report
    // itself started. A failed setup command or a timeout leaves listening_ false, which the test
    // checks before it sends anything.
    PostfixPeer(std::uint16_t relayPort) : port_(test::closedPort()) {
        // Postfix's own processes run as the postfix user: the folder must be open to it.
        ::chmod(dir_.path().c_str(), 0755);
        const fs::path conf = dir_ / "conf";
        const fs::path queue = dir_ / "queue";
        fs::create_directories(conf);
        // An empty mydestination means no domain is local, so mail goes to relayhost; the brackets
        // there suppress the MX lookup. mynetworks covers the test's client, which
        // permit_mynetworks then lets through. The log goes to standard output, which the process
        // options below direct into postfix.log.
        test::writeFile(conf / "main.cf",
                        "compatibility_level = 3.6\n"
                        "queue_directory = " +
                            queue.string() +
                            "\n"
                            "data_directory = " +
                            (dir_ / "data").string() +
                            "\n"
                            "daemon_directory = /usr/lib/postfix/sbin\n"
                            "command_directory = /usr/sbin\n"
                            "mail_owner = postfix\n"
                            "setgid_group = postdrop\n"
                            "inet_interfaces = 127.0.0.1\n"
                            "inet_protocols = ipv4\n"
                            "myhostname = mx.postfix.test\n"
                            "mydestination =\n"
                            "mynetworks = 127.0.0.0/8\n"
                            "relayhost = [127.0.0.1]:" +
                            std::to_string(relayPort) +
                            "\n"
                            "smtpd_recipient_restrictions = permit_mynetworks, reject\n"
                            "strict_rfc821_envelopes = yes\n"
                            "maillog_file = /dev/stdout\n"
                            "alias_maps =\n"
                            "alias_database =\n"
                            "smtputf8_enable = no\n");
        // A bare port number as the service name makes smtpd listen there, on the one address
        // inet_interfaces allows. The fifth column is "n" throughout, so no daemon is chrooted
        // into the queue and no system files need copying there. The postlog service is what
        // carries out maillog_file.
        test::writeFile(conf / "master.cf", std::to_string(port_) +
                                                " inet n - n - - smtpd\n"
                                                "cleanup unix n - n - 0 cleanup\n"
                                                "qmgr unix n - n 300 1 qmgr\n"
                                                "rewrite unix - - n - - trivial-rewrite\n"
                                                "bounce unix - - n - 0 bounce\n"
                                                "defer unix - - n - 0 bounce\n"
                                                "trace unix - - n - 0 bounce\n"
                                                "verify unix - - n - 1 verify\n"
                                                "proxymap unix - - n - - proxymap\n"
                                                "smtp unix - - n - - smtp\n"
                                                "relay unix - - n - - smtp\n"
                                                "error unix - - n - - error\n"
                                                "retry unix - - n - - error\n"
                                                "discard unix - - n - - discard\n"
                                                "anvil unix - - n - 1 anvil\n"
                                                "scache unix - - n - 1 scache\n"
                                                "postlog unix-dgram n - n - 1 postlogd\n");
        // The queue as Postfix lays it out: its own folders, public ones open to postdrop.
        for (const char* d : {"active", "bounce", "corrupt", "defer", "deferred", "flush", "hold", "incoming",
                              "private", "saved", "trace", "public", "maildrop", "pid"}) {
            fs::create_directories(queue / d);
        }
        fs::create_directories(dir_ / "data");
        const std::string q = "'" + queue.string() + "'";
        // The recursive chown must come first, since it would undo the narrower ownership set
        // after it: root for the queue folder and pid, group postdrop for public and maildrop.
        // Quotes keep each path one word for the shell, and && stops at the first failure.
        const std::string setUp = "chown -R postfix:postfix " + q + " '" + (dir_ / "data").string() +
                                  "' && chown root " + q + " " + q + "/pid && chgrp postdrop " + q + "/public " + q +
                                  "/maildrop && chmod 710 " + q + "/public && chmod 1730 " + q + "/maildrop";
        if (std::system(setUp.c_str()) != 0) {
            return;
        }
        test::Process::Options options;
        // With -d the master keeps its standard streams instead of sending them to /dev/null, so
        // what it logs to /dev/stdout reaches outFile.
        options.argv = {kMaster, "-c", conf.string(), "-d"};
        options.outFile = dir_ / "postfix.log";
        options.errFile = dir_ / "master.err";
        process_ = std::make_unique<test::Process>(std::move(options));
        // The log is the readiness signal: waiting ends when the master's start message appears,
        // or after kStartLimit with false.
        listening_ = test::waitUntil(
            [this] { return test::readFile(dir_ / "postfix.log").find("daemon started") != std::string::npos; },
            kStartLimit);
    }
    ~PostfixPeer() {
        // process_ is null when the setup command failed. This body runs before any member is
        // destroyed, so the master gets up to ten seconds to stop while its folder still exists.
        if (process_) {
            process_->signal(SIGTERM);  // the master ends its children
            (void)process_->wait(10s);
        }
    }
    bool listening() const { return listening_; }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string log() const { return test::readFile(dir_ / "postfix.log") + test::readFile(dir_ / "master.err"); }

private:
    // First member, so it is ready before the constructor body writes into it and is destroyed
    // after process_.
    test::TempDir dir_;
    std::uint16_t port_;
    std::unique_ptr<test::Process> process_;
    bool listening_ = false;
};

TEST(PostfixTest, StrictPostfixAcceptsTheIpMail) {
    // Handing the queue to the postfix user needs root as well, so without it the test is skipped,
    // not failed.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Postfix's master runs as root";
    }
    // Created first because Postfix needs its port in relayhost. It is also destroyed last, so
    // Postfix stops before its relay target goes away.
    test::SmtpPeer sink;
    ASSERT_TRUE(sink.listening()) << sink.errors();
    PostfixPeer postfix(sink.port());
    ASSERT_TRUE(postfix.listening()) << postfix.log();

    test::FakeClock clock;
    clock.setLocal(2024, 3, 5, 14, 7, 9);
    test::FakeMonitorMessages messages{clock};
    test::SyncMainThread engine;
    // The accented sender name and the French texts check that non-ASCII content survives two
    // servers; the name is compared again below after Python has decoded it.
    IpMailThread(std::make_unique<CIpMailJob>(CIpMailJob{
                     MailSettings{postfix.server(), "alerts@example.com", "Quibnet à la maison", "owner@example.com"},
                     "198.51.100.4",
                     "192.0.2.7",
                     kLanguageFrench,
                     {}}),
                 IpMailDeps{messages, clock, engine, {}}, {});
    std::vector<std::string> lines;
    for (const auto& m : messages.messages()) {
        lines.push_back(m.text);
    }
    // Success here means only that Postfix accepted the message; relaying to the sink happens
    // afterwards, which is why the test then polls.
    EXPECT_THAT(lines, ElementsAre("Tentative d'envoi de l'IP Mail", "L'IP Mail a été envoyé avec succès"))
        << postfix.log();

    // Postfix took it (its log says so) and passed it on unchanged.
    test::SmtpTranscript got;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Each poll takes a fresh transcript, and got keeps the one in which the message first
            // appeared.
            got = sink.transcript();
            return !got.messages.empty();
        },
        kRelayLimit))
        << postfix.log();
    // This is the wording Postfix logs with the 501 5.1.7 refusal that strict_rfc821_envelopes
    // causes for an address without angle brackets.
    EXPECT_THAT(postfix.log(), ::testing::Not(HasSubstr("Bad sender address syntax")));
    const test::DeliveredMail& mail = got.messages[0];
    EXPECT_THAT(mail.defects, IsEmpty());
    EXPECT_EQ(mail.subject, "Changement d'adresse IP (192.0.2.7)");
    EXPECT_EQ(mail.from.name, "Quibnet à la maison");
    // The envelope sender as the sink received it, separate from the From header checked above.
    EXPECT_EQ(mail.mailFrom, "alerts@example.com");
    EXPECT_EQ(mail.rcptTo, "owner@example.com");
    // The client's own Date and Message-ID, not ones Postfix had to add.
    std::string messageId, date;
    // Either string stays empty if its header is missing, and the matching expectation below then
    // fails.
    for (const auto& [name, value] : mail.headers) {
        if (name == "Message-ID") {
            messageId = value;
        } else if (name == "Date") {
            date = value;
        }
    }
    // An ID added by Postfix would end in its myhostname, mx.postfix.test, instead of the client's
    // name.
    EXPECT_THAT(messageId, EndsWith("@" + test::clientName() + ">"));
    // The date comes from the fake clock, whereas a header added by Postfix would carry the real
    // day. Only the middle is matched, which leaves out the weekday and the zone.
    EXPECT_THAT(date, HasSubstr("05 Mar 2024 14:07:09"));
}

}  // namespace
}  // namespace quibnet
