// The FTP client with explicit TLS against pyftpdlib's TLS handler on 127.0.0.1, which requires
// TLS on the control and the data connections, with the certificates of a CA the test makes and
// trusts through SSL_CERT_FILE.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "FtpPeer.h"
#include "TestCa.h"
#include "fakes/TestSupport.h"
#include "platform/linux/CurlFtp.h"

namespace quibnet {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kUser = "ann";
constexpr const char* kPassword = "Ftps-Canary-5b2e";

class FtpsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ca.made()) << ca.errors(); }

    FtpLogin login(const test::FtpPeer& peer, int security) const {
        FtpLogin l;
        l.host = "127.0.0.1";
        l.port = peer.port();
        l.user = kUser;
        l.password = kPassword;
        l.timeoutSeconds = 20;
        l.security = security;
        return l;
    }

    test::TestCa ca;
    test::TrustStoreOverride trust{ca.ca()};
    test::TempDir local;
    CurlFtp ftp;
};

TEST_F(FtpsTest, ExplicitTlsUploadsWithTheDataConnectionProtected) {
    test::FtpPeer peer(kUser, kPassword, test::FtpPeer::Tls{ca.loopback().certificate, ca.loopback().key});
    ASSERT_TRUE(peer.listening()) << peer.errors();
    test::writeFile(local / "page.html", "<P>192.0.2.7</P>\r\n");

    auto connection = ftp.connect(login(peer, kFtpSecurityExplicit), {});
    ASSERT_TRUE(connection) << connection.error().text << "\n" << peer.errors();
    FtpConnection& c = **connection;
    EXPECT_TRUE(c.makeDirectory("/myip", {}));
    ASSERT_TRUE(c.changeDirectory("/myip", {}));
    const Result<void> put = c.putFile(local / "page.html", "myip.html", {});
    ASSERT_TRUE(put) << put.error().text << "\n" << peer.errors();
    c.close();
    EXPECT_EQ(test::readFile(peer.root() / "myip" / "myip.html"), "<P>192.0.2.7</P>\r\n");
    const std::string log = peer.errors();
    EXPECT_THAT(log, HasSubstr("AUTH TLS"));
    EXPECT_THAT(log, HasSubstr("PROT P"));
    EXPECT_THAT(log, Not(HasSubstr(kPassword)));
}

TEST_F(FtpsTest, RefusedCertificateFailsBeforeTheLogIn) {
    test::FtpPeer peer(kUser, kPassword, test::FtpPeer::Tls{ca.selfSigned().certificate, ca.selfSigned().key});
    ASSERT_TRUE(peer.listening()) << peer.errors();
    const auto connection = ftp.connect(login(peer, kFtpSecurityExplicit), {});
    ASSERT_FALSE(connection);
    // libcurl's words with GnuTLS's verdict on the certificate.
    EXPECT_THAT(connection.error().text, HasSubstr("certificate")) << connection.error().text;
    EXPECT_THAT(peer.errors(), Not(HasSubstr("USER ")));
}

// Asked for TLS, a server without it gets no log-in in clear: the run fails.
TEST_F(FtpsTest, ServerWithoutTlsGetsNoPasswordInClear) {
    test::FtpPeer peer(kUser, kPassword);
    ASSERT_TRUE(peer.listening()) << peer.errors();
    const auto connection = ftp.connect(login(peer, kFtpSecurityExplicit), {});
    ASSERT_FALSE(connection);
    EXPECT_THAT(connection.error().text, Not(HasSubstr(kPassword)));
    // Plain FTP to the same server works as before.
    auto plain = ftp.connect(login(peer, kFtpSecurityPlain), {});
    ASSERT_TRUE(plain) << plain.error().text;
    test::writeFile(local / "page.html", "plain");
    ASSERT_TRUE((*plain)->putFile(local / "page.html", "plain.html", {}));
    EXPECT_EQ(test::readFile(peer.root() / "plain.html"), "plain");
}

}  // namespace
}  // namespace quibnet
