/*
 * Tests the dynamic DNS update from the settings file to the log: two request builders, the judge
 * of the service's answer, the worker that sends one request, and the updater that starts a worker
 * per complete account. The builder and answer tests are plain calls over tables. The worker tests
 * call DnsUpdateThread on the test's own thread, with queued HTTP answers and a message list
 * compared afterwards. The updater tests run real threads, so they wait for running() to reach
 * zero, or destroy the updater, before reading results. Outcomes are read back from CHECKS.INI in
 * a temporary folder.
 */
#include "notify/DynDns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeHttp.h"
#include "fakes/FakeMonitorMessages.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

using test::FakeHttp;

constexpr const char* kAddress = "192.0.2.7";
// Holds '&' and '#', which would split or end a query if sent raw. In a URL it has to appear as
// s3cr%26t%231.
constexpr const char* kPassword = "s3cr&t#1";

std::string en(StringId id) {
    return tr(id, kLanguageEnglish);
}

// ---------------------------------------------------------------------------------------------
// The request builders

struct DynDnsCase {
    const char* name;
    DynDnsSettings settings;
    const char* url;
};

// The option numbers go in unchecked so that the tables can hold values out of range. For
// wildcard, 0 gives OFF, 1 gives ON and 2 gives NOCHG; for backMx and offline, 0 gives NO and 1
// gives YES. Another number leaves its parameter out of the URL.
DynDnsSettings dynDns(const char* base, const char* host, int wildcard, const char* mx, int backMx, int offline) {
    DynDnsSettings s;
    s.updateUrl = base;
    s.user = "joe";
    s.password = kPassword;
    s.host = host;
    s.wildcard = wildcard;
    s.mx = mx;
    s.backMx = backMx;
    s.offline = offline;
    return s;
}

constexpr const char* kDyn = "https://members.dyndns.org";

TEST(DynDnsRequest, BuildsThePathAndQueryOfEachOptionCombination) {
    // The rows also pin the order of the parameters: system, hostname, myip, wildcard, mx, backmx,
    // offline. backmx depends on mx, so a backMx of 1 with an empty mx is dropped. The 9s in the
    // row with two host names are just out of range; they silence the options so that the row
    // shows only the encoded comma.
    const DynDnsCase cases[] = {
        {"example of the protocol", dynDns(kDyn, "joe.example.net", 1, "", 0, 0),
         "https://members.dyndns.org/nic/update?system=dyndns&hostname=joe.example.net&myip=192.0.2.7"
         "&wildcard=ON&offline=NO"},
        {"mx with backmx yes", dynDns(kDyn, "joe.example.net", 0, "mx.example.net", 1, 0),
         "https://members.dyndns.org/nic/update?system=dyndns&hostname=joe.example.net&myip=192.0.2.7"
         "&wildcard=OFF&mx=mx.example.net&backmx=YES&offline=NO"},
        {"nochg, backmx no, offline", dynDns(kDyn, "joe.example.net", 2, "mx.example.net", 0, 1),
         "https://members.dyndns.org/nic/update?system=dyndns&hostname=joe.example.net&myip=192.0.2.7"
         "&wildcard=NOCHG&mx=mx.example.net&backmx=NO&offline=YES"},
        {"empty mx sends neither mx nor backmx", dynDns(kDyn, "joe.example.net", 0, "", 1, 1),
         "https://members.dyndns.org/nic/update?system=dyndns&hostname=joe.example.net&myip=192.0.2.7"
         "&wildcard=OFF&offline=YES"},
        {"values out of range add nothing", dynDns(kDyn, "joe.example.net", 3, "mx.example.net", 7, -1),
         "https://members.dyndns.org/nic/update?system=dyndns&hostname=joe.example.net&myip=192.0.2.7"
         "&mx=mx.example.net"},
        {"wildcard out of range leaves the others", dynDns(kDyn, "joe.example.net", -1, "", 0, 1),
         "https://members.dyndns.org/nic/update?system=dyndns&hostname=joe.example.net&myip=192.0.2.7&offline=YES"},
        {"legacy host and port", dynDns("http://members.dyndns.org:8245", "joe.example.net", 0, "", 0, 0),
         "http://members.dyndns.org:8245/nic/update?system=dyndns&hostname=joe.example.net&myip=192.0.2.7"
         "&wildcard=OFF&offline=NO"},
        {"a final slash of the host setting", dynDns("https://ddns.example.org/", "joe.example.net", 0, "", 0, 0),
         "https://ddns.example.org/nic/update?system=dyndns&hostname=joe.example.net&myip=192.0.2.7"
         "&wildcard=OFF&offline=NO"},
        {"several host names", dynDns(kDyn, "a.example.net,b.example.net", 9, "", 9, 9),
         "https://members.dyndns.org/nic/update?system=dyndns&hostname=a.example.net%2Cb.example.net"
         "&myip=192.0.2.7"},
        {"'&' and '#' in settings cannot add or cut a parameter",
         dynDns(kDyn, "joe.example.net&offline=YES#x", 0, "mx.example.net&wildcard=ON", 1, 0),
         "https://members.dyndns.org/nic/update?system=dyndns&hostname=joe.example.net%26offline%3DYES%23x"
         "&myip=192.0.2.7&wildcard=OFF&mx=mx.example.net%26wildcard%3DON&backmx=YES&offline=NO"},
    };
    for (const DynDnsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DnsRequest request = buildDynDnsRequest(c.settings, kAddress);
        EXPECT_EQ(request.http.url, c.url);
        EXPECT_EQ(request.loggedUrl, c.url);  // nothing to hide: the account goes as basic credentials
        EXPECT_EQ(request.http.basicUser, "joe");
        EXPECT_EQ(request.http.basicPassword, kPassword);
        // The part of the password before its '&' reads the same raw and percent-encoded, so this
        // one search catches both forms.
        EXPECT_EQ(request.http.url.find("s3cr"), std::string::npos);
    }
}

