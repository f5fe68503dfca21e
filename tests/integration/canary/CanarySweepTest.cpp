// The canary sweep: one password per protected setting, each a text found nowhere else, set the
// way a user sets it (quibnetd --set-secret, the password on standard input), then one run of the
// real daemon that uses every feature that sends one: the dial (NetworkManager, python-dbusmock's
// template on a private system bus, the password asked of the daemon's secret agent), and on the
// address change the dial brings the DynDNS and No-IP updates (the scripted HTTP server), the IP
// page over FTPS (pyftpdlib) and the IP mail with STARTTLS and a log-in (aiosmtpd), all on
// 127.0.0.1 with certificates of a CA the test makes.
//
// None of the passwords may appear in any file the runs leave (the app folder with its log, the
// key folder, every run's standard output and error), in the command line or the environment of
// any process the test started or that those started (sampled from /proc every few
// milliseconds for the whole test), or in anything sent to a server except where the protocol
// carries it: the agent's answer to NetworkManager, the HTTP basic credentials of each DNS
// service, No-IP's pass= parameter, FTP's PASS and SMTP's AUTH inside TLS. Each password goes to
// its own server only.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FtpPeer.h"
#include "HttpPeer.h"
#include "SmtpPeer.h"
#include "TestCa.h"
#include "base/SecretSettings.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "common/DaemonRun.h"
#include "common/NmMock.h"
#include "common/Process.h"
#include "fakes/TestSupport.h"
#include "notify/SmtpMail.h"
#include "platform/Paths.h"
#include "platform/linux/DialerFactory.h"
#include "platform/linux/NmDialer.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::BusRecord;

// The five protected settings and their canaries: letters, digits and dashes only, so that every
// form a password travels in (percent-encoded, quoted) holds the canary as it is.
struct Canary {
    keys::Key key;
    const char* text;
};
const Canary kCanaries[] = {
    {keys::kRasPassword, "Ras-Canary-4d0e8b1f7a"}, {keys::kConfigPwd, "Ftp-Canary-92c5e0a7d3"},
    {keys::kDnsPwd, "Dns-Canary-6b3f1d90c2"},      {keys::kNoIpPwd, "NoIp-Canary-e17a4c58b9"},
    {keys::kEmailPwd, "Mail-Canary-3a9d62f0e4"},
};
const char* canaryOf(const keys::Key& key) {
    for (const Canary& c : kCanaries) {
        if (keys::sameKey(c.key, key)) {
            return c.text;
        }
    }
    return "";
}

constexpr const char* kEntry = "MyISP";
constexpr const char* kRasLogin = "bob";
constexpr const char* kDnsUser = "joe";
constexpr const char* kNoIpUser = "ann";
constexpr const char* kFtpUser = "pete";
constexpr const char* kMailUser = "sue";
constexpr const char* kPublicAddress = "198.51.100.7";
constexpr const char* kPeerAddress = "198.51.100.1";
constexpr const char* kSecretSetting = "pppoe";
constexpr std::uint32_t kActivating = 1;
constexpr std::uint32_t kActivated = 2;
constexpr std::uint32_t kAllowInteraction = 0x1;

// Bounds for a sanitizer build on a loaded machine; a usual run takes some ten seconds (the
// notifications wait 5 s after the link is up).
constexpr auto kCommandLimit = 20s;
constexpr auto kDialLimit = 30s;
constexpr auto kNotifyLimit = 60s;
constexpr auto kStopLimit = 20s;
constexpr auto kSamplePeriod = 5ms;

std::string en(StringId id) {
    return tr(id, kLanguageEnglish);
}
std::string keyName(const keys::Key& key) {
    return std::string(key.section) + "/" + std::string(key.name);
}
std::string base64Of(const std::string& text) {
    return EncodeBase64Lines(text).at(0);
}

