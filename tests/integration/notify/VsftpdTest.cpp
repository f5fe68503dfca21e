// The IP page's upload against Debian's vsftpd on 127.0.0.1, run by the test in the foreground
// with a configuration of its own on a free port, its account a virtual user mapped onto the
// package's ftp user (PAM's service file for it is bind-mounted in a mount namespace of the
// server's own, so nothing of the system changes). With a chroot the page lands in /myip of the
// account's folder; without one, /myip is the machine's and cannot be made or entered: the run
// fails with the server's words, and nothing is stored in the login folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "NotifyTestSupport.h"
#include "TestCa.h"
#include "base/SettingsKeys.h"
#include "common/Process.h"
#include "common/PythonPeer.h"
#include "fakes/FakeClock.h"
#include "fakes/TestSupport.h"
#include "notify/IpPage.h"
#include "platform/linux/CurlFtp.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* kVsftpd = "/usr/sbin/vsftpd";
constexpr const char* kAccount = "ftp";  // made by the vsftpd package
constexpr auto kStartLimit = 15s;

// vsftpd's TLS from the first byte, required for the log-in and the data.
std::string tlsSettings(const std::optional<test::TestCa::Pair>& tls) {
    if (!tls) {
        return {};
    }
    // require_ssl_reuse (on by default) asks each data connection to resume the control
    // connection's TLS session; libcurl's GnuTLS flavour does not resume a TLS 1.3 session there,
    // and vsftpd refuses the upload with 522. The test server does without it.
    return "ssl_enable=YES\nimplicit_ssl=YES\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
           "require_ssl_reuse=NO\n"
           "rsa_cert_file=" +
           tls->certificate.string() + "\nrsa_private_key_file=" + tls->key.string() + "\n";
}

class VsftpdPeer {
public:
    // With tls: implicit TLS (TLS from the first byte) on the control and the data connections.
    explicit VsftpdPeer(bool chroot, std::optional<test::TestCa::Pair> tls = std::nullopt) : port_(test::closedPort()) {
        const passwd* account = ::getpwnam(kAccount);
        if (account == nullptr) {
            return;
        }
        ::chmod(dir_.path().c_str(), 0755);
        fs::create_directories(home());
        fs::create_directories(dir_ / "empty");
        (void)::chown(home().c_str(), account->pw_uid, account->pw_gid);
        // Any password: the test is about directories, not about vsftpd's log-in.
        test::writeFile(dir_ / "pam", "auth required pam_permit.so\naccount required pam_permit.so\n");
        test::writeFile(dir_ / "vsftpd.conf",
                        "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
                            "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
                            "guest_enable=YES\nguest_username=" +
                            kAccount + "\nvirtual_use_local_privs=YES\nlocal_root=" + home().string() +
                            "\nchroot_local_user=" + (chroot ? "YES" : "NO") +
                            "\nallow_writeable_chroot=YES\npam_service_name=vsftpd\nsecure_chroot_dir=" +
                            (dir_ / "empty").string() +
                            "\npasv_enable=YES\npasv_address=127.0.0.1\nseccomp_sandbox=NO\nisolate_network=NO\n"
                            "isolate=NO\ncheck_shell=NO\nuserlist_enable=NO\nlocal_umask=022\nlog_ftp_protocol=YES\n"
                            "vsftpd_log_file=" +
                            (dir_ / "vsftpd.log").string() + "\n" + tlsSettings(tls));
        test::Process::Options options;
        options.argv = {"/usr/bin/unshare",
                        "--mount",
                        "--",
                        "/bin/sh",
                        "-c",
                        "mount --bind \"$1\" /etc/pam.d/vsftpd && exec " + std::string(kVsftpd) + " \"$2\"",
                        "vsftpd",
                        (dir_ / "pam").string(),
                        (dir_ / "vsftpd.conf").string()};
        options.outFile = dir_ / "out";
        options.errFile = dir_ / "err";
        process_ = std::make_unique<test::Process>(std::move(options));
        listening_ = test::waitUntil(
                         [this] {
                             const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                             sockaddr_in a{};
                             a.sin_family = AF_INET;
                             a.sin_port = htons(port_);
                             a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                             const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
                             ::close(fd);
                             return ok || !process_->running();
                         },
                         kStartLimit) &&
                     process_->running();
    }
    ~VsftpdPeer() {
        if (process_) {
            process_->signal(SIGTERM);
            (void)process_->wait(10s);
        }
    }
    bool listening() const { return listening_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    fs::path home() const { return dir_ / "home"; }
    std::string errors() const {
        return test::readFile(dir_ / "err") + test::readFile(dir_ / "out") + test::readFile(dir_ / "vsftpd.log");
    }

private:
    test::TempDir dir_;
    std::uint16_t port_;
    std::unique_ptr<test::Process> process_;
    bool listening_ = false;
};

class VsftpdTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "vsftpd and its mount namespace need root";
        }
    }
    test::Lines upload(const VsftpdPeer& peer, int security = kFtpSecurityPlain) {
        test::writeFile(page, "<P>192.0.2.7</P>\r\n");
        auto job = std::make_unique<FtpUploadJob>();
        job->server = peer.address();
        job->user = "quibnet";
        job->password = "any";
        job->checksPath = checks;
        job->remoteFile = "myip.html";
        job->localFile = page;
        job->remoteDir = "/myip";
        job->language = kLanguageEnglish;
        job->security = security;
        test::FakeMonitorMessages messages{clock};
        FtpUploadThread(std::move(job), FtpUploadServices{ftp, messages, alerts.hook()}, {});
        return test::logLines(messages);
    }
    std::string check(const keys::Key& key) const { return keys::readText(checks, key); }

    test::TempDir dir;
    fs::path checks = dir / "CHECKS.INI";
    fs::path page = dir / "Quibnet.HTML.abcdef.TMP";
    test::FakeClock clock;
    CurlFtp ftp;
    test::RecordedAlerts alerts;
};

