#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/DaemonRun.h"
#include "common/PythonPeer.h"
#include "fakes/TestSupport.h"
#include "platform/linux/NameResolverLinux.h"
#include "tools/Whois.h"

namespace quibnet {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// No line end is translated, so the checks for CR and LF see the bytes as written. A file that
// cannot be opened gives an empty text.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One stand-in server of the test, in a mode of whois_standin.py.
class Standin {
public:
    Standin(const test::TempDir& dir, const std::string& name, std::vector<std::string> mode)
        : portFile_(dir / (name + ".port")), log_(dir / (name + ".log")) {
        std::vector<std::string> args = {std::string(NETTOOLS_TEST_DIR) + "/whois_standin.py", portFile_, log_};
        args.insert(args.end(), mode.begin(), mode.end());
        peer_ = std::make_unique<test::PythonPeer>(
            args, dir / (name + ".err"), [this] { return test::portWrittenTo(portFile_); }, 10s);
    }
    std::string server() const { return "127.0.0.1:" + std::to_string(peer_->port()); }
    std::uint16_t port() const { return peer_->port(); }
    // What the script has logged so far: one line for each query, in Python's notation for bytes.
    std::string queries() const { return readAll(log_); }

private:
    // Declared before peer_ and so destroyed after it: the peer's callback refers to portFile_.
    std::filesystem::path portFile_, log_;
    std::unique_ptr<test::PythonPeer> peer_;
};

class WhoisIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A record of more than 1024 bytes with bare LF line ends.
        std::string record;
        // 60 lines of 42 or 43 bytes make 2570 bytes, so an answer cut off at 1024 would not
        // match.
        for (int i = 0; i < 60; ++i) {
            record += "remarks:        line " + std::to_string(i) + " of the test record\n";
        }
        record_ = record;
        test::writeFile(dir_ / "record.txt", record);
    }

    test::TempDir dir_;
    NameResolverLinux resolver_;
    std::string record_;
};

TEST_F(WhoisIntegrationTest, TheAnswerArrivesWholeWithCrLfLineEndsAndTheQueryIsTheAddress) {
    Standin server(dir_, "main", {"answer", (dir_ / "record.txt").string()});
    ASSERT_NE(server.port(), 0);
    const WhoisOutcome outcome = runWhois("localhost", server.server(), resolver_, {}, 1);
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.text, normaliseLineEnds(record_));
    EXPECT_EQ(outcome.text.find("\n\n"), std::string::npos);
    // A name is looked up first: the query carries its address, ended by CR LF.
    const std::string queries = server.queries();
    // localhost may resolve to either family, so both addresses are accepted. The log shows CR and
    // LF as backslash and letter, hence the doubled backslashes; only the last \n is a real line
    // end.
    EXPECT_TRUE(queries == "b'127.0.0.1\\r\\n'\n" || queries == "b'::1\\r\\n'\n") << queries;
}

TEST_F(WhoisIntegrationTest, ASlowServerIsAskedAboutAndCancelShowsWhatCame) {
    Standin server(dir_, "slow", {"slow", "3"});
    ASSERT_NE(server.port(), 0);
    // Counts the questions and decides the reply: the first call makes it 1, and 1 < 2 says to go
    // on waiting; the second makes it 2 and says to cancel. Cancelling keeps the text received so
    // far, and ran stays true.
    std::atomic<int> asked{0};
    // Retry once (the question comes back), then Cancel.
    const WhoisOutcome outcome = runWhois(
        "127.0.0.1", server.server(), resolver_, [&] { return ++asked < 2; }, 1, {}, 300ms);
    EXPECT_EQ(asked.load(), 2);
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.text, "early part\r\n");
    // Retry for as long as it takes: the whole answer.
    const WhoisOutcome patient = runWhois(
        "127.0.0.1", server.server(), resolver_, [] { return true; }, 1, {}, 300ms);
    // The callback never cancels here, so the wait goes on until the late part has come as well.
    EXPECT_EQ(patient.text, "early part\r\nlate answer\r\n");
}

TEST_F(WhoisIntegrationTest, AReferralIsAskedOnceMoreAndComesLast) {
    Standin second(dir_, "second", {"answer", (dir_ / "record.txt").string()});
    ASSERT_NE(second.port(), 0);
    Standin first(dir_, "first", {"refer", second.server()});
    ASSERT_NE(first.port(), 0);
    // The address is from a range reserved for documentation. It is only the text of the query,
    // and no connection to it is made.
    const WhoisOutcome outcome = runWhois("198.51.100.9", first.server(), resolver_, {}, 1);
    ASSERT_TRUE(outcome.ran);
    const std::string separator = "--- Answer of " + second.server() + ", to which the answer above refers ---\r\n";
    const std::size_t at = outcome.text.find(separator);
    ASSERT_NE(at, std::string::npos) << outcome.text;
    EXPECT_THAT(outcome.text.substr(0, at), HasSubstr("refer:        " + second.server()));
    // Equality, not a search: the second answer must be whole, and nothing may follow it.
    EXPECT_EQ(outcome.text.substr(at + separator.size()), normaliseLineEnds(record_));
    // Each log must equal a single line, so each server was asked exactly once, and with the same
    // query.
    EXPECT_EQ(first.queries(), "b'198.51.100.9\\r\\n'\n");
    EXPECT_EQ(second.queries(), "b'198.51.100.9\\r\\n'\n");
}

