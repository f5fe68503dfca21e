// The HTTP client against a real HTTP server on 127.0.0.1 (http_peer.py): what it sends, what it
// gives back, and how it fails.
#include "platform/linux/CurlHttp.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "HttpPeer.h"

namespace quibnet {
namespace {

using test::HttpPeer;
using test::PeerAnswer;
using ::testing::HasSubstr;
using ::testing::Optional;
using ::testing::StartsWith;

// Sets (or unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is copied into old_ before apply() runs, because setenv may invalidate the
    // pointer that getenv returned. If the variable was unset, old_ stays empty.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        apply(value);
    }
    // An empty old_ makes apply() unset the variable again. Objects for the same name must end in
    // reverse order of creation: the proxy test's viaProxy first returns http_proxy to unset, then
    // the fixture's httpProxy puts back the machine's value.
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // nullopt removes the variable, while an empty string would leave it defined but empty.
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The members' order matters: both variables are set before the client is constructed, and they
// are restored only after it is destroyed.
class CurlHttpTest : public ::testing::Test {
protected:
    // A proxy configured on the machine must not take the loopback requests of these tests.
    ScopedEnv noProxy{"no_proxy", "127.0.0.1"};
    ScopedEnv httpProxy{"http_proxy", std::nullopt};
    CurlHttp http;

    // A default stop_token has no stop source, so a request made through this helper can be cut
    // short by its timeout but never by a stop.
    Result<HttpResponse> get(const std::string& url, long timeoutSeconds = 10) {
        HttpRequest request;
        request.url = url;
        request.timeoutSeconds = timeoutSeconds;
        return http.get(request, std::stop_token{});
    }
};

TEST_F(CurlHttpTest, GetGivesStatusAndBodyAndAsksEveryCacheForAFreshAnswer) {
    HttpPeer peer({{"/myip", {PeerAnswer{200, "82.1.2.3\n"}}}});
    ASSERT_TRUE(peer.listening()) << peer.errors();

    HttpRequest request;
    request.url = peer.url("/myip");
    const Result<HttpResponse> answer = http.get(request, std::stop_token{});
    ASSERT_TRUE(answer.ok()) << answer.error().text;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "82.1.2.3\n");

    const auto requests = peer.requests();
    // Exactly one request also shows that the client did not fetch the page twice.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/myip");
    // Names are given in lower case because PeerRequest::header() compares them exactly.
    EXPECT_THAT(requests[0].header("cache-control"), Optional(std::string("no-cache")));
    EXPECT_THAT(requests[0].header("pragma"), Optional(std::string("no-cache")));
    EXPECT_THAT(requests[0].header("user-agent"), Optional(request.userAgent));
    // The request carried no user or password, so no credentials may appear.
    EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
}

TEST_F(CurlHttpTest, AnyStatusIsAnAnswerAndRedirectsAreFollowed) {
    struct Case {
        const char* path;
        long status;
        const char* body;
        // Total requests the peer has logged once this case is done, not those of the case alone.
        // The cases share one peer, so their order matters: 1 after /missing, 2 after /broken,
        // then 4, as /moved costs the redirect and the fetch of /final.
        std::size_t requests;
    };
    HttpPeer peer({
        {"/missing", {PeerAnswer{404, "<html>Not here</html>"}}},
        {"/broken", {PeerAnswer{500, "<html>Internal error</html>"}}},
        {"/moved", {PeerAnswer{302, "", {{"Location", "/final"}}}}},
        {"/final", {PeerAnswer{200, "82.1.2.9"}}},
    });
    ASSERT_TRUE(peer.listening()) << peer.errors();
    const Case cases[] = {
        {"/missing", 404, "<html>Not here</html>", 1},
        {"/broken", 500, "<html>Internal error</html>", 2},
        {"/moved", 200, "82.1.2.9", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Result<HttpResponse> answer = get(peer.url(c.path));
        ASSERT_TRUE(answer.ok()) << answer.error().text;
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->body, c.body);
        EXPECT_EQ(peer.requests().size(), c.requests);
    }
    // The last request seen by the server is the redirect's target, so the client itself followed
    // the Location header.
    EXPECT_EQ(peer.requests().back().target, "/final");
}

// A 401 is still an answer: answer.ok() holds in each case, and only the status tells a refusal
// from a success. The right password contains a colon itself, which Basic authentication allows in
// a password but not in a user name.
TEST_F(CurlHttpTest, BasicAuthenticationGoesInTheHeaderNeverInTheUrl) {
    struct Case {
        const char* name;
        std::optional<std::string> user, password;
        long status;
        std::optional<std::string> authorization;
    };
    const Case cases[] = {
        {"right credentials", "bob", "s3cret:pw", 200, "Basic Ym9iOnMzY3JldDpwdw=="},
        {"wrong password", "bob", "guess", 401, "Basic Ym9iOmd1ZXNz"},
        {"no credentials", std::nullopt, std::nullopt, 401, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer for each case keeps the log to that case's single request. The last field is
        // the user and password, joined by a colon, that the peer asks for.
        HttpPeer peer({{"/nic/update", {PeerAnswer{200, "good 82.1.2.3", {}, 0, std::string("bob:s3cret:pw")}}}});
        ASSERT_TRUE(peer.listening()) << peer.errors();
        HttpRequest request;
        request.url = peer.url("/nic/update?hostname=home.example");
        request.basicUser = c.user;
        request.basicPassword = c.password;
        const Result<HttpResponse> answer = http.get(request, std::stop_token{});
        ASSERT_TRUE(answer.ok()) << answer.error().text;
        EXPECT_EQ(answer->status, c.status);
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), 1u);
        // The target arrives with its query unchanged and without any credentials added.
        EXPECT_EQ(requests[0].target, "/nic/update?hostname=home.example");
        EXPECT_EQ(requests[0].header("authorization"), c.authorization);
    }
}

