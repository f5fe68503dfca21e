#include "platform/linux/CurlHttp.h"

#include <curl/curl.h>

#include <new>
#include <string>

#include "platform/linux/CurlCommon.h"

namespace quibnet {
namespace {

using curl::errorOf;
using curl::globalInit;

// The request headers that make every cache on the way (ours, a proxy's) hand the request on.
constexpr const char* kNoCacheHeaders[] = {"Cache-Control: no-cache", "Pragma: no-cache"};
constexpr const char* kAllowedProtocols = "http,https";

struct Transfer {
    std::string body;
    std::stop_token stop;
    bool tooLarge = false;
};

// Returning less than asked makes libcurl end the transfer with CURLE_WRITE_ERROR. No exception
// may leave a callback that libcurl, a C library, calls.
std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer.body.size() + bytes > CurlHttp::kMaxBodyBytes) {
        transfer.tooLarge = true;
        return 0;
    }
    try {
        transfer.body.append(data, bytes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return bytes;
}

}  // namespace

CurlHttp::CurlHttp() {
    (void)globalInit();
}

Result<HttpResponse> CurlHttp::get(const HttpRequest& request, std::stop_token stop) {
    if (const CURLcode init = globalInit(); init != CURLE_OK) {
        return errorOf(init, nullptr);
    }
    curl::Easy easy(curl_easy_init());
    if (!easy) {
        return errorOf(CURLE_FAILED_INIT, nullptr);
    }
    curl::Slist headers;
    for (const char* header : kNoCacheHeaders) {
        curl_slist* grown = curl_slist_append(headers.get(), header);
        if (grown == nullptr) {
            return errorOf(CURLE_OUT_OF_MEMORY, nullptr);
        }
        (void)headers.release();
        headers.reset(grown);
    }

    Transfer transfer{std::string(), std::move(stop)};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    // Options that cannot fail with a valid handle and valid values are not checked one by one:
    // a refusal would show in curl_easy_perform's result anyway.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl::checkCertificates(h);
    // Worker threads: no SIGALRM for the resolver's timeouts.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, request.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, request.timeoutSeconds);
    if (request.basicUser) {
        // Sent at once in the Authorization header; libcurl keeps it off redirects to other hosts.
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, request.basicUser->c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, request.basicPassword ? request.basicPassword->c_str() : "");
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &curl::stopOnRequest);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer.stop);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(h);
    if (transfer.tooLarge) {
        return Error{"answer larger than " + std::to_string(CurlHttp::kMaxBodyBytes) + " bytes: transfer stopped",
                     kHttpErrorTooLarge};
    }
    if (code != CURLE_OK) {
        return errorOf(code, errorBuffer);
    }
    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

}  // namespace quibnet
