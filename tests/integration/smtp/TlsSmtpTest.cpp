// The mail client's TLS and log-in against aiosmtpd on 127.0.0.1 (tls_smtp_peer.py), with the
// certificates of a CA the test makes and trusts through SSL_CERT_FILE: STARTTLS with AUTH, TLS
// from the first byte, a refusal after the data, a wrong password, refused certificates, and a
// password that is never sent in clear.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SmtpPeer.h"
#include "TestCa.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeMonitorMessages.h"
#include "notify/NotificationPage.h"
#include "notify/SmtpMail.h"

namespace quibnet {
namespace {

using test::SmtpPeer;
using test::TlsSmtpOptions;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kUser = "joe";
// Distinctive enough not to turn up by chance in a reply or a log line, since
// expectPasswordNowhere looks for it as a substring.
constexpr const char* kPassword = "Mail-Canary-71d0c2e9";

// Fixture shared by the tests: options() configures the server, settings() the client, send()
// delivers through context, and lines() reads back what the client reported to messages.
class TlsSmtpTest : public ::testing::Test {
protected:
    // The CA is already built when SetUp runs, as a member of the fixture. A fatal failure here
    // keeps the test body from running without certificates and shows openssl's output instead.
    void SetUp() override { ASSERT_TRUE(ca.made()) << ca.errors(); }

    TlsSmtpOptions options(test::TlsMode mode, const test::TestCa::Pair& pair) const {
        TlsSmtpOptions o;
        o.mode = mode;
        o.certificate = pair.certificate;
        o.key = pair.key;
        o.user = kUser;
        o.password = kPassword;
        return o;
    }
    // The security is chosen apart from the server's mode, so a test can ask for something the
    // server does not offer. The user is filled in each time; a test without a log-in has to clear
    // it.
    MailSettings settings(const SmtpPeer& peer, int security, const std::string& password = kPassword) const {
        MailSettings s{peer.server(), "alerts@example.com", "Quibnet Alerts", "owner@example.com"};
        s.security = security;
        s.user = kUser;
        s.password = password;
        return s;
    }
    // One result per recipient, in the order SendAlertMail gives them. The settings name a single
    // recipient, so the tests expect exactly one element: kSent, or the step at which the mail
    // failed. The page is built from the same subject, which lets a test rebuild the expected
    // body.
    std::vector<int> send(const MailSettings& s, const std::string& subject = "s") {
        std::vector<int> out;
        for (const RecipientResult& r : SendAlertMail(context, s, subject, FailurePage(subject, "detail"))) {
            out.push_back(r.result);
        }
        return out;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& m : messages.messages()) {
            out.push_back(m.text);
        }
        return out;
    }
    // The password in no line of ours, nor in any command line the server saw in clear text
    // (AUTH PLAIN carries it in base64, over TLS).
    void expectPasswordNowhere(const SmtpPeer& peer) const {
        for (const std::string& line : lines()) {
            EXPECT_THAT(line, ::testing::Not(HasSubstr(kPassword)));
        }
        // The range names a data member of the returned transcript, which keeps the whole
        // temporary alive for the length of the loop.
        for (const std::string& command : peer.transcript().commands) {
            EXPECT_THAT(command, ::testing::Not(HasSubstr(kPassword)));
        }
    }

