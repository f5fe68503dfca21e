#pragma once

// What the libcurl clients (CurlHttp, CurlFtp) share: the process-wide initialisation, owning
// handles, the stop request as a progress callback and the text of a failure.

#include <curl/curl.h>

#include <memory>
#include <stop_token>
#include <string>

#include "platform/Result.h"

namespace quibnet::curl {

// libcurl asks for one process-wide initialisation before any handle exists and is not
// thread-safe until it has run; it runs once here, whichever thread comes first. It is never
// undone: workers may still be using handles while the process ends.
CURLcode globalInit();

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// A CURLOPT_XFERINFOFUNCTION whose CURLOPT_XFERINFODATA is the const std::stop_token* of the
// transfer. libcurl calls it about once a second even while nothing arrives, and more often
// during a transfer: a stop request ends the transfer with CURLE_ABORTED_BY_CALLBACK. No data
// (between the steps of a connection) is no stop request.
int stopOnRequest(void* stopToken, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

// Certificate and host name checks on, against the system's trust store or, when the environment
// variable SSL_CERT_FILE names a file, against the certificates in that file (as curl does).
void checkCertificates(CURL* handle);

// libcurl's words for a failure: the error buffer's text when it holds one (it names the host,
// the certificate problem...), otherwise the code's own text; the code as Error::code.
Error errorOf(CURLcode code, const char* errorBuffer = nullptr);

}  // namespace quibnet::curl
