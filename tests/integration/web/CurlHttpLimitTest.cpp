// The HTTP client's answer limit against a real server: a page of exactly the limit arrives
// whole, one byte more stops the transfer with the limit's own error code, which the callers
// turn into a line of their own.
#include <gtest/gtest.h>

#include <string>

#include "common/FileWebServer.h"
#include "platform/linux/CurlHttp.h"

namespace quibnet {
namespace {

TEST(CurlHttpLimit, AnAnswerOverTheLimitFailsWithItsOwnCode) {
    test::FileWebServer peer;
    ASSERT_TRUE(peer.listening()) << peer.errors();
    peer.page("limit.bin", std::string(kHttpMaxBodyBytes, 'x'));
    peer.page("over.bin", std::string(kHttpMaxBodyBytes + 1, 'x'));
    CurlHttp http;

    HttpRequest request;
    request.url = peer.url("limit.bin");
    const Result<HttpResponse> whole = http.get(request, std::stop_token{});
    ASSERT_TRUE(whole.ok()) << whole.error().text;
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body.size(), kHttpMaxBodyBytes);

    request.url = peer.url("over.bin");
    const Result<HttpResponse> over = http.get(request, std::stop_token{});
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().code, kHttpErrorTooLarge);
    EXPECT_EQ(over.error().text, "answer larger than 16777216 bytes: transfer stopped");
}

}  // namespace
}  // namespace quibnet
