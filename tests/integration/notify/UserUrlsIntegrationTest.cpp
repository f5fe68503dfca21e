#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpPeer.h"
#include "NotifyTestSupport.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/TestSupport.h"
#include "notify/UserUrls.h"
#include "platform/linux/CurlHttp.h"

namespace quibnet {
namespace {

using test::Lines;
using test::PeerAnswer;

std::string en(StringId id) {
    return tr(id, kLanguageEnglish);
}

TEST(UserUrlsIntegration, EachListedUrlIsRequestedAndJudgedOnItsOwn) {
    test::HttpPeer peer({{"/a", {PeerAnswer(200, "first ok\n")}},
                         {"/private", {PeerAnswer(200, "", {}, 0, std::string("bob:pw"))}},
                         {"/c", {PeerAnswer(204, "")}}});
    ASSERT_TRUE(peer.listening()) << peer.errors();
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/b";

    test::TempDir dir;
    test::writeFile(dir / kUserUrlListFileName,
                    ";the first three: one fails in the middle\r\n" + peer.url("/a?ip=#IP#&again=#IP#") + "\r\n" +
                        closed + "\r\n\r\n" + peer.url("/c") + "\r\n" + "  ;x\r\n" + peer.url("/missing") + "\n" +
                        "http://bob:pw@127.0.0.1:" + std::to_string(peer.port()) + "/private\n;end");
    test::FakeClock clock;
    test::FakeMonitorMessages messages{clock};
    CurlHttp http;
    {
        UserUrlRunner runner(UserUrlServices{http, messages});
        runner.RunUserUrls(dir.path(), "192.0.2.7", kLanguageEnglish, [](std::stop_token) {});
        ASSERT_TRUE(test::waitUntilIdle(runner));
    }

    const Lines lines = test::logLines(messages);
    const std::string attempt = en(str::kHttpConnectionAttempt), reading = en(str::kHttpReadingResponse),
                      ended = en(str::kHttpUpdateTerminated), good = en(str::kHttpUpdateSuccessful),
                      failed = en(str::kHttpUpdateFailed);
    // The two lines of library messages are checked apart: their wording is libcurl's.
    ASSERT_EQ(lines.size(), 34u) << ::testing::PrintToString(lines);
    const Lines expected = {peer.url("/a?ip=192.0.2.7&again=192.0.2.7"),
                            attempt,
                            reading,
                            "first ok",
                            ended,
                            good,
                            closed,
                            attempt,
                            failed,
                            lines[9],
                            failed,
                            peer.url("/c"),
                            attempt,
                            reading,
                            ended,
                            good,
                            "  ;x",
                            attempt,
                            failed,
                            lines[19],
                            failed,
                            peer.url("/missing"),
                            attempt,
                            reading,
                            "not found",
                            ended,
                            failed,
                            "HTTP 404 (address not found on the server)",
                            failed,
                            "http://bob:********@127.0.0.1:" + std::to_string(peer.port()) + "/private",
                            attempt,
                            reading,
                            ended,
                            good};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(lines[9].starts_with("Failed to connect to 127.0.0.1")) << lines[9];
    EXPECT_FALSE(lines[19].empty());

    std::vector<std::string> targets;
    for (const auto& request : peer.requests()) {
        targets.push_back(request.target);
    }
    EXPECT_EQ(targets, (std::vector<std::string>{"/a?ip=192.0.2.7&again=192.0.2.7", "/c", "/missing", "/private"}));
}

}  // namespace
}  // namespace quibnet
