// quibnetd --eztrack against a real web server on 127.0.0.1 whose pages change between two
// checks: what QUIBTRAK.TXT holds after each, the digests against md5sum of the copy the checks
// have always stored (each line followed by CR LF, made here by awk), the failures, a title made
// of path characters, ten pages at once, and the answer over the HTTP client's limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/ProfileStore.h"
#include "common/DaemonRun.h"
#include "common/FileWebServer.h"
#include "common/Process.h"
#include "common/PythonPeer.h"
#include "fakes/TestSupport.h"
#include "platform/Http.h"
#include "web/TrackedPages.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::chrono::seconds kRunLimit{60};

// The output of a shell command line, read through a pipe.
std::string shellOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return out;
}

// md5sum and the size of the copy of a page file: every line, the last one too, followed by CR LF.
struct CopyFigures {
    std::string checksum;
    std::string size;
};
CopyFigures crLfCopyOf(const fs::path& page, const fs::path& scratch) {
    const fs::path copy = scratch / "copy.crlf";
    (void)shellOutput("awk '{ printf \"%s\\r\\n\", $0 }' '" + page.string() + "' > '" + copy.string() + "'");
    const std::string sum = shellOutput("md5sum '" + copy.string() + "'");
    return CopyFigures{sum.substr(0, 32), std::to_string(fs::file_size(copy))};
}

// Every path below a folder, relative to it.
std::set<std::string> treeOf(const fs::path& folder) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        paths.insert(fs::relative(entry.path(), folder).string());
    }
    return paths;
}

class EzTrackIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.listening()) << peer.errors();
        fs::create_directories(app);
        fs::create_directories(tmp);
        fs::create_directories(runtime);
    }

    // One quibnetd --eztrack with its temporary folders in scratch: its exit status and lines.
    int runEzTrack(std::vector<std::string>* lines) {
        test::Process::Options options;
        options.argv = {test::daemonPath().string(), "--home", app.string(), "--eztrack"};
        options.env = test::isolatedDaemonEnvironment(scratch.path());
        options.env["TMPDIR"] = tmp.string();
        options.env["XDG_RUNTIME_DIR"] = runtime.string();
        options.outFile = scratch / "eztrack.out";
        options.errFile = scratch / "eztrack.err";
        test::Process daemon(std::move(options));
        const std::optional<int> status = daemon.wait(kRunLimit);
        lines->clear();
        std::string out = test::readFile(scratch / "eztrack.out");
        for (std::size_t at; (at = out.find('\n')) != std::string::npos; out.erase(0, at + 1)) {
            lines->push_back(out.substr(0, at));
        }
        EXPECT_EQ(test::readFile(scratch / "eztrack.err"), "");
        return status.value_or(-1);
    }

    std::string key(const std::string& title, std::string_view name) const {
        return profile::readString(file, title, name, "<none>");
    }
    void expectCopyOf(const std::string& title, const std::string& page) {
        const CopyFigures figures = crLfCopyOf(peer.file(page), scratch.path());
        EXPECT_EQ(key(title, "CHECKSUM"), figures.checksum) << title;
        EXPECT_EQ(key(title, "PAGESIZE"), figures.size) << title;
    }
    static std::uint32_t seconds(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text)); }
    static std::uint32_t now() { return static_cast<std::uint32_t>(std::time(nullptr)); }

    test::FileWebServer peer;
    test::TempDir scratch;
    fs::path app = scratch / "app";
    fs::path tmp = scratch / "tmp";
    fs::path runtime = scratch / "run";
    fs::path file = app / kTrackedPagesFileName;
};