    test::TestCa ca;
    // Must stay after ca: it needs the path of the CA file, and, being destroyed first, it
    // restores the environment variable before the temporary directory goes.
    test::TrustStoreOverride trust{ca.ca()};
    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    MailContext context{messages, clock, {}, {}, kLanguageEnglish};
};

TEST_F(TlsSmtpTest, StartTlsAndAuthPlainDeliverTheFrenchAlert) {
    SmtpPeer peer(options(test::TlsMode::StartTls, ca.loopback()));
    ASSERT_TRUE(peer.listening()) << peer.errors();
    const std::string subject = tr(str::kFtpUpdateFailed, kLanguageFrench);
    // Guards the test's premise: the subject has to hold a non-ASCII letter (à), or the
    // encoded-word and UTF-8 checks below would prove little.
    ASSERT_EQ(subject, "Echec de la mise à jour FTP");
    EXPECT_THAT(send(settings(peer, kMailSecurityStartTls), subject), ElementsAre(CSmtpMail::kSent)) << peer.errors();
    // A successful delivery reports nothing to the monitor.
    EXPECT_THAT(lines(), IsEmpty());

    const test::SmtpTranscript got = peer.transcript();
    ASSERT_EQ(got.messages.size(), 1U) << peer.errors();
    const test::DeliveredMail& mail = got.messages[0];
    EXPECT_THAT(mail.defects, IsEmpty());
    EXPECT_EQ(mail.subject, subject);  // decoded from its encoded-word by Python's email package
    EXPECT_EQ(mail.from.name, "Quibnet Alerts");
    EXPECT_EQ(mail.mailFrom, "alerts@example.com");
    EXPECT_EQ(mail.rcptTo, "owner@example.com");
    ASSERT_EQ(mail.parts.size(), 1U);
    EXPECT_EQ(mail.parts[0].charset, "utf-8");
    // The same call that send() made, so the body must come through transfer encoding and decoding
    // unchanged.
    EXPECT_EQ(mail.parts[0].text, FailurePage(subject, "detail"));
    EXPECT_THAT(mail.headerNames(), ::testing::IsSupersetOf({"Date", "Message-ID"}));

    // EHLO names the client, twice (TLS starts a new conversation), then the log-in over TLS.
    ASSERT_EQ(got.commands.size(), 8U) << peer.errors();
    EXPECT_EQ(got.commands[0], test::ehlo());
    EXPECT_EQ(got.commands[1], "STARTTLS");
    EXPECT_EQ(got.commands[2], test::ehlo());
    EXPECT_THAT(got.commands[3], StartsWith("AUTH PLAIN "));  // aiosmtpd logs its data masked
    EXPECT_THAT(std::vector<std::string>(got.commands.begin() + 4, got.commands.end()),
                ElementsAre("MAIL FROM:<alerts@example.com>", "RCPT TO:<owner@example.com>", "DATA", "QUIT"));
    expectPasswordNowhere(peer);
}

TEST_F(TlsSmtpTest, AuthLoginWhenTheServerOffersNoPlain) {
    TlsSmtpOptions o = options(test::TlsMode::StartTls, ca.loopback());
    // With PLAIN withheld the client has to fall back to LOGIN.
    o.excludeAuth = {"PLAIN"};
    SmtpPeer peer(o);
    ASSERT_TRUE(peer.listening()) << peer.errors();
    EXPECT_THAT(send(settings(peer, kMailSecurityStartTls)), ElementsAre(CSmtpMail::kSent)) << peer.errors();
    const test::SmtpTranscript got = peer.transcript();
    EXPECT_EQ(got.messages.size(), 1U);
    // Contains compares whole strings, so this also shows that the command carries no user name or
    // other argument on its line.
    EXPECT_THAT(got.commands, ::testing::Contains("AUTH LOGIN"));
    expectPasswordNowhere(peer);
}

TEST_F(TlsSmtpTest, TlsFromTheFirstByte) {
    SmtpPeer peer(options(test::TlsMode::Tls, ca.loopback()));
    ASSERT_TRUE(peer.listening()) << peer.errors();
    EXPECT_THAT(send(settings(peer, kMailSecurityTls)), ElementsAre(CSmtpMail::kSent)) << peer.errors();
    const test::SmtpTranscript got = peer.transcript();
    EXPECT_EQ(got.messages.size(), 1U);
    ASSERT_FALSE(got.commands.empty());
    // The connection is encrypted before the first command, so one EHLO is enough and the log-in
    // follows it directly, without the STARTTLS and second EHLO of the other mode.
    EXPECT_EQ(got.commands[0], test::ehlo());
    EXPECT_THAT(got.commands[1], StartsWith("AUTH PLAIN "));
    expectPasswordNowhere(peer);
}

TEST_F(TlsSmtpTest, RefusalAfterTheDataIsAFailureWithTheServersText) {
    TlsSmtpOptions o = options(test::TlsMode::StartTls, ca.loopback());
    o.refuseData = true;
    SmtpPeer peer(o);
    ASSERT_TRUE(peer.listening()) << peer.errors();
    // The sender and recipient were accepted; the result names the end of the data as the failing
    // step, not an earlier one.
    EXPECT_THAT(send(settings(peer, kMailSecurityStartTls)), ElementsAre(CSmtpMail::kStepEndOfData));
    // The line is the server's reply followed, after the line break, by what the client had sent
    // last: here the lone dot that ends the data.
    EXPECT_THAT(lines(), ElementsAre("Error : 554 5.7.1 Message refused by the content filter\n."));
    EXPECT_THAT(peer.transcript().messages, IsEmpty());
}

TEST_F(TlsSmtpTest, WrongPasswordFailsWithTheServersRefusal) {
    SmtpPeer peer(options(test::TlsMode::StartTls, ca.loopback()));
    ASSERT_TRUE(peer.listening()) << peer.errors();
    // A failed log-in has no step of its own in the result: it counts as a failure at MAIL FROM,
    // the step it prevented.
    EXPECT_THAT(send(settings(peer, kMailSecurityStartTls, "not-the-password")), ElementsAre(CSmtpMail::kStepMailFrom));
    const std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 2U);
    EXPECT_THAT(got[0], StartsWith("The mail server refuses the log-in: 535 "));
    EXPECT_THAT(got[1], StartsWith("Error : "));
    EXPECT_THAT(got[1], HasSubstr("MAIL FROM:<alerts@example.com>"));
    EXPECT_THAT(peer.transcript().messages, IsEmpty());
    // The second monitor line names MAIL FROM, yet the command never reached the server: the
    // client stopped after the refused log-in.
    EXPECT_THAT(peer.transcript().commands, ::testing::Not(::testing::Contains("MAIL FROM:<alerts@example.com>")));
}