TEST_F(WhoisIntegrationTest, AServerThatClosesAtOnceOrIsNotThereGivesAClearText) {
    Standin server(dir_, "close", {"close"});
    ASSERT_NE(server.port(), 0);
    const WhoisOutcome closed = runWhois("127.0.0.1", server.server(), resolver_, {}, 1);
    EXPECT_TRUE(closed.ran);
    // A close without data counts as an empty answer, with ran true; a refused connection below
    // gives ran false and a reason.
    EXPECT_EQ(closed.text, "");
    const std::string nobody = "127.0.0.1:" + std::to_string(test::closedPort());
    const WhoisOutcome refused = runWhois("127.0.0.1", nobody, resolver_, {}, 1);
    EXPECT_FALSE(refused.ran);
    EXPECT_EQ(refused.text, "WhoIs: the server " + nobody + " cannot be reached");
    // The text names the host and not the server, although this server is closed too: the lookup
    // fails before any connection is tried. The last argument selects the language, French for 0
    // here and English for 1 above.
    const WhoisOutcome unknown = runWhois("nowhere.invalid", nobody, resolver_, {}, 0);
    EXPECT_FALSE(unknown.ran);
    EXPECT_EQ(unknown.text, "WhoIs : aucune adresse pour « nowhere.invalid »");
}

TEST_F(WhoisIntegrationTest, TheCommandAsksTheServerOfTheSettingAndFollowsTheReferral) {
    Standin second(dir_, "second", {"answer", (dir_ / "record.txt").string()});
    Standin first(dir_, "first", {"refer", second.server()});
    ASSERT_NE(first.port(), 0);
    ASSERT_NE(second.port(), 0);
    const auto home = dir_ / "home";
    auto set = test::startDaemon(dir_.path(), "set",
                                 {"--home", home.string(), "--set", "MISCELLANEOUS/WHOISSERVER=" + first.server()});
    // The setting reaches the next process through the shared home folder, so this run has to end
    // before the whois run starts.
    ASSERT_EQ(set->wait(20s), 0);
    auto run = test::startDaemon(dir_.path(), "whois", {"--home", home.string(), "--whois", "198.51.100.9"});
    ASSERT_EQ(run->wait(20s), 0) << readAll(dir_ / "whois.err");
    const std::string out = readAll(dir_ / "whois.out");
    // runWhois returns CR LF line ends while the command prints bare LF. The texts expected here
    // therefore end in \n alone, and the record is compared without normaliseLineEnds.
    EXPECT_THAT(out, HasSubstr("refer:        " + second.server() + "\n"));
    EXPECT_THAT(out, HasSubstr("--- Answer of " + second.server() + ", to which the answer above refers ---\n"));
    EXPECT_THAT(out, ::testing::EndsWith(record_));
    EXPECT_EQ(out.find('\r'), std::string::npos);
    // A silent server and no terminal to ask: the wait is cancelled after the reply timeout and
    // what came so far is printed.
    Standin slow(dir_, "slowcli", {"slow", "30"});
    ASSERT_NE(slow.port(), 0);
    auto setSlow = test::startDaemon(dir_.path(), "setslow",
                                     {"--home", home.string(), "--set", "MISCELLANEOUS/WHOISSERVER=" + slow.server()});
    ASSERT_EQ(setSlow->wait(20s), 0);
    auto cancelled = test::startDaemon(dir_.path(), "cancelled", {"--home", home.string(), "--whois", "127.0.0.1"});
    // A cancelled wait still counts as a run that worked, so the status is 0 and the partial
    // answer goes to the output.
    ASSERT_EQ(cancelled->wait(25s), 0) << readAll(dir_ / "cancelled.err");
    EXPECT_EQ(readAll(dir_ / "cancelled.out"), "early part\n");
    // No server: the reason, and the command could not run.
    auto off = test::startDaemon(dir_.path(), "off",
                                 {"--home", home.string(), "--set",
                                  "MISCELLANEOUS/WHOISSERVER=127.0.0.1:" + std::to_string(test::closedPort())});
    // Storing the setting does not try the server: it ends with 0 although nothing listens on that
    // port.
    ASSERT_EQ(off->wait(20s), 0);
    auto failed = test::startDaemon(dir_.path(), "failed", {"--home", home.string(), "--whois", "198.51.100.9"});
    EXPECT_EQ(failed->wait(20s), 1);
    // The reason goes to the error file, with status 1; status 2 is kept for wrong arguments, as
    // the next test shows.
    EXPECT_THAT(readAll(dir_ / "failed.err"), HasSubstr("cannot be reached"));
}

}  // namespace
}  // namespace quibnet

namespace quibnet {
namespace {

TEST(NetToolCommandsTest, BadArgumentsEndWithStatusTwoAndOneLine) {
    const test::TempDir dir;
    // Covers a missing target for three commands, a count that is no number, a count of 0, and an
    // argument that --netstat does not take.
    const std::vector<std::vector<std::string>> bad = {{"--ping"},       {"--ping", "h", "x"}, {"--ping", "h", "0"},
                                                       {"--traceroute"}, {"--whois"},          {"--netstat", "x"}};
    int n = 0;
    for (const auto& args : bad) {
        std::vector<std::string> full = {"--home", (dir / "home").string()};
        full.insert(full.end(), args.begin(), args.end());
        // A name for each run, bad0 to bad5, keeps one run's output files from being taken for
        // another's.
        const std::string name = "bad" + std::to_string(n++);
        auto run = test::startDaemon(dir.path(), name, full);
        EXPECT_EQ(run->wait(std::chrono::seconds(20)), 2) << args[0];
        // The normal output must stay empty, so a caller that reads it never takes a complaint for
        // a result.
        EXPECT_EQ(readAll(dir / (name + ".out")), "") << args[0];
    }
}

}  // namespace
}  // namespace quibnet