TEST_F(EzTrackIntegrationTest, PagesThatChangeBetweenTwoChecks) {
    // Lines with CR LF and LF, UTF-8, a last line without its LF.
    peer.page("same.html", "<html>\r\n<p>caf\xC3\xA9</p>\n</html>");
    peer.page("grow.html", "<p>short</p>\n");
    peer.page("twin.html", "<p>version A</p>\n");
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/";
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"Same", peer.url("same.html")},
        {"Grow", peer.url("grow.html")},
        {"Twin", peer.url("twin.html")},
        {"Later", peer.url("later.html")},  // a 404 until the second check
        {"Refused", refused},
    };
    for (const auto& [title, url] : pages) {
        ASSERT_TRUE(addTrackedPage(file, title, url));
    }

    // First check: every page that answers is new, its last change its last check.
    std::vector<std::string> lines;
    const std::uint32_t firstStart = now();
    EXPECT_EQ(runEzTrack(&lines), 1) << "two pages failed";
    const std::uint32_t firstEnd = now();
    ASSERT_EQ(lines.size(), 5u);
    for (const char* title : {"Same", "Grow", "Twin"}) {
        SCOPED_TRACE(title);
        EXPECT_EQ(key(title, "ERROR"), "0");
        EXPECT_EQ(key(title, "ERRORMSG"), "OK");
        EXPECT_EQ(key(title, "LASTCHANGE"), key(title, "LASTCHECK"));
        EXPECT_GE(seconds(key(title, "LASTCHECK")), firstStart);
        EXPECT_LE(seconds(key(title, "LASTCHECK")), firstEnd);
    }
    expectCopyOf("Same", "same.html");
    expectCopyOf("Grow", "grow.html");
    expectCopyOf("Twin", "twin.html");
    EXPECT_EQ(key("Same", "PAGESIZE"), "32") << "the CR before an LF is kept, the last line gets CR LF";
    EXPECT_EQ(key("Later", "ERROR"), "1");
    EXPECT_EQ(key("Later", "ERRORMSG"), "HTTP 404 (address not found on the server)");
    EXPECT_EQ(key("Later", "CHECKSUM"), "<none>");
    EXPECT_EQ(key("Refused", "ERROR"), "1");
    EXPECT_THAT(key("Refused", "ERRORMSG"), HasSubstr("127.0.0.1"));
    EXPECT_THAT(key("Refused", "ERRORMSG"), HasSubstr("onnect"));
    EXPECT_THAT(lines[0], StartsWith("Same\t"));
    EXPECT_THAT(lines[0], testing::EndsWith("\tOK"));
    EXPECT_EQ(lines[3], "Later\tNot yet checked\tNot yet downloaded\tHTTP 404 (address not found on the server)");
    EXPECT_EQ(lines[4], "Refused\tNot yet checked\tNot yet downloaded\t" + key("Refused", "ERRORMSG"));

    // The pages change; the dates are set back so that what moves shows.
    peer.page("grow.html", "<p>a longer text now</p>\n");
    peer.page("twin.html", "<p>version B</p>\n");  // the same size
    peer.page("later.html", "<p>here at last</p>\n");
    for (const char* title : {"Same", "Grow", "Twin"}) {
        profile::writeString(file, title, "LASTCHECK", "1000");
        profile::writeString(file, title, "LASTCHANGE", "1000");
    }
    const std::string twinSize = key("Twin", "PAGESIZE");
    const std::string twinChecksum = key("Twin", "CHECKSUM");
    const std::uint32_t secondStart = now();
    EXPECT_EQ(runEzTrack(&lines), 1) << "the refused one still fails";
    EXPECT_GE(seconds(key("Same", "LASTCHECK")), secondStart);
    EXPECT_EQ(key("Same", "LASTCHANGE"), "1000") << "unchanged";
    EXPECT_GE(seconds(key("Grow", "LASTCHANGE")), secondStart) << "text and size changed";
    EXPECT_EQ(key("Grow", "LASTCHANGE"), key("Grow", "LASTCHECK"));
    expectCopyOf("Grow", "grow.html");
    EXPECT_NE(key("Twin", "CHECKSUM"), twinChecksum);
    expectCopyOf("Twin", "twin.html");
    EXPECT_EQ(key("Twin", "PAGESIZE"), twinSize);
    EXPECT_EQ(key("Twin", "LASTCHANGE"), "1000") << "a change at the same size is not marked";
    EXPECT_EQ(key("Later", "ERROR"), "0");
    EXPECT_EQ(key("Later", "LASTCHANGE"), key("Later", "LASTCHECK"));
    expectCopyOf("Later", "later.html");

    // A page that goes away keeps its last good values beside the error.
    const std::string sameChecksum = key("Same", "CHECKSUM");
    const std::string sameCheck = key("Same", "LASTCHECK");
    peer.remove("same.html");
    EXPECT_EQ(runEzTrack(&lines), 1);
    EXPECT_EQ(key("Same", "ERROR"), "1");
    EXPECT_EQ(key("Same", "CHECKSUM"), sameChecksum);
    EXPECT_EQ(key("Same", "LASTCHECK"), sameCheck);
    EXPECT_THAT(lines[0], testing::EndsWith("\tHTTP 404 (address not found on the server)"));
}