TEST(DynDnsRequest, EncodesTheAddressAndKeepsUnreservedCharacters) {
    EXPECT_EQ(percentEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(percentEncode("a b&c=d#e/f?g%h+i@j"), "a%20b%26c%3Dd%23e%2Ff%3Fg%25h%2Bi%40j");
    // Encoding works byte by byte: the two UTF-8 bytes of one accented letter become two escapes,
    // with upper-case hex digits.
    EXPECT_EQ(percentEncode("\xC3\xA9"), "%C3%A9");
    // With the three options out of range and no mx, myip is the last parameter, so the expected
    // URL ends with the encoded address.
    DynDnsSettings s = dynDns(kDyn, "h", 9, "", 9, 9);
    EXPECT_EQ(buildDynDnsRequest(s, "1.2.3.4&x").http.url,
              "https://members.dyndns.org/nic/update?system=dyndns&hostname=h&myip=1.2.3.4%26x");
}

// url is what goes to the server, logged is the same address as it may be shown. They differ only
// in the value of pass, where the twelve characters of the encoded password become eight
// asterisks.
struct NoIpCase {
    const char* name;
    const char* base;
    const char* user;
    const char* host;
    const char* url;
    const char* logged;
};

TEST(NoIpRequest, PutsThePasswordInTheQueryAndShowsItAsAsterisks) {
    const NoIpCase cases[] = {
        {"default host", "https://dynupdate.no-ip.com", "joe", "joe.no-ip.org",
         "https://dynupdate.no-ip.com/update.php?username=joe&pass=s3cr%26t%231&host=joe.no-ip.org&ip=192.0.2.7",
         "https://dynupdate.no-ip.com/update.php?username=joe&pass=********&host=joe.no-ip.org&ip=192.0.2.7"},
        {"legacy port, mail address as account", "http://dynupdate.no-ip.com:8245", "joe@example.com", "joe.no-ip.org",
         "http://dynupdate.no-ip.com:8245/update.php?username=joe%40example.com&pass=s3cr%26t%231&host=joe.no-ip.org"
         "&ip=192.0.2.7",
         "http://dynupdate.no-ip.com:8245/update.php?username=joe%40example.com&pass=********&host=joe.no-ip.org"
         "&ip=192.0.2.7"},
        {"a host that tries to add the address", "https://dynupdate.no-ip.com/", "joe", "h.no-ip.org&ip=6.6.6.6",
         "https://dynupdate.no-ip.com/update.php?username=joe&pass=s3cr%26t%231&host=h.no-ip.org%26ip%3D6.6.6.6"
         "&ip=192.0.2.7",
         "https://dynupdate.no-ip.com/update.php?username=joe&pass=********&host=h.no-ip.org%26ip%3D6.6.6.6"
         "&ip=192.0.2.7"},
    };
    for (const NoIpCase& c : cases) {
        SCOPED_TRACE(c.name);
        NoIpSettings s;
        s.updateUrl = c.base;
        s.user = c.user;
        s.password = kPassword;
        s.host = c.host;
        const DnsRequest request = buildNoIpRequest(s, kAddress);
        EXPECT_EQ(request.http.url, c.url);
        EXPECT_EQ(request.loggedUrl, c.logged);
        EXPECT_EQ(request.http.basicUser, c.user);
        EXPECT_EQ(request.http.basicPassword, kPassword);
        // An error text quoting the URL shows it masked.
        EXPECT_EQ(recordText(std::string("Failed: ") + c.url, request.masks), std::string("Failed: ") + c.logged);
    }
}

TEST(DnsSettings, ReadFromTheSettingsFileWithDefaultsAndTheSecretPassword) {
    test::TempDir dir;
    const auto ini = dir / "QUIBNET.INI";
    // Built before the file exists, yet it must yield the passwords written further down, so they
    // have to be looked up when the settings are read and not when this object is made.
    const SecretSettings secrets(ini, nullptr);  // clear passwords still read
    // There is no settings file at this point. The update address already has its default, but
    // that does not make an account complete: user, password and host are still unset.
    const DynDnsSettings none = readDynDnsSettings(ini, secrets);
    EXPECT_FALSE(none.complete());
    EXPECT_EQ(none.updateUrl, "https://members.dyndns.org");
    EXPECT_EQ(readNoIpSettings(ini, secrets).updateUrl, "https://dynupdate.no-ip.com");

    test::writeFile(
        ini,
        "[DNS]\r\nUSER=joe\r\nPWD=dynpass\r\nHOST=joe.example.net\r\nWILDCARD=2\r\nMX=mx.example.net\r\n"
        "BACKMX=1\r\nOFFLINE=1\r\nUPDATEURL=\r\n[NOIP]\r\nUSER=ann\r\nPWD=noippass\r\nHOST=ann.no-ip.org\r\n"
        "UPDATEURL=http://127.0.0.1:8245\r\n");
    const DynDnsSettings d = readDynDnsSettings(ini, secrets);
    EXPECT_TRUE(d.complete());
    EXPECT_EQ(d.updateUrl, "https://members.dyndns.org");  // empty counts as unset
    EXPECT_EQ(d.password, "dynpass");
    EXPECT_EQ(d.wildcard, 2);
    EXPECT_EQ(d.mx, "mx.example.net");
    EXPECT_EQ(d.backMx, 1);
    EXPECT_EQ(d.offline, 1);
    const NoIpSettings n = readNoIpSettings(ini, secrets);
    EXPECT_TRUE(n.complete());
    EXPECT_EQ(n.updateUrl, "http://127.0.0.1:8245");
    EXPECT_EQ(n.password, "noippass");
}

// ---------------------------------------------------------------------------------------------
// The answer parser

struct AnswerCase {
    long status;
    const char* body;
    bool success;
    const char* error;  // English
};

// The status is judged before the body. Outside 200 to 299 the body has no say: 403 with "good"
// still fails, and 401 with "badauth" reports the status text instead of the meaning of the word.
// Within the range the body decides, so 204 with "good" succeeds.
TEST(DnsAnswer, SucceedsOnlyOnGoodOrNochgWithA2xxStatus) {
    // Leading blanks and line ends are skipped before the first word is taken, which is why " \r\n
    // good" succeeds and a body of line ends alone counts as empty. The word is compared whole and
    // with its case: "goodbye" and "GOOD" are both unrecognised.
    const AnswerCase cases[] = {
        {200, "good 192.0.2.7", true, ""},
        {200, "nochg 192.0.2.7\r\n", true, ""},
        {204, "good", true, ""},
        {200, " \r\n good 192.0.2.7", true, ""},
        {200, "badauth", false, "badauth (user name or password refused)"},
        {200, "!donator\n", false, "!donator (option reserved for paying accounts)"},
        {200, "notfqdn", false, "notfqdn (the host name is not a fully qualified domain name)"},
        {200, "nohost", false, "nohost (host name unknown for this account)"},
        {200, "numhost", false, "numhost (too many host names in the request)"},
        {200, "abuse", false, "abuse (host name blocked for abuse)"},
        {200, "badagent", false, "badagent (client program refused by the service)"},
        {200, "dnserr", false, "dnserr (DNS error at the service)"},
        {200, "911", false, "911 (service failure or maintenance, try again later)"},
        {200, "", false, "empty answer"},
        {200, " \r\n\r\n", false, "empty answer"},
        {200, "<!DOCTYPE html><html><body>Welcome</body></html>", false, "HTML page instead of an update answer"},
        {200, "\n<html>", false, "HTML page instead of an update answer"},
        {200, "goodbye", false, "goodbye (unrecognised answer)"},
        {200, "GOOD", false, "GOOD (unrecognised answer)"},
        {401, "badauth", false, "HTTP 401 (access refused)"},
        {403, "good", false, "HTTP 403 (access refused)"},
        {404, "", false, "HTTP 404 (address not found on the server)"},
        {400, "good", false, "HTTP 400 (request refused by the server)"},
        {500, "good", false, "HTTP 500 (server error)"},
        {503, "911", false, "HTTP 503 (server error)"},
        {302, "", false, "HTTP 302 (unexpected HTTP status)"},
        {199, "good", false, "HTTP 199 (unexpected HTTP status)"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        const DnsVerdict verdict = judgeDnsAnswer(HttpResponse{c.status, c.body}, kLanguageEnglish);
        EXPECT_EQ(verdict.success, c.success);
        EXPECT_EQ(verdict.error, c.error);
    }
}

// Several host names in one request: one answer line per host, and every one is judged.
TEST(DnsAnswer, EveryLineOfASeveralHostAnswerIsJudged) {
    struct Case {
        const char* body;
        bool success;
        const char* error;
    };
    // The refused rows begin with a successful line, so judging the first line alone would let
    // them pass. The error is that of the refusing line. A blank line between answers is passed
    // over: the third row reports badauth, not an empty answer.
    const Case cases[] = {
        {"good 192.0.2.7\nnochg 192.0.2.7\n", true, ""},
        {"good 192.0.2.7\r\nnohost\r\n", false, "nohost (host name unknown for this account)"},
        {"good 192.0.2.7\n\nbadauth", false, "badauth (user name or password refused)"},
        {"nochg 192.0.2.7\ngood 192.0.2.7\nabuse\n", false, "abuse (host name blocked for abuse)"},
        {"good 192.0.2.7\nwhatever\n", false, "whatever (unrecognised answer)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const DnsVerdict verdict = judgeDnsAnswer(HttpResponse{200, c.body}, kLanguageEnglish);
        EXPECT_EQ(verdict.success, c.success);
        EXPECT_EQ(verdict.error, c.error);
    }
}

TEST(DnsAnswer, SpeaksTheUsersLanguageAndQuotesAtMostFortyCharactersOfAnUnknownWord) {
    EXPECT_EQ(judgeDnsAnswer(HttpResponse{200, "badauth"}, kLanguageFrench).error,
              "badauth (nom d'utilisateur ou mot de passe refusé)");
    EXPECT_EQ(judgeDnsAnswer(HttpResponse{500, ""}, kLanguageFrench).error, "HTTP 500 (erreur du serveur)");
    // Sixty characters against a limit of forty: the quoted word keeps its first forty, with no
    // mark for the twenty dropped.
    const std::string word(60, 'x');
    EXPECT_EQ(judgeDnsAnswer(HttpResponse{200, word}, kLanguageEnglish).error,
              std::string(40, 'x') + " (unrecognised answer)");
}

// The s suffix keeps the NUL inside the string, where a plain literal would end at it. The address
// is a separate literal because "\0192" would be read as the octal escape \01 followed by "92".
TEST(DnsAnswer, AnUnknownWordIsQuotedWholeWithItsControlCharactersShown) {
    using namespace std::string_literals;
    // A NUL in the word would end the failure text at "good", which would read as a refused "good".
    EXPECT_EQ(judgeDnsAnswer(HttpResponse{200, "good\0"s + "192.0.2.7\n"}, kLanguageEnglish).error,
              "good?192.0.2.7 (unrecognised answer)");
    // ESC is replaced by a single '?', and the printable rest of the terminal sequence stays, so
    // the word no longer begins with "good" and nothing reaches the screen as a command.
    EXPECT_EQ(judgeDnsAnswer(HttpResponse{200, "\x1b[2Jgood"}, kLanguageEnglish).error,
              "?[2Jgood (unrecognised answer)");
}

TEST(DnsAnswerLines, EachAnswerLineHasTheLabelButTheClosingLineGoesAlone) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(labelledAnswerLines("", "L", kLanguageEnglish), Lines{});
    // The line end that closes the answer does not open another line, so one label and one text
    // come out.
    EXPECT_EQ(labelledAnswerLines("good\r\n", "L", kLanguageEnglish), (Lines{"L", "good"}));
    // An empty line in the middle is kept and gets its own label, unlike in judgeDnsAnswer, which
    // passes over it. The log thus shows the answer as it was laid out.
    EXPECT_EQ(labelledAnswerLines("a\n\nb", "L", kLanguageEnglish), (Lines{"L", "a", "L", "", "L", "b"}));
    // A line shows at most 259 characters. Of these 300, 41 are left out, and since no whole line
    // was dropped the closing note counts 0 lines. The note carries no label because it is not
    // part of the answer.
    EXPECT_EQ(labelledAnswerLines(std::string(300, 'x'), "L", kLanguageEnglish),
              (Lines{"L", std::string(259, 'x'), "Answer cut: 0 lines and 41 characters not shown"}));
    // An empty label removes the label lines altogether instead of leaving blank ones.
    EXPECT_EQ(labelledAnswerLines("a\nb", "", kLanguageEnglish), (Lines{"a", "b"}));
}

// ---------------------------------------------------------------------------------------------
// The worker, run on the test's thread

struct Alerts {
    std::mutex mutex;
    std::vector<FailureAlert> sent;
    // The hook keeps a pointer to this object, so the Alerts must outlive whatever holds the hook.
    // The lock covers calls from a worker thread; the tests read sent without it because run() has
    // returned by then.
    FailureAlertHook hook() {
        return [this](const FailureAlert& alert, std::stop_token) {
            std::lock_guard lock(mutex);
            sent.push_back(alert);
        };
    }
};

// Runs one worker from start to end inside the calling test. job() gives a job that is complete
// and valid, each test changes only what it is about, and run() returns when the worker is done,
// so log lines, records and alerts can be read without waiting.
class DnsWorkerTest : public ::testing::Test {
protected:
    std::unique_ptr<DnsUpdateJob> job(std::string label = en(str::kDynDnsAnswer)) {
        auto j = std::make_unique<DnsUpdateJob>();
        j->host = "joe.example.net";
        j->request.url = "https://members.dyndns.org/nic/update?system=dyndns&hostname=joe.example.net";
        j->request.basicUser = "joe";
        j->request.basicPassword = kPassword;
        j->checksPath = checks;
        j->mail = MailSettings{"smtp.example.net", "me@example.net", "Me", "a@example.net,b@example.net"};
        j->answerLabel = std::move(label);
        j->language = kLanguageEnglish;
        // Returns at once, as if the link were up, and leaves a mark. Together with the mark of an
        // HTTP hook it shows which came first.
        j->waitForLink = [this](std::stop_token) { order.push_back("wait"); };
        return j;
    }
    // The job passes to the worker and cannot be used afterwards, so a test has to build a new one
    // for each run. The default stop token has no source behind it and can therefore never ask for
    // a stop.
    void run(std::unique_ptr<DnsUpdateJob> j, std::stop_token stop = {}) {
        DnsUpdateThread(std::move(j), DnsUpdateServices{http, messages, alerts.hook()}, stop);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& m : messages.messages()) {
            out.push_back(m.text);
        }
        return out;
    }
    std::string check(const keys::Key& key) const { return keys::readText(checks, key); }

    test::TempDir dir;
    // The order of these members matters, since they are initialised from top to bottom: the path
    // needs dir, and messages needs clock.
    std::filesystem::path checks = dir / "CHECKS.INI";
    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    FakeHttp http;
    Alerts alerts;
    std::vector<std::string> order;
};

// DynDNS and No-IP of one address change: one refusal makes the change's record "0" with the
// refusal's text, whichever of the two answers last.
TEST_F(DnsWorkerTest, OneRefusalOfAChangeIsRecordedWhateverTheOrderOfTheAnswers) {
    for (const bool refusalFirst : {true, false}) {
        SCOPED_TRACE(refusalFirst ? "badauth first" : "good first");
        // The record is set to "0" and "OK" beforehand. A "0" after a first success then shows
        // that nothing was written yet, and the refusal's text at the end cannot be left over from
        // an earlier pass.
        keys::write(checks, keys::kCheckHttpUpdate, "0");
        keys::write(checks, keys::kCheckHttpError, "OK");
        // One outcome is shared by both jobs and told to expect two answers. It holds back a
        // success until the second answer is in, as either could still be a refusal.
        const auto outcome = std::make_shared<DnsChangeOutcome>(checks, 2);
        http.queue(FakeHttp::answer(200, refusalFirst ? "badauth\n" : "good 192.0.2.7\n"));
        http.queue(FakeHttp::answer(200, refusalFirst ? "good 192.0.2.7\n" : "badauth\n"));
        for (int i = 0; i < 2; ++i) {
            auto j = job();
            j->outcome = outcome;
            run(std::move(j));
            if (!refusalFirst && i == 0) {
                EXPECT_EQ(check(keys::kCheckHttpUpdate), "0") << "a success alone says nothing for the change";
            }
        }
        EXPECT_EQ(check(keys::kCheckHttpUpdate), "0");
        EXPECT_EQ(check(keys::kCheckHttpError), "badauth (user name or password refused)");
    }
    // Two successes: "1" and "OK" once both are in.
    const auto outcome = std::make_shared<DnsChangeOutcome>(checks, 2);
    // The loop above left "0" and the badauth text in the record, so the "1" and the "OK" checked
    // below must both be written by this change.
    http.queue(FakeHttp::answer(200, "good 192.0.2.7\n"));
    http.queue(FakeHttp::answer(200, "nochg 192.0.2.7\n"));
    for (int i = 0; i < 2; ++i) {
        auto j = job();
        j->outcome = outcome;
        run(std::move(j));
        EXPECT_EQ(check(keys::kCheckHttpUpdate), i == 0 ? "0" : "1");
    }
    EXPECT_EQ(check(keys::kCheckHttpError), "OK");
}

TEST_F(DnsWorkerTest, GoodAnswerLogsTheAnswerAndRecordsTheSuccess) {
    // The hook marks the moment of the request, so the order check further down proves that the
    // worker waited for the link before it sent anything.
    http.setHook([this](std::size_t) { order.push_back("request"); });
    http.queue(FakeHttp::answer(200, "good 192.0.2.7\n"));
    keys::write(checks, keys::kCheckHttpUpdate, "0");
    run(job());

    EXPECT_EQ(lines(), (std::vector<std::string>{en(str::kHttpConnectionAttempt), en(str::kHttpReadingResponse),
                                                 "DynDNS answer", "good 192.0.2.7", en(str::kHttpUpdateTerminated),
                                                 en(str::kHttpUpdateSuccessful)}));
    EXPECT_EQ(order, (std::vector<std::string>{"wait", "request"}));
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(http.requests()[0].basicUser, "joe");
    EXPECT_TRUE(http.requests()[0].passwordGiven);
    EXPECT_EQ(check(keys::kCheckHttpUpdate), "1");
    EXPECT_EQ(check(keys::kCheckHttpError), "OK");
    EXPECT_TRUE(alerts.sent.empty());
}

TEST_F(DnsWorkerTest, RefusalOfTheServiceIsAFailureWithItsMeaningAndAnAlert) {
    http.queue(FakeHttp::answer(200, "badauth"));
    // Starts from a recorded success, so the "0" checked below has to come from this refusal.
    keys::write(checks, keys::kCheckHttpUpdate, "1");
    run(job(en(str::kNoIpAnswer)));

    const std::string error = "badauth (user name or password refused)";
    // A failure logs its headline twice, before and after the detail, which makes eight lines
    // where a success has six.
    EXPECT_EQ(lines(), (std::vector<std::string>{en(str::kHttpConnectionAttempt), en(str::kHttpReadingResponse),
                                                 "No-IP answer", "badauth", en(str::kHttpUpdateTerminated),
                                                 en(str::kHttpUpdateFailed), error, en(str::kHttpUpdateFailed)}));
    EXPECT_EQ(check(keys::kCheckHttpUpdate), "0");
    EXPECT_EQ(check(keys::kCheckHttpError), error);
    ASSERT_EQ(alerts.sent.size(), 1u);
    EXPECT_EQ(alerts.sent[0].subject, "HTTP update failed");
    EXPECT_EQ(alerts.sent[0].detail, error);
    EXPECT_EQ(alerts.sent[0].mail.server, "smtp.example.net");
    EXPECT_EQ(alerts.sent[0].mail.fromAddress, "me@example.net");
    EXPECT_EQ(alerts.sent[0].mail.fromName, "Me");
    EXPECT_EQ(alerts.sent[0].mail.toList, "a@example.net,b@example.net");
}

TEST_F(DnsWorkerTest, TransportErrorIsRecordedLoggedAndAlertedInTheUsersLanguage) {
    // The text ends in CRLF on purpose: the same error is expected without it in the log, the
    // record and the alert. As no answer came, the lines about reading the response and ending the
    // update are absent.
    http.queue(FakeHttp::failure("Could not resolve host: members.dyndns.org\r\n", 6));
    auto j = job();
    j->language = kLanguageFrench;
    run(std::move(j));

    const std::string failed = tr(str::kHttpUpdateFailed, kLanguageFrench);
    const std::string error = "Could not resolve host: members.dyndns.org";
    EXPECT_EQ(lines(),
              (std::vector<std::string>{tr(str::kHttpConnectionAttempt, kLanguageFrench), failed, error, failed}));
    EXPECT_EQ(check(keys::kCheckHttpUpdate), "0");
    EXPECT_EQ(check(keys::kCheckHttpError), error);
    ASSERT_EQ(alerts.sent.size(), 1u);
    EXPECT_EQ(alerts.sent[0].subject, failed);
    EXPECT_EQ(alerts.sent[0].detail, error);
}

TEST_F(DnsWorkerTest, AnErrorQuotingTheNoIpUrlShowsNoPassword) {
    NoIpSettings s;
    s.updateUrl = "https://dynupdate.no-ip.com";
    s.user = "joe";
    s.password = kPassword;
    s.host = "joe.no-ip.org";
    DnsRequest request = buildNoIpRequest(s, kAddress);
    http.queue(FakeHttp::failure("Malformed: " + request.http.url));
    auto j = job(en(str::kNoIpAnswer));
    j->request = request.http;
    // The masks made by the request builder must travel with the job. They turn the quoted address
    // into its logged form wherever the error text goes: log, record and alert.
    j->masks = request.masks;
    run(std::move(j));

    for (const std::string& line : lines()) {
        EXPECT_EQ(line.find("s3cr"), std::string::npos) << line;
    }
    EXPECT_EQ(check(keys::kCheckHttpError), "Malformed: " + request.loggedUrl);
    ASSERT_EQ(alerts.sent.size(), 1u);
    EXPECT_EQ(alerts.sent[0].detail.find("s3cr"), std::string::npos);
}

TEST_F(DnsWorkerTest, HttpErrorStatusFailsAfterLoggingTheAnswer) {
    // "nochg" would be a success with status 200. With 500 it is still logged as the answer, but
    // the verdict and the record come from the status.
    http.queue(FakeHttp::answer(500, "nochg 192.0.2.7"));
    run(job());
    EXPECT_EQ(lines(),
              (std::vector<std::string>{en(str::kHttpConnectionAttempt), en(str::kHttpReadingResponse), "DynDNS answer",
                                        "nochg 192.0.2.7", en(str::kHttpUpdateTerminated), en(str::kHttpUpdateFailed),
                                        "HTTP 500 (server error)", en(str::kHttpUpdateFailed)}));
    EXPECT_EQ(check(keys::kCheckHttpError), "HTTP 500 (server error)");
    EXPECT_EQ(alerts.sent.size(), 1u);
}

TEST_F(DnsWorkerTest, LongAnswerShowsFiftyCutLinesAndSaysHowMuchWasLeftOut) {
    std::string body;
    for (int i = 0; i < 120; ++i) {
        // Each line is 300 equal letters, and the letter moves on with the line number, so a
        // repeated or skipped line would show up in the comparison below.
        body += std::string(300, static_cast<char>('a' + i % 26)) + "\r\n";
    }
    http.queue(FakeHttp::answer(200, body));
    run(job());

    const std::vector<std::string> got = lines();
    // Two opening lines, fifty pairs of label and text, the note about the cut, the line that ends
    // the update, and three lines for the failure: 107 in all.
    ASSERT_EQ(got.size(), 2u + 2u * 50u + 1u + 1u + 3u);
    for (std::size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(got[2 + 2 * i], "DynDNS answer");
        EXPECT_EQ(got[3 + 2 * i], std::string(259, static_cast<char>('a' + i % 26)));
    }
    // The first 50 lines lose 41 characters each, 2050 together, and the other 70 lines lose all
    // 300, 21000 together: 23050 characters. The limit on shown lines counts answer lines, not
    // their labels.
    EXPECT_EQ(got[102], "Answer cut: 70 lines and " + std::to_string(50 * 41 + 70 * 300) + " characters not shown");
    EXPECT_EQ(got[103], en(str::kHttpUpdateTerminated));
    EXPECT_EQ(got[104], en(str::kHttpUpdateFailed));
    // The verdict is taken from the answer itself: its first line is one word of 300 letters,
    // quoted up to forty.
    EXPECT_EQ(got[105], "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa (unrecognised answer)");
}

TEST_F(DnsWorkerTest, StopDuringTheLinkWaitEndsWithoutRequestRecordOrAlert) {
    std::stop_source stop;
    auto j = job();
    // The stop comes from inside the wait, so the worker meets it on return, after its first log
    // line and before the request. A stop is not a failure: CHECKS.INI is not even created and no
    // alert goes out.
    j->waitForLink = [&](std::stop_token) { stop.request_stop(); };
    run(std::move(j), stop.get_token());
    EXPECT_EQ(lines(), (std::vector<std::string>{en(str::kHttpConnectionAttempt)}));
    EXPECT_TRUE(http.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(checks));
    EXPECT_TRUE(alerts.sent.empty());
}

TEST_F(DnsWorkerTest, AnEngineThatTakesNoMoreLinesEndsTheWorker) {
    // Closed before the worker starts, so its first line already finds no taker. The worker must
    // give up there, with no request sent and no failure recorded.
    messages.close();
    run(job());
    EXPECT_TRUE(http.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(checks));
}

TEST_F(DnsWorkerTest, EmptyHostDoesNothing) {
    auto j = job();
    // The host is tested before anything else happens; not even the line announcing the attempt is
    // logged.
    j->host.clear();
    run(std::move(j));
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(http.requests().empty());
}

// ---------------------------------------------------------------------------------------------
// UpdateDynDns and its workers

class DynDnsUpdaterTest : public ::testing::Test {
protected:
    // The values are matched by position, so they must follow the order of the struct's fields.
    // The line hook appends to engineLines without a lock, which holds only while it is called
    // from one thread at a time.
    DnsUpdateContext context() {
        return DnsUpdateContext{ini,
                                checks,
                                secrets,
                                kAddress,
                                kLanguageEnglish,
                                MailSettings{},
                                [](std::stop_token) {},
                                [this](std::string_view line) { engineLines.emplace_back(line); }};
    }
    // Polls in real time, up to ten seconds, since the workers are real threads and the fake clock
    // does not move with them. A failed ASSERT here leaves only this helper; the calling test goes
    // on.
    void waitUntilIdle(DynDnsUpdater& updater) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (updater.running() != 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(updater.running(), 0u);
    }

    test::TempDir dir;
    std::filesystem::path ini = dir / "QUIBNET.INI";
    std::filesystem::path checks = dir / "CHECKS.INI";
    // Needs ini, which needs dir, so the three must stay declared in this order.
    SecretSettings secrets{ini, nullptr};
    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    FakeHttp http;
    std::vector<std::string> engineLines;
};

TEST_F(DynDnsUpdaterTest, BothAccountsStartTwoWorkersThatRunAtOnce) {
    test::writeFile(ini,
                    "[DNS]\r\nUSER=joe\r\nPWD=dynpass\r\nHOST=joe.example.net\r\n"
                    "[NOIP]\r\nUSER=ann\r\nPWD=noippass\r\nHOST=ann.no-ip.org\r\n");
    // Each request waits until both have come: two workers running at once.
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t count = 0;
    bool together = true;
    // The first worker counts 1 and waits, which releases the lock; the second counts 2, wakes the
    // first and finds its own condition already met. If the workers ran one after the other, the
    // first would wait out its ten seconds and set together to false.
    http.setHook([&](std::size_t) {
        std::unique_lock lock(mutex);
        ++count;
        arrived.notify_all();
        together = together && arrived.wait_for(lock, std::chrono::seconds(10), [&] { return count == 2; });
    });
    // One default answer serves both workers, because which of them asks first is not settled.
    http.setDefault(FakeHttp::answer(200, "good 192.0.2.7"));
    DynDnsUpdater updater(DnsUpdateServices{http, messages, {}});
    updater.UpdateDynDns(context());
    waitUntilIdle(updater);

    EXPECT_TRUE(together);
    // The order is certain here although the workers run at once: two lines per account, DynDNS
    // before No-IP, the second being the address in its logged form with the password hidden.
    EXPECT_EQ(engineLines,
              (std::vector<std::string>{
                  en(str::kHttpConnectionAttempt),
                  "https://members.dyndns.org/nic/update?system=dyndns&hostname=joe.example.net&myip=192.0.2.7"
                  "&wildcard=OFF&offline=NO",
                  en(str::kHttpConnectionAttempt),
                  "https://dynupdate.no-ip.com/update.php?username=ann&pass=********&host=ann.no-ip.org"
                  "&ip=192.0.2.7"}));
    const auto requests = http.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Six lines for each successful worker. Only the number is checked, as the lines of the two
    // may mix in any order.
    EXPECT_EQ(messages.count("logLine"), 12u);
    EXPECT_EQ(keys::readText(checks, keys::kCheckHttpUpdate), "1");
}

TEST_F(DynDnsUpdaterTest, OnlyACompleteAccountIsUpdated) {
    struct Case {
        const char* name;
        const char* ini;
        std::size_t requests;
    };
    // One absent value is enough to leave an account out. In the last row No-IP has only a user,
    // so DynDNS alone is updated and the other account does not hold it back.
    const Case cases[] = {
        {"nothing configured", "", 0},
        {"dyndns without password", "[DNS]\r\nUSER=joe\r\nHOST=joe.example.net\r\n", 0},
        {"no-ip without host", "[NOIP]\r\nUSER=ann\r\nPWD=noippass\r\n", 0},
        {"only dyndns", "[DNS]\r\nUSER=joe\r\nPWD=dynpass\r\nHOST=joe.example.net\r\n[NOIP]\r\nUSER=ann\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(ini, c.ini);
        engineLines.clear();
        // A fresh client per row starts the request count at zero. It is declared before the
        // updater and so destroyed after it, which matters because the workers use it.
        FakeHttp localHttp;
        DynDnsUpdater updater(DnsUpdateServices{localHttp, messages, {}});
        updater.UpdateDynDns(context());
        waitUntilIdle(updater);
        EXPECT_EQ(localHttp.requests().size(), c.requests);
        EXPECT_EQ(engineLines.size(), 2 * c.requests);
    }
}

TEST_F(DynDnsUpdaterTest, DestroyingTheUpdaterStopsAWorkerWaitingForTheLink) {
    test::writeFile(ini, "[DNS]\r\nUSER=joe\r\nPWD=dynpass\r\nHOST=joe.example.net\r\n");
    DnsUpdateContext c = context();
    // Set on the worker's thread and read on the test's, hence atomic.
    std::atomic<bool> waiting{false};
    c.waitForLink = [&](std::stop_token stop) {
        waiting = true;
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        // The condition is constantly false and nobody notifies cv, so a stop request is the only
        // way out. One that arrives between setting the flag and this call is not lost, as the
        // wait looks at the token itself.
        cv.wait(lock, stop, [] { return false; });
    };
    {
        // The inner block destroys the updater while waiting, which the hook refers to, is still
        // alive. The checks after the block then see what the stopped worker left behind.
        DynDnsUpdater updater(DnsUpdateServices{http, messages, {}});
        updater.UpdateDynDns(c);
        // Holds back the destruction until the worker is inside the link wait; otherwise the test
        // could pass with a worker that had not got that far.
        while (!waiting) {
            std::this_thread::yield();
        }
        EXPECT_EQ(updater.running(), 1u);
    }
    EXPECT_TRUE(http.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(checks));
}

}  // namespace
}  // namespace quibnet