// The processes below the test's own, found through the parent pid of /proc/PID/stat; their
// command lines and environments looked through for the canaries until the sampler goes. What
// it finds is kept; the names of the programs it read show what it covered.
class ProcessSampler {
public:
    ProcessSampler() {
        thread_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                sample();
                std::this_thread::sleep_for(kSamplePeriod);
            }
        });
    }
    ~ProcessSampler() { stopNow(); }
    ProcessSampler(const ProcessSampler&) = delete;
    ProcessSampler& operator=(const ProcessSampler&) = delete;

    void stopNow() {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }
    std::set<std::string> findings() const {
        std::lock_guard lock(mutex_);
        return findings_;
    }
    std::set<std::string> programs() const {
        std::lock_guard lock(mutex_);
        return programs_;
    }
    std::size_t samples() const { return samples_.load(); }

private:
    static std::optional<std::pair<pid_t, std::string>> parentAndName(const fs::path& proc) {
        // "PID (comm) S PPID ...": the name may hold blanks and brackets, the last ')' ends it.
        const std::string stat = test::readFile(proc / "stat");
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) {
            return std::nullopt;
        }
        return std::make_pair(static_cast<pid_t>(std::atoi(stat.c_str() + close + 4)),
                              stat.substr(open + 1, close - open - 1));
    }

    void sample() {
        std::map<pid_t, pid_t> parents;
        std::map<pid_t, std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            if (const auto known = parentAndName(entry.path())) {
                const auto pid = static_cast<pid_t>(std::stoi(name));
                parents[pid] = known->first;
                names[pid] = known->second;
            }
        }
        const pid_t self = ::getpid();
        for (const auto& [pid, parent] : parents) {
            bool below = false;
            for (pid_t p = parent, hops = 0; p > 1 && hops < 64; ++hops) {
                if (p == self) {
                    below = true;
                    break;
                }
                const auto up = parents.find(p);
                p = up == parents.end() ? 0 : up->second;
            }
            if (!below) {
                continue;
            }
            const fs::path proc = fs::path("/proc") / std::to_string(pid);
            const std::string cmdline = test::readFile(proc / "cmdline");
            const std::string environ = test::readFile(proc / "environ");
            std::lock_guard lock(mutex_);
            programs_.insert(names[pid]);
            for (const Canary& c : kCanaries) {
                for (const auto& [what, text] : {std::pair{"argv", &cmdline}, std::pair{"environ", &environ}}) {
                    if (text->find(c.text) != std::string::npos) {
                        findings_.insert(keyName(c.key) + " in the " + what + " of " + names[pid] + " (pid " +
                                         std::to_string(pid) + ")");
                    }
                }
            }
        }
        ++samples_;
    }

    mutable std::mutex mutex_;
    std::set<std::string> findings_;
    std::set<std::string> programs_;
    std::atomic<std::size_t> samples_{0};
    std::jthread thread_;
};

class CanarySweepTest : public ::testing::Test {
protected:
    test::TlsSmtpOptions smtpOptions() const {
        test::TlsSmtpOptions o;
        o.mode = test::TlsMode::StartTls;
        o.certificate = ca_.loopback().certificate;
        o.key = ca_.loopback().key;
        o.user = kMailUser;
        o.password = canaryOf(keys::kEmailPwd);
        return o;
    }

    void SetUp() override {
        ASSERT_TRUE(ca_.made()) << ca_.errors();
        ASSERT_TRUE(web_.listening()) << web_.errors();
        ASSERT_TRUE(smtp_.listening()) << smtp_.errors();
        ASSERT_TRUE(ftp_.listening()) << ftp_.errors();
        auto started = mock_.start(true);
        ASSERT_TRUE(started.ok()) << started.error().text;
        device_ = mock_.addEthernetDevice("eth0", "eth0");
        mock_.scriptActivation(device_, kActivating);
        profile_ = mock_.addProfile(
            "{'connection': {'id': '" + std::string(kEntry) + "', 'type': 'pppoe'}, 'pppoe': {'username': '" +
            kRasLogin + "', 'password-flags': dbus.UInt32(" + std::to_string(nm::kSecretFlagAgentOwned) + ")}}");
        ASSERT_FALSE(profile_.empty());
        home_ = tmp_ / "app";
        fs::create_directories(home_);
    }

