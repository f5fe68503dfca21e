#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/Result.h"
#include "platform/SecretText.h"

namespace quibnet {

struct HttpRequest {
    std::string url;
    std::optional<std::string> basicUser;  // HTTP basic authentication, never in the URL
    std::optional<SecretText> basicPassword;
    std::string userAgent = "Quibnet/0.99 build 2351";
    long timeoutSeconds = 60;
};

struct HttpResponse {
    long status = 0;  // HTTP status code
    std::string body;
};

// The largest answer body a get takes (every page the program reads is far smaller): a larger
// one stops the transfer and fails with Error::code kHttpErrorTooLarge, so a caller can say so
// in its own words rather than in the library's.
inline constexpr std::size_t kHttpMaxBodyBytes = 16 * 1024 * 1024;
inline constexpr int kHttpErrorTooLarge = -1;  // the library's own codes are never negative

// HTTP GET through the system's HTTP library: reload (no cache), proxy from the environment,
// certificate checks on. A transport failure is an Error with the library's own text.
class Http {
public:
    virtual ~Http() = default;
    virtual Result<HttpResponse> get(const HttpRequest& request, std::stop_token stop) = 0;
};

}  // namespace quibnet