TEST_F(EzTrackIntegrationTest, ATitleOfPathCharactersWorksAndNothingIsWrittenOutsideTheAppFolder) {
    peer.page("page.html", "<p>hostile titles</p>\n");
    const std::vector<std::string> titles = {"../../.bashrc", "a/b\\c:*?\"<>|", "/etc/passwd", "..", "~/x"};
    for (const std::string& title : titles) {
        ASSERT_TRUE(addTrackedPage(file, title, peer.url("page.html"))) << title;
    }
    const std::set<std::string> before = treeOf(scratch.path());
    std::vector<std::string> lines;
    EXPECT_EQ(runEzTrack(&lines), 0);
    ASSERT_EQ(lines.size(), titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles[i]);
        EXPECT_THAT(lines[i], StartsWith(titles[i] + "\t"));
        EXPECT_THAT(lines[i], testing::EndsWith("\tOK"));
        EXPECT_EQ(key(titles[i], "ERROR"), "0");
        expectCopyOf(titles[i], "page.html");
    }
    // Only the run's own output is new: no copy in the temporary or the runtime folder, nothing
    // beside the app folder or above it, nothing in the app folder but the list.
    std::set<std::string> after = treeOf(scratch.path());
    after.erase("copy.crlf");
    after.erase("eztrack.out");
    after.erase("eztrack.err");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_TRUE(fs::is_empty(runtime));
    EXPECT_EQ(treeOf(app), (std::set<std::string>{kTrackedPagesFileName}));
}

TEST_F(EzTrackIntegrationTest, TenPagesCheckedAtOnceLoseNoKey) {
    constexpr int kPages = 10;
    for (int i = 0; i < kPages; ++i) {
        const std::string name = "p" + std::to_string(i) + ".html";
        peer.page(name, "<p>page " + std::to_string(i) + "</p>\n" + std::string(static_cast<std::size_t>(i), 'x'));
        ASSERT_TRUE(addTrackedPage(file, "Page " + std::to_string(i), peer.url(name)));
    }
    std::vector<std::string> lines;
    EXPECT_EQ(runEzTrack(&lines), 0);
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kPages));
    for (int i = 0; i < kPages; ++i) {
        const std::string title = "Page " + std::to_string(i);
        SCOPED_TRACE(title);
        EXPECT_EQ(key(title, "URL"), peer.url("p" + std::to_string(i) + ".html"));
        EXPECT_EQ(key(title, "ERROR"), "0");
        EXPECT_EQ(key(title, "ERRORMSG"), "OK");
        expectCopyOf(title, "p" + std::to_string(i) + ".html");
        EXPECT_NE(key(title, "LASTCHECK"), "<none>");
        EXPECT_EQ(key(title, "LASTCHANGE"), key(title, "LASTCHECK"));
    }
    EXPECT_EQ(loadTrackedPages(file).size(), static_cast<std::size_t>(kPages));
}

TEST_F(EzTrackIntegrationTest, APageOverTheLimitIsStoppedWithALineSayingSo) {
    peer.page("huge.html", std::string(kHttpMaxBodyBytes + 1, 'x'));
    ASSERT_TRUE(addTrackedPage(file, "Huge", peer.url("huge.html")));
    std::vector<std::string> lines;
    EXPECT_EQ(runEzTrack(&lines), 1);
    EXPECT_EQ(key("Huge", "ERROR"), "1");
    EXPECT_EQ(key("Huge", "ERRORMSG"), "Page larger than 16 MiB: download stopped");
    EXPECT_THAT(lines,
                ElementsAre("Huge\tNot yet checked\tNot yet downloaded\tPage larger than 16 MiB: download stopped"));
}

}  // namespace
}  // namespace quibnet