TEST_F(VsftpdTest, WithAChrootThePageLandsInTheDirectory) {
    VsftpdPeer peer(true);
    ASSERT_TRUE(peer.listening()) << peer.errors();
    const test::Lines lines = upload(peer);
    EXPECT_EQ(lines, (test::Lines{"FTP connection attempt", "Creating directory (/myip)",
                                  "Changing FTP directory (/myip)", "Putting HTML file (myip.html)",
                                  "Closing FTP connection", "FTP update successful", "FTP update terminated"}))
        << peer.errors();
    EXPECT_EQ(test::readFile(peer.home() / "myip" / "myip.html"), "<P>192.0.2.7</P>\r\n");
    EXPECT_EQ(check(keys::kCheckFtpUpdate), "1");
}

TEST_F(VsftpdTest, WithoutAChrootTheDirectoryCannotBeEnteredAndNothingIsStored) {
    ASSERT_FALSE(fs::exists("/myip")) << "this machine has a /myip: the case cannot be shown here";
    VsftpdPeer peer(false);
    ASSERT_TRUE(peer.listening()) << peer.errors();
    const test::Lines lines = upload(peer);
    ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines) << peer.errors();
    EXPECT_EQ(lines[1], "Changing FTP directory (/myip)");
    EXPECT_EQ(lines[2], "Closing FTP connection");
    EXPECT_EQ(lines[3], "FTP update failed");
    EXPECT_THAT(lines[4], HasSubstr("550"));  // vsftpd's "Failed to change directory."
    EXPECT_EQ(lines[5], "FTP update failed");
    EXPECT_EQ(check(keys::kCheckFtpUpdate), "0");
    EXPECT_EQ(check(keys::kCheckFtpError), lines[4]);
    EXPECT_FALSE(fs::exists(peer.home() / "myip.html")) << "the page went to the login folder";
    EXPECT_FALSE(fs::exists("/myip"));
    EXPECT_EQ(alerts.sent().size(), 1u);
}

// Implicit TLS (CONFIG/FTPSECURITY 2): vsftpd speaks TLS from the first byte and requires it for
// the log-in and the data; the certificate is one of the test's CA, trusted through SSL_CERT_FILE.
TEST_F(VsftpdTest, ImplicitTlsPutsThePageAndARefusedCertificateFailsTheRun) {
    test::TestCa ca;
    ASSERT_TRUE(ca.made()) << ca.errors();
    const test::TrustStoreOverride trust(ca.ca());
    {
        VsftpdPeer peer(true, ca.loopback());
        ASSERT_TRUE(peer.listening()) << peer.errors();
        const test::Lines lines = upload(peer, kFtpSecurityImplicit);
        EXPECT_EQ(lines.back(), "FTP update terminated");
        EXPECT_EQ(lines[lines.size() - 2], "FTP update successful") << ::testing::PrintToString(lines) << peer.errors();
        EXPECT_EQ(test::readFile(peer.home() / "myip" / "myip.html"), "<P>192.0.2.7</P>\r\n");
    }
    {
        VsftpdPeer peer(true, ca.selfSigned());
        ASSERT_TRUE(peer.listening()) << peer.errors();
        const test::Lines lines = upload(peer, kFtpSecurityImplicit);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "FTP update failed");
        EXPECT_THAT(lines[2], HasSubstr("certificate")) << lines[2];
        EXPECT_EQ(check(keys::kCheckFtpUpdate), "0");
        EXPECT_FALSE(fs::exists(peer.home() / "myip"));
    }
}

}  // namespace
}  // namespace quibnet
