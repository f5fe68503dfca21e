// The headless daemon announces changes of the public address: the real quibnetd in router/LAN
// mode against servers of the test on 127.0.0.1, each a real program run by /usr/bin/python3:
// the my-ip page (Python's own http.server serving a file the test rewrites), the DynDNS service
// and the user URL (the scripted HTTP server of tests/integration/http), the mail server
// (aiosmtpd, tests/integration/smtp) and the FTP server (pyftpdlib, tests/integration/notify).
//
// The mail goes with STARTTLS and a log-in, the server's certificate from a CA the test makes and
// gives the daemon through SSL_CERT_FILE.
//
// The settings are written by the daemon's own command line, the passwords read from its standard
// input. In router/LAN mode the supervisor fetches the page as soon as it starts and then once a
// minute; the test does not wait for the minute: it rewrites the page and starts the daemon again,
// whose first fetch finds the new address and compares it with the one CHECKS.INI kept from the
// first run. The event lines of both runs are printed at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FtpPeer.h"
#include "HttpPeer.h"
#include "SmtpPeer.h"
#include "TestCa.h"
#include "base/SecretSettings.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "common/DaemonRun.h"
#include "common/FileWebServer.h"
#include "common/Process.h"
#include "fakes/TestSupport.h"
#include "platform/Paths.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The passwords of the run: they may travel to their servers, and nowhere else in the clear.
constexpr const char* kDnsCanary = "Dns-Canary-8c1f26a9d4";
constexpr const char* kFtpCanary = "Ftp-Canary-3e90b7c55a";
constexpr const char* kMailCanary = "Mail-Canary-0f4d91b6e2";
constexpr const char* kUser = "joe";
constexpr const char* kDnsHost = "joe.example.net";
constexpr const char* kFirstAddress = "192.0.2.10";
constexpr const char* kSecondAddress = "192.0.2.20";
constexpr const char* kTemplate = "<HTML>\n<P>#NEWIP# (was #OLDIP#)</P>\n<P>#OWNER# #DATETIME#</P>\n</HTML>\n";

// Bounds for a sanitizer build on a loaded two-core machine; a usual run takes a second or two.
constexpr auto kCommandLimit = 20s;
constexpr auto kNotifyLimit = 60s;
constexpr auto kStopLimit = 20s;

std::string en(StringId id) {
    return tr(id, kLanguageEnglish);
}

std::string keyName(const keys::Key& key) {
    return std::string(key.section) + "/" + std::string(key.name);
}

// The my-ip page: Python's http.server serving a folder of the test on a free port of
// 127.0.0.1; its answer is the page file as it is at each request.
class MyIpPage {
public:
    explicit MyIpPage(const std::string& address) { setAddress(address); }
    bool listening() const { return server_.listening(); }
    std::string url() const { return server_.url(kPageName); }
    // Replaced whole (write, then rename), so no request reads half a page.
    void setAddress(const std::string& address) { server_.page(kPageName, address + "\n"); }
    std::string errors() const { return server_.errors(); }

private:
    static constexpr const char* kPageName = "myip.txt";
    test::FileWebServer server_;
};

class E2eNotifyTest : public ::testing::Test {
protected:
    test::TlsSmtpOptions smtpOptions() const {
        test::TlsSmtpOptions o;
        o.mode = test::TlsMode::StartTls;
        o.certificate = ca_.loopback().certificate;
        o.key = ca_.loopback().key;
        o.user = kUser;
        o.password = kMailCanary;
        return o;
    }

    void SetUp() override {
        ASSERT_TRUE(ca_.made()) << ca_.errors();
        ASSERT_TRUE(page_.listening()) << page_.errors();
        ASSERT_TRUE(web_.listening()) << web_.errors();
        ASSERT_TRUE(smtp_.listening()) << smtp_.errors();
        ASSERT_TRUE(ftp_.listening()) << ftp_.errors();
        home_ = tmp_ / "app";
        fs::create_directories(home_);
    }

    std::unique_ptr<test::Process> start(std::vector<std::string> args, const std::string& name,
                                         std::optional<std::string> input = std::nullopt) {
        runs_.push_back(name);
        auto process = test::startDaemon(tmp_.path(), name, std::move(args), std::move(input));
        EXPECT_TRUE(process->started()) << name;
        return process;
    }
    std::string errorsOf(const std::string& name) const { return test::readFile(tmp_ / (name + ".err")); }