    std::unique_ptr<test::Process> start(std::vector<std::string> args, const std::string& name,
                                         std::optional<std::string> input = std::nullopt) {
        args.insert(args.begin(), test::daemonPath().string());
        test::Process::Options options;
        options.argv = std::move(args);
        options.env = test::isolatedDaemonEnvironment(tmp_.path());
        options.env["DBUS_SYSTEM_BUS_ADDRESS"] = mock_.address();
        options.input = std::move(input);
        options.outFile = tmp_ / (name + ".out");
        options.errFile = tmp_ / (name + ".err");
        runs_.push_back(name);
        auto process = std::make_unique<test::Process>(std::move(options));
        EXPECT_TRUE(process->started()) << name;
        return process;
    }
    std::string errorsOf(const std::string& name) const { return test::readFile(tmp_ / (name + ".err")); }

    void setting(const keys::Key& key, const std::string& value) {
        const std::string name = "set-" + std::to_string(runs_.size());
        auto run = start({"--home", home_.string(), "--set", keyName(key) + "=" + value}, name);
        ASSERT_EQ(run->wait(kCommandLimit), 0) << keyName(key) << "\n" << errorsOf(name);
    }
    void password(const keys::Key& key) {
        const std::string name = "set-secret-" + std::to_string(runs_.size());
        auto run =
            start({"--home", home_.string(), "--set-secret", keyName(key)}, name, std::string(canaryOf(key)) + "\n");
        ASSERT_EQ(run->wait(kCommandLimit), 0) << keyName(key) << "\n" << errorsOf(name);
        ASSERT_TRUE(isProtectedValue(keys::readText(ini(), key))) << keyName(key);
    }

    // A dial-up user (NetworkManager) with every notification that sends a password configured.
    void seedSettings() {
        const std::string web = "http://127.0.0.1:" + std::to_string(web_.port());
        const std::vector<std::pair<keys::Key, std::string>> settings = {
            {keys::kMiscLanguage, std::to_string(kLanguageEnglish)},
            {keys::kMiscCheckUpdates, "0"},
            {keys::kMiscCheckUsers, "0"},
            {keys::kRasCheckRas, "0"},
            {keys::kRasSelected, kEntry},
            {keys::kRasLogin, kRasLogin},
            {keys::kRasBackend, std::string(kDialerBackendNetworkManager)},
            {keys::kDnsUser, kDnsUser},
            {keys::kDnsHost, "joe.example.net"},
            {keys::kDnsUpdateUrl, web},
            {keys::kNoIpUser, kNoIpUser},
            {keys::kNoIpHost, "ann.example.net"},
            {keys::kNoIpUpdateUrl, web},
            {keys::kConfigFtp, ftp_.address()},
            {keys::kConfigUser, kFtpUser},
            {keys::kConfigFtpSecurity, "1"},
            {keys::kEmailServer, smtp_.server()},
            {keys::kEmailFromAddress, "quibnet@example.net"},
            {keys::kEmailFromName, "Quibnet"},
            {keys::kEmailToAddress, "joe@example.net"},
            {keys::kEmailSecurity, "1"},
            {keys::kEmailUser, kMailUser},
        };
        for (const auto& [key, value] : settings) {
            ASSERT_NO_FATAL_FAILURE(setting(key, value));
        }
        for (const keys::Key& key : keys::kProtectedKeys) {
            ASSERT_NO_FATAL_FAILURE(password(key));
        }
        test::writeFile(home_ / kIpPageFileName, "<HTML><P>#NEWIP# (was #OLDIP#)</P></HTML>\n");
    }