// Certificates the client must refuse, in both kinds of TLS: the connection ends after the
// handshake, with GnuTLS's words, and nothing of the log-in or the mail goes out.
TEST_F(TlsSmtpTest, RefusedCertificatesEndTheConnectionWithTheTlsLibrarysText) {
    struct Case {
        const char* name;
        test::TestCa::Pair pair;
        const char* says;
    };
    const Case cases[] = {
        {"no trusted issuer", ca.selfSigned(), "The certificate is NOT trusted"},
        {"another name", ca.otherName(), "does not match"},
    };
    // Two certificates times two kinds of TLS make four runs, each with its own server; the trace
    // names the one that failed.
    for (const Case& c : cases) {
        for (const int security : {kMailSecurityStartTls, kMailSecurityTls}) {
            SCOPED_TRACE(std::string(c.name) + (security == kMailSecurityTls ? ", TLS" : ", STARTTLS"));
            // Fresh messages for each run, because the fixture's would pile up over the loop and
            // break the count of two below.
            test::FakeMonitorMessages caseMessages{clock};
            const MailContext caseContext{caseMessages, clock, {}, {}, kLanguageEnglish};
            // The server's mode follows the client's setting, so that the certificate is the only
            // thing left to fail on.
            SmtpPeer peer(options(security == kMailSecurityTls ? test::TlsMode::Tls : test::TlsMode::StartTls, c.pair));
            ASSERT_TRUE(peer.listening()) << peer.errors();
            const auto sent = SendAlertMail(caseContext, settings(peer, security), "s", "<HTML>\n");
            ASSERT_EQ(sent.size(), 1U);
            EXPECT_EQ(sent[0].result, CSmtpMail::kStepMailFrom);
            const auto got = caseMessages.messages();
            ASSERT_EQ(got.size(), 2U);
            EXPECT_THAT(got[0].text, StartsWith("The encrypted (TLS) connection to the mail server failed: "));
            EXPECT_THAT(got[0].text, HasSubstr(c.says));
            // Nothing stands between "Error : " and the line break, as there is no server reply to
            // quote; compare the refusal after the data, where the 554 text fills that place.
            EXPECT_EQ(got[1].text, "Error : \nMAIL FROM:<alerts@example.com>");
            const test::SmtpTranscript seen = peer.transcript();
            EXPECT_THAT(seen.messages, IsEmpty());
            // The list need not be empty, since a STARTTLS conversation begins in clear text
            // before the handshake. What must not appear is a log-in or a sender.
            for (const std::string& command : seen.commands) {
                EXPECT_THAT(command, ::testing::Not(StartsWith("AUTH"))) << command;
                EXPECT_THAT(command, ::testing::Not(StartsWith("MAIL"))) << command;
            }
        }
    }
}

// A user on a clear connection: refused before anything goes out, with a line saying what to do.
TEST_F(TlsSmtpTest, PasswordIsNeverSentInClear) {
    // Made without TLS options, so this is the plain server, while settings() still supplies a
    // user and a password: the combination the client has to turn down.
    SmtpPeer peer;
    ASSERT_TRUE(peer.listening()) << peer.errors();
    EXPECT_THAT(send(settings(peer, kMailSecurityPlain)), ElementsAre(CSmtpMail::kStepMailFrom));
    const std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 2U);
    EXPECT_EQ(got[0], tr(str::kMailPasswordNeedsTls, kLanguageEnglish));
    EXPECT_THAT(got[0], HasSubstr("choose STARTTLS or TLS"));
    // Not even an EHLO was logged, so the refusal comes before the SMTP conversation starts.
    EXPECT_THAT(peer.transcript().commands, IsEmpty());
}

// STARTTLS asked of a server that does not offer it: a failure, never the mail in clear.
TEST_F(TlsSmtpTest, ServerWithoutStartTlsGetsNothingInClear) {
    SmtpPeer peer;  // plain aiosmtpd: no TLS context, so no STARTTLS
    ASSERT_TRUE(peer.listening()) << peer.errors();
    MailSettings s = settings(peer, kMailSecurityStartTls);
    // Without a log-in there is no password to protect, so this shows that the mail itself is held
    // back too.
    s.user.clear();
    s.password.clear();
    EXPECT_THAT(send(s), ElementsAre(CSmtpMail::kStepMailFrom));
    const std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 2U);
    EXPECT_THAT(got[0], StartsWith("The mail server refuses STARTTLS: "));
    const test::SmtpTranscript seen = peer.transcript();
    // An exact list: after the refused STARTTLS the client sends no further command, so there is
    // no fallback to MAIL FROM on the clear connection.
    EXPECT_THAT(seen.commands, ElementsAre(test::ehlo(), "STARTTLS"));
    EXPECT_THAT(seen.messages, IsEmpty());
}

}  // namespace
}  // namespace quibnet