    // One setting through the daemon's command line, as a user would write it.
    void setting(const keys::Key& key, const std::string& value) {
        const std::string name = "set-" + std::to_string(runs_.size());
        auto run = start({"--home", home_.string(), "--set", keyName(key) + "=" + value}, name);
        ASSERT_EQ(run->wait(kCommandLimit), 0) << keyName(key) << "\n" << errorsOf(name);
    }
    void password(const keys::Key& key, const std::string& value) {
        const std::string name = "set-secret-" + std::to_string(runs_.size());
        auto run = start({"--home", home_.string(), "--set-secret", keyName(key)}, name, value + "\n");
        ASSERT_EQ(run->wait(kCommandLimit), 0) << keyName(key) << "\n" << errorsOf(name);
        ASSERT_TRUE(isProtectedValue(keys::readText(ini(), key))) << keyName(key);
    }

    // Router/LAN mode with every notification configured, nothing asked at start, no delay.
    void seedSettings() {
        const std::string web = "http://127.0.0.1:" + std::to_string(web_.port());
        const std::vector<std::pair<keys::Key, std::string>> settings = {
            {keys::kMiscLanguage, std::to_string(kLanguageEnglish)},
            {keys::kMiscCheckUpdates, "0"},
            {keys::kMiscCheckUsers, "0"},
            {keys::kRasCheckRas, "0"},
            {keys::kNetworkRouterLan, "1"},
            {keys::kNetworkMyIpUrl, page_.url()},
            {keys::kDnsUser, kUser},
            {keys::kDnsHost, kDnsHost},
            {keys::kDnsUpdateUrl, web},
            {keys::kConfigFtp, ftp_.address()},
            {keys::kConfigUser, kUser},
            {keys::kEmailServer, smtp_.server()},
            {keys::kEmailFromAddress, "quibnet@example.net"},
            {keys::kEmailFromName, "Quibnet at home"},
            {keys::kEmailToAddress, "joe@example.net"},
            {keys::kEmailSecurity, "1"},
            {keys::kEmailUser, kUser},
        };
        for (const auto& [key, value] : settings) {
            ASSERT_NO_FATAL_FAILURE(setting(key, value));
        }
        ASSERT_NO_FATAL_FAILURE(password(keys::kDnsPwd, kDnsCanary));
        ASSERT_NO_FATAL_FAILURE(password(keys::kConfigPwd, kFtpCanary));
        ASSERT_NO_FATAL_FAILURE(password(keys::kEmailPwd, kMailCanary));
        test::writeFile(home_ / kIpPageFileName, kTemplate);
        test::writeFile(home_ / "QUIBNET.WEB", "; the test's own service\n" + web + "/user?ip=#IP#\n");
    }

    fs::path ini() const { return home_ / kSettingsFileName; }
    fs::path checks() const { return home_ / kChecksFileName; }
    fs::path log() const { return home_ / kEventLogFileName; }
    fs::path uploadedPage() const { return ftp_.root() / "myip" / "myip.html"; }

    std::size_t countOf(const std::string& text) const {
        const auto texts = test::eventTexts(log());
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
    }
    std::vector<test::PeerRequest> requestsTo(const std::string& path) const {
        std::vector<test::PeerRequest> out;
        for (const test::PeerRequest& r : web_.requests()) {
            if (r.target.starts_with(path)) {
                out.push_back(r);
            }
        }
        return out;
    }

    // One run of the daemon until the nth change has been announced four ways, then its stop.
    void runUntilAnnounced(std::size_t nth) {
        const std::string name = "daemon-" + std::to_string(nth);
        runStarts_.push_back(test::eventLines(log()).size());
        auto daemon = start({"--home", home_.string()}, name);
        // Each notification's last line: success or failure, two HTTP runs (DynDNS, the URL list).
        bool ended = false;
        (void)test::waitUntil(
            [&] {
                ended = countOf(en(str::kFtpUpdateTerminated)) >= nth &&
                        countOf(en(str::kIpMailSent)) + countOf(en(str::kIpMailFailed)) >= nth &&
                        countOf(en(str::kHttpUpdateSuccessful)) + countOf(en(str::kHttpUpdateFailed)) >= 2 * nth;
                return ended || !daemon->running();
            },
            kNotifyLimit);
        daemon->signal(SIGTERM);
        EXPECT_EQ(daemon->wait(kStopLimit), 0) << "signal " << daemon->signalled() << "\n" << errorsOf(name);
        ASSERT_TRUE(ended) << "the notifications of change " << nth << " did not all end\n" << errorsOf(name);
    }