    fs::path ini() const { return home_ / kSettingsFileName; }
    fs::path log() const { return home_ / kEventLogFileName; }

    std::size_t countOf(StringId id) const {
        const auto texts = test::eventTexts(log());
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), en(id)));
    }

    // NetworkManager's part of the dial: the connection gets its address, the password is asked
    // of the daemon's agent (its answer hashed by the mock, so the mock keeps no copy), then the
    // connection is activated.
    void answerActivation() {
        test::BusMonitor& bus = mock_.monitor();
        const std::size_t called = bus.waitFor(
            [](const BusRecord& r) { return r.type == SD_BUS_MESSAGE_METHOD_CALL && r.member == "ActivateConnection"; },
            kDialLimit);
        ASSERT_NE(called, 0u) << "no dial\n" << errorsOf("daemon");
        const auto paths = mock_.activePaths();
        ASSERT_FALSE(paths.empty());
        const std::string active = paths.back();
        ASSERT_TRUE(
            mock_.py("qn_ip4('" + active + "', '" + kPublicAddress + "', 32, '', '" + kPeerAddress + "')").ok());
        ASSERT_NE(
            bus.waitFor([&](const BusRecord& r) { return r.member == "Get" && r.path == active; }, kDialLimit, called),
            0u);
        agent_ = bus.waitForCallSender("Register", 1, kDialLimit);
        ASSERT_FALSE(agent_.empty()) << "no secret agent";
        EXPECT_EQ(mock_.askSecrets(agent_, profile_, kSecretSetting, kAllowInteraction),
                  std::string(kSecretSetting) + ".password=" + test::sha256Hex(canaryOf(keys::kRasPassword)));
        mock_.setActiveState(active, kActivated, nm::kActiveReasonNone);
    }

    // Every file under the test's scratch folder: the app folder, the key folder (XDG_CONFIG_HOME),
    // the outputs and errors of every run.
    void expectNoCanaryInFiles() const {
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(tmp_.path())) {
            if (!entry.is_regular_file()) {
                continue;
            }
            ++files;
            const std::string content = test::readFile(entry.path());
            for (const Canary& c : kCanaries) {
                EXPECT_EQ(content.find(c.text), std::string::npos) << keyName(c.key) << " in " << entry.path();
            }
        }
        EXPECT_GE(files, runs_.size() * 2 + 3) << "the outputs, the settings, the log and the key were looked at";
    }

    // A request to a DNS service: its own account as the basic credentials, and (No-IP) its own
    // password as pass=; no other password anywhere in it.
    void expectDnsRequest(const test::PeerRequest& r, const char* user, const keys::Key& key, bool passInQuery) const {
        const std::string own = canaryOf(key);
        EXPECT_EQ(r.header("authorization"), "Basic " + base64Of(std::string(user) + ":" + own)) << r.target;
        const std::size_t pass = r.target.find("&pass=" + own + "&");
        EXPECT_EQ(pass != std::string::npos, passInQuery) << r.target;
        std::string rest = r.target;
        if (pass != std::string::npos) {
            rest.erase(pass, 7 + own.size());
        }
        for (const Canary& c : kCanaries) {
            EXPECT_EQ(rest.find(c.text), std::string::npos) << keyName(c.key) << " in " << r.target;
            for (const auto& [name, value] : r.headers) {
                EXPECT_EQ(value.find(c.text), std::string::npos) << keyName(c.key) << " in " << name;
                if (name != "authorization") {
                    EXPECT_EQ(value.find(base64Of(std::string(user) + ":" + own)), std::string::npos) << name;
                }
            }
        }
    }

    test::TestCa ca_;
    test::TrustStoreOverride trust_{ca_.ca()};  // the daemons inherit it
    test::HttpPeer web_{{
        {"/nic/update",
         {test::PeerAnswer(200, "good 198.51.100.7\n", {}, 0, std::string(kDnsUser) + ":" + canaryOf(keys::kDnsPwd))}},
        {"/update.php",
         {test::PeerAnswer(200, "good 198.51.100.7\n", {}, 0,
                           std::string(kNoIpUser) + ":" + canaryOf(keys::kNoIpPwd))}},
    }};
    test::SmtpPeer smtp_{smtpOptions()};
    test::FtpPeer ftp_{kFtpUser, canaryOf(keys::kConfigPwd),
                       test::FtpPeer::Tls{ca_.loopback().certificate, ca_.loopback().key}};
    test::NmMock mock_;
    test::TempDir tmp_;
    fs::path home_;
    std::string device_;
    std::string profile_;
    std::string agent_;
    std::vector<std::string> runs_;
    ProcessSampler sampler_;  // last: it runs from the first process to the test's end
};

