#include "platform/linux/CurlHttp.h"

#include <curl/curl.h>

#include <memory>
#include <new>
#include <string>

namespace quibnet {
namespace {

// libcurl asks for one process-wide initialisation before any handle exists and is not
// thread-safe until it has run; a function-local static runs it once, whichever thread is first.
// It is never undone: workers may still be using handles while the process ends.
CURLcode globalInit() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    return code;
}

// The request headers that make every cache on the way (ours, a proxy's) hand the request on.
constexpr const char* kNoCacheHeaders[] = {"Cache-Control: no-cache", "Pragma: no-cache"};
constexpr const char* kAllowedProtocols = "http,https";

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct Transfer {
    std::string body;
    std::stop_token stop;
};

// Returning less than asked makes libcurl end the transfer with CURLE_WRITE_ERROR. No exception
// may leave a callback that libcurl, a C library, calls.
std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer.body.size() + bytes > CurlHttp::kMaxBodyBytes) {
        return 0;
    }
    try {
        transfer.body.append(data, bytes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return bytes;
}

// Called by libcurl about once a second even while nothing arrives, and more often during a
// transfer: a non-zero answer ends it with CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<const Transfer*>(user);
    return transfer.stop.stop_requested() ? 1 : 0;
}

Error errorOf(CURLcode code, const char* buffer) {
    std::string text = buffer != nullptr ? std::string(buffer) : std::string();
    if (text.empty()) {
        text = curl_easy_strerror(code);
    }
    return Error{std::move(text), static_cast<int>(code)};
}

}  // namespace

CurlHttp::CurlHttp() {
    (void)globalInit();
}

Result<HttpResponse> CurlHttp::get(const HttpRequest& request, std::stop_token stop) {
    if (const CURLcode init = globalInit(); init != CURLE_OK) {
        return errorOf(init, nullptr);
    }
    Easy easy(curl_easy_init());
    if (!easy) {
        return errorOf(CURLE_FAILED_INIT, nullptr);
    }
    Slist headers;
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
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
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
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        return errorOf(code, errorBuffer);
    }
    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

}  // namespace quibnet