TEST_F(CurlHttpTest, TransportFailuresCarryTheLibrarysTextAndCode) {
    // The 5 s delay must stay longer than the 1 s timeout of the case that uses it, or the answer
    // would arrive in time.
    HttpPeer peer({{"/slow", {PeerAnswer{200, "late", {}, 5}}}});
    ASSERT_TRUE(peer.listening()) << peer.errors();
    struct Case {
        const char* name;
        std::string url;
        long timeoutSeconds;
        int code;
        const char* text;
    };
    // Nothing listens on this port, so the connection is refused at once instead of running into
    // the timeout.
    const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/myip";
    // The ftp case points at the peer's open port, so its failure comes from the protocol and not
    // from a refused connection. Only a fragment of each message is compared, which leaves the
    // rest of libcurl's wording free.
    const Case cases[] = {
        {"refused connection", refusedUrl, 10, CURLE_COULDNT_CONNECT, "Couldn't connect to server"},
        {"no answer in time", peer.url("/slow"), 1, CURLE_OPERATION_TIMEDOUT, "timed out"},
        {"a protocol other than HTTP", "ftp://127.0.0.1:" + std::to_string(peer.port()) + "/", 10,
         CURLE_UNSUPPORTED_PROTOCOL, "ftp"},
        {"not a URL", "http://", 10, CURLE_URL_MALFORMAT, "URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<HttpResponse> answer = get(c.url, c.timeoutSeconds);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code, c.code);
        EXPECT_THAT(answer.error().text, HasSubstr(c.text));
    }
}

TEST_F(CurlHttpTest, AStopRequestEndsAWaitingTransfer) {
    HttpPeer peer({{"/slow", {PeerAnswer{200, "late", {}, 60}}}});
    ASSERT_TRUE(peer.listening()) << peer.errors();
    std::stop_source stop;
    // get() blocks this thread, so the stop has to come from another one, 200 ms later, when the
    // transfer is waiting for its answer. stop is declared before the jthread, whose destructor
    // joins, so it outlives the lambda that refers to it. The thread's own token is set only when
    // the test leaves the scope early; the request is then no longer needed.
    std::jthread stopper([&stop](std::stop_token own) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!own.stop_requested()) {
            stop.request_stop();
        }
    });
    HttpRequest request;
    request.url = peer.url("/slow");
    const Result<HttpResponse> answer = http.get(request, stop.get_token());
    ASSERT_FALSE(answer.ok());
    // Ended by the stop, not by the server's answer (60 s away) nor by the timeout.
    EXPECT_EQ(answer.error().code, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_FALSE(answer.error().text.empty());
}

TEST_F(CurlHttpTest, TheProxyComesFromTheEnvironment) {
    // The server plays the proxy: it receives the absolute URL of a host that does not exist.
    const std::string target = "http://quibnet-proxy-test.invalid/myip";
    // A client sends a proxy the absolute URL as its request target, so the script is keyed by the
    // whole URL instead of a path.
    HttpPeer proxy({{target, {PeerAnswer{200, "82.1.2.7\n"}}}});
    ASSERT_TRUE(proxy.listening()) << proxy.errors();
    ScopedEnv viaProxy("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));

    const Result<HttpResponse> answer = get(target);
    ASSERT_TRUE(answer.ok()) << answer.error().text;
    EXPECT_EQ(answer->body, "82.1.2.7\n");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, target);
    EXPECT_THAT(proxy.requests()[0].header("cache-control"), Optional(std::string("no-cache")));
}

TEST_F(CurlHttpTest, AServerCertificateThatIsNotTrustedIsRefused) {
    test::TempDir dir;
    const std::filesystem::path cert = dir / "cert.pem";
    const std::filesystem::path key = dir / "key.pem";
    const std::string command =
        "/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
    HttpPeer peer({{"/myip", {PeerAnswer{200, "82.1.2.3\n"}}}}, HttpPeer::Tls{cert, key});
    ASSERT_TRUE(peer.listening()) << peer.errors();
    // Makes sure the peer really speaks TLS; over plain HTTP no certificate would be checked.
    ASSERT_THAT(peer.url("/myip"), StartsWith("https://"));

    const Result<HttpResponse> answer = get(peer.url("/myip"));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_THAT(answer.error().text, HasSubstr("certificate"));
}

}  // namespace
}  // namespace quibnet