TEST_F(CanarySweepTest, NoPasswordLeavesItsProtocol) {
    // One canary per protected setting, and no protected setting without one.
    ASSERT_EQ(std::size(kCanaries), keys::kProtectedKeys.size());
    for (const keys::Key& key : keys::kProtectedKeys) {
        ASSERT_NE(std::string(canaryOf(key)), "") << keyName(key);
    }
    ASSERT_NO_FATAL_FAILURE(seedSettings());

    auto daemon = start({"--home", home_.string()}, "daemon");
    ASSERT_NO_FATAL_FAILURE(answerActivation());
    bool ended = false;
    (void)test::waitUntil(
        [&] {
            ended = countOf(str::kFtpUpdateTerminated) >= 1 &&
                    countOf(str::kIpMailSent) + countOf(str::kIpMailFailed) >= 1 &&
                    countOf(str::kHttpUpdateSuccessful) + countOf(str::kHttpUpdateFailed) >= 2;
            return ended || !daemon->running();
        },
        kNotifyLimit);
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(kStopLimit), 0) << "signal " << daemon->signalled() << "\n" << errorsOf("daemon");
    sampler_.stopNow();
    std::cout << "---- Quibnet.LOG ----\n";
    for (const std::string& line : test::eventLines(log())) {
        std::cout << line << '\n';
    }
    std::cout << "---- /proc sampled " << sampler_.samples() << " times; programs seen:";
    for (const std::string& program : sampler_.programs()) {
        std::cout << ' ' << program;
    }
    std::cout << std::endl;
    ASSERT_TRUE(ended) << "the notifications did not all end\n" << errorsOf("daemon");

    // Every feature that sends a password did so, and succeeded: each password was the right one.
    EXPECT_EQ(countOf(str::kRasConnected), 1u);
    EXPECT_EQ(countOf(str::kHttpUpdateSuccessful), 2u) << "DynDNS and No-IP";
    EXPECT_EQ(countOf(str::kFtpUpdateSuccessful), 1u);
    EXPECT_EQ(countOf(str::kIpMailSent), 1u);
    const test::SmtpTranscript mail = smtp_.transcript();
    ASSERT_EQ(mail.messages.size(), 1u) << smtp_.errors();

    // Files, outputs, command lines and environments: nowhere.
    expectNoCanaryInFiles();
    EXPECT_TRUE(sampler_.programs().count("quibnetd")) << "the daemon itself was never sampled";
    for (const std::string& finding : sampler_.findings()) {
        ADD_FAILURE() << finding;
    }

    // The dial: the RAS password only in the agent's answers to NetworkManager; no other password
    // on the bus at all.
    const std::string networkManager = mock_.owner();
    std::size_t carrying = 0;
    for (const BusRecord& record : mock_.monitor().records()) {
        for (const Canary& c : kCanaries) {
            if (record.dump.find(c.text) == std::string::npos) {
                continue;
            }
            ++carrying;
            EXPECT_TRUE(keys::sameKey(c.key, keys::kRasPassword)) << keyName(c.key) << " on the bus:\n" << record.dump;
            EXPECT_EQ(record.type, SD_BUS_MESSAGE_METHOD_RETURN);
            EXPECT_EQ(record.sender, agent_);
            EXPECT_EQ(record.destination, networkManager);
        }
    }
    EXPECT_EQ(carrying, 1u) << "one answer for the one dial";

    // The DNS services: each its own account, No-IP's password in its query as its protocol has it.
    std::size_t dynDns = 0;
    std::size_t noIp = 0;
    for (const test::PeerRequest& r : web_.requests()) {
        SCOPED_TRACE(r.target);
        if (r.target.starts_with("/nic/update?")) {
            ++dynDns;
            expectDnsRequest(r, kDnsUser, keys::kDnsPwd, false);
        } else if (r.target.starts_with("/update.php?")) {
            ++noIp;
            expectDnsRequest(r, kNoIpUser, keys::kNoIpPwd, true);
        } else {
            ADD_FAILURE() << "a request to no service";
        }
    }
    EXPECT_EQ(dynDns, 1u);
    EXPECT_EQ(noIp, 1u);

    // The mail: the log-in inside TLS (the server saw AUTH only after STARTTLS), no password in
    // clear in any command, and none in the message.
    const auto startTls = std::find(mail.commands.begin(), mail.commands.end(), "STARTTLS");
    const auto auth = std::find_if(mail.commands.begin(), mail.commands.end(),
                                   [](const std::string& c) { return c.starts_with("AUTH "); });
    EXPECT_NE(startTls, mail.commands.end());
    EXPECT_NE(auth, mail.commands.end());
    EXPECT_LT(startTls, auth) << "the log-in came before the encryption";
    // No password in any command the server received, as itself or in either log-in's encoding
    // (the server's log masks AUTH's own argument; the accepted log-in shows the right password
    // went there).
    for (const std::string& command : mail.commands) {
        for (const Canary& c : kCanaries) {
            for (const std::string& form :
                 {std::string(c.text), AuthPlainResponse(kMailUser, c.text), base64Of(c.text)}) {
                EXPECT_EQ(command.find(form), std::string::npos) << keyName(c.key) << " in " << command;
            }
        }
    }
    for (const test::MailPart& part : mail.messages[0].parts) {
        for (const Canary& c : kCanaries) {
            EXPECT_EQ(part.text.find(c.text), std::string::npos) << keyName(c.key) << " in the mail";
        }
    }
    for (const auto& [name, value] : mail.messages[0].headers) {
        for (const Canary& c : kCanaries) {
            EXPECT_EQ(value.find(c.text), std::string::npos) << keyName(c.key) << " in " << name;
        }
    }

    // The FTP commands (the server logs each, PASS's argument masked): the log-in after AUTH
    // TLS, and no password in any other command.
    const std::string ftpLog = ftp_.errors();
    const std::size_t ftpTls = ftpLog.find("AUTH TLS");
    const std::size_t ftpPass = ftpLog.find("PASS");
    EXPECT_NE(ftpTls, std::string::npos) << ftpLog;
    EXPECT_NE(ftpPass, std::string::npos) << ftpLog;
    EXPECT_LT(ftpTls, ftpPass) << "the FTP log-in came before the encryption";
    for (const Canary& c : kCanaries) {
        EXPECT_EQ(ftpLog.find(c.text), std::string::npos) << keyName(c.key) << " in an FTP command";
    }

    // The page on the FTP server: the address, no password.
    const std::string page = test::readFile(ftp_.root() / "myip" / "myip.html");
    EXPECT_NE(page.find(kPublicAddress), std::string::npos) << page;
    for (const Canary& c : kCanaries) {
        EXPECT_EQ(page.find(c.text), std::string::npos) << keyName(c.key) << " in the page";
    }
}

}  // namespace
}  // namespace quibnet