    void printRuns() const {
        const std::vector<std::string> lines = test::eventLines(log());
        std::cout << "---- Quibnet.LOG of the two runs ----\n";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            for (std::size_t run = 0; run < runStarts_.size(); ++run) {
                if (runStarts_[run] == i) {
                    std::cout << "    [test] quibnetd --home APP (run " << run + 1 << ", the page says "
                              << (run == 0 ? kFirstAddress : kSecondAddress) << ")\n";
                }
            }
            std::cout << lines[i] << '\n';
        }
        std::cout << "----" << std::endl;
    }

    // Every file the daemon's runs could have written: the scratch folder (app folder, key file,
    // outputs of every run), whatever the file.
    void expectNoCanaryInFiles() const {
        for (const auto& entry : fs::recursive_directory_iterator(tmp_.path())) {
            if (!entry.is_regular_file()) {
                continue;
            }
            const std::string content = test::readFile(entry.path());
            for (const char* canary : {kDnsCanary, kFtpCanary, kMailCanary}) {
                EXPECT_EQ(content.find(canary), std::string::npos) << canary << " in " << entry.path();
            }
        }
    }

    MyIpPage page_{kFirstAddress};
    test::HttpPeer web_{
        {{"/nic/update", {test::PeerAnswer(200, "good\n", {}, 0, std::string(kUser) + ":" + kDnsCanary)}},
         {"/user", {test::PeerAnswer(200, "user address taken\n")}}}};
    test::TestCa ca_;
    test::TrustStoreOverride trust_{ca_.ca()};  // the daemons inherit it
    test::SmtpPeer smtp_{smtpOptions()};
    test::FtpPeer ftp_{kUser, kFtpCanary};
    test::TempDir tmp_;
    fs::path home_;
    std::vector<std::string> runs_;
    std::vector<std::size_t> runStarts_;
};

