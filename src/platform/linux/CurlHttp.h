#pragma once

#include <stop_token>

#include "platform/Http.h"

namespace quibnet {

// HTTP GET through libcurl. Every request asks for a fresh answer (Cache-Control and Pragma
// no-cache), takes its proxy from the environment the way libcurl does (http_proxy, https_proxy,
// no_proxy), checks the server's certificate and host name, follows up to kMaxRedirects
// redirects over HTTP and HTTPS only, and sends basic-authentication credentials in the header,
// never in the URL. A stop request ends a transfer within libcurl's progress period.
//
// Stateless between calls: each get uses an easy handle of its own, so one object serves every
// thread at once.
class CurlHttp final : public Http {
public:
    static constexpr long kMaxRedirects = 10;
    // Larger answers are refused: every page the program reads is a few kilobytes.
    static constexpr std::size_t kMaxBodyBytes = kHttpMaxBodyBytes;

    CurlHttp();
    Result<HttpResponse> get(const HttpRequest& request, std::stop_token stop) override;
};

}  // namespace quibnet