TEST_F(E2eNotifyTest, EachAddressChangeIsAnnouncedByMailDynDnsFtpAndTheUserUrl) {
    ASSERT_NO_FATAL_FAILURE(seedSettings());

    // ---- First change: nothing was ever recorded. ----
    ASSERT_NO_FATAL_FAILURE(runUntilAnnounced(1));
    EXPECT_EQ(countOf(std::string("Comparing IP addresses <NULL> - ") + kFirstAddress), 1u);
    EXPECT_EQ(countOf(en(str::kFtpCreatingDirectory) + " (/myip)"), 1u);
    EXPECT_EQ(keys::readText(checks(), keys::kCheckIpAddress), kFirstAddress);

    // ---- Second change, seen by the next start's first fetch. ----
    page_.setAddress(kSecondAddress);
    ASSERT_NO_FATAL_FAILURE(runUntilAnnounced(2));
    printRuns();
    EXPECT_EQ(countOf(std::string("Comparing IP addresses ") + kFirstAddress + " - " + kSecondAddress), 1u);
    EXPECT_EQ(countOf(en(str::kFtpCreatingDirectory) + " (/myip)"), 1u) << "the folder exists from the first run";

    // Every notification succeeded, both times, and said so.
    EXPECT_EQ(countOf(en(str::kIpMailSent)), 2u);
    EXPECT_EQ(countOf(en(str::kFtpUpdateSuccessful)), 2u);
    EXPECT_EQ(countOf(en(str::kHttpUpdateSuccessful)), 4u);
    for (const StringId failed : {str::kIpMailFailed, str::kFtpUpdateFailed, str::kHttpUpdateFailed}) {
        EXPECT_EQ(countOf(en(failed)), 0u) << en(failed);
    }
    EXPECT_EQ(keys::readText(checks(), keys::kCheckIpAddress), kSecondAddress);
    EXPECT_EQ(keys::readText(checks(), keys::kCheckHttpUpdate), "1");
    EXPECT_EQ(keys::readText(checks(), keys::kCheckFtpUpdate), "1");
    EXPECT_EQ(keys::readText(checks(), keys::kCheckHttpError), "OK");
    EXPECT_EQ(keys::readText(checks(), keys::kCheckFtpError), "OK");

    // The IP mails: one per change, with the new and the previous address, each after STARTTLS
    // and the log-in.
    const test::SmtpTranscript mail = smtp_.transcript();
    ASSERT_EQ(mail.messages.size(), 2u) << smtp_.errors();
    EXPECT_EQ(std::count(mail.commands.begin(), mail.commands.end(), "STARTTLS"), 2);
    EXPECT_EQ(std::count_if(mail.commands.begin(), mail.commands.end(),
                            [](const std::string& c) { return c.starts_with("AUTH PLAIN "); }),
              2);
    const std::pair<const char*, const char*> changes[] = {{"&lt;NULL&gt;", kFirstAddress},
                                                           {kFirstAddress, kSecondAddress}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const test::DeliveredMail& m = mail.messages[i];
        EXPECT_EQ(m.subject, std::string("IP address changed (") + changes[i].second + ")");
        EXPECT_EQ(m.to.address, "joe@example.net");
        EXPECT_EQ(m.from.name, "Quibnet at home");
        ASSERT_EQ(m.parts.size(), 1u);
        const std::string& body = m.parts[0].text;
        EXPECT_NE(body.find(std::string("<TR><TH>New IP address</TH><TD>") + changes[i].second + "</TD></TR>"),
                  std::string::npos)
            << body;
        EXPECT_NE(body.find(std::string("<TR><TH>Previous IP address</TH><TD>") + changes[i].first + "</TD></TR>"),
                  std::string::npos)
            << body;
    }

    // DynDNS: the account as basic credentials (the server answers 401 to anything else), the
    // host and the new address in the query.
    const std::vector<test::PeerRequest> updates = requestsTo("/nic/update");
    ASSERT_EQ(updates.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string address = i == 0 ? kFirstAddress : kSecondAddress;
        EXPECT_EQ(updates[i].target, std::string("/nic/update?system=dyndns&hostname=") + kDnsHost +
                                         "&myip=" + address + "&wildcard=OFF&offline=NO");
        EXPECT_TRUE(updates[i].header("authorization").value_or("").starts_with("Basic "));
        EXPECT_EQ(updates[i].header("user-agent"), "Quibnet/0.99 build 2351");
    }

    // The user URL, with the address put in.
    const std::vector<test::PeerRequest> userCalls = requestsTo("/user");
    ASSERT_EQ(userCalls.size(), 2u);
    EXPECT_EQ(userCalls[0].target, std::string("/user?ip=") + kFirstAddress);
    EXPECT_EQ(userCalls[1].target, std::string("/user?ip=") + kSecondAddress);

    // The page on the FTP server: the second upload replaced the first.
    const std::string uploaded = test::readFile(uploadedPage());
    EXPECT_TRUE(uploaded.starts_with(std::string("<HTML>\r\n<P>") + kSecondAddress + " (was " + kFirstAddress +
                                     ")</P>\r\n<P>Owner "))
        << uploaded;
    for (const auto& entry : fs::directory_iterator(home_)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(std::string(kIpPageFileName) + "."))
            << "page file left behind: " << entry.path();
    }

    // The passwords went to their servers only: nowhere in the clear in a file, a log, an output
    // of the daemon, a mail, a page or a request's address.
    expectNoCanaryInFiles();
    for (const char* canary : {kDnsCanary, kFtpCanary, kMailCanary}) {
        for (const test::DeliveredMail& m : mail.messages) {
            for (const test::MailPart& part : m.parts) {
                EXPECT_EQ(part.text.find(canary), std::string::npos);
            }
        }
        EXPECT_EQ(uploaded.find(canary), std::string::npos);
        for (const test::PeerRequest& r : web_.requests()) {
            EXPECT_EQ(r.target.find(canary), std::string::npos) << r.target;
        }
    }
}

}  // namespace
}  // namespace quibnet
