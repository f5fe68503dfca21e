#include "platform/linux/CurlCommon.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/Tls.h"

namespace quibnet::curl {

namespace {

// libssh2's flag that leaves its crypto library alone (libssh2.h's LIBSSH2_INIT_NO_CRYPTO).
constexpr int kLibssh2InitNoCrypto = 0x0001;

// curl_global_init initialises libssh2, and libssh2 initialises its crypto library: on Debian
// that is OpenSSL's libcrypto (engines loaded, openssl.cnf read), a second TLS stack next to
// GnuTLS that this program never uses (it allows no scp or sftp URL). libssh2 does that only at
// its first initialisation, so it is initialised first here without crypto. The library is
// already loaded as one of libcurl's: it is looked up, not linked.
void initLibssh2WithoutCrypto() {
    void* symbol = ::dlsym(RTLD_DEFAULT, "libssh2_init");
    if (symbol == nullptr) {
        return;  // a libcurl without libssh2
    }
    int (*init)(int) = nullptr;
    static_assert(sizeof init == sizeof symbol);
    std::memcpy(&init, &symbol, sizeof init);
    (void)init(kLibssh2InitNoCrypto);
}

}  // namespace

CURLcode globalInit() {
    static const CURLcode code = [] {
        initLibssh2WithoutCrypto();
        return curl_global_init(CURL_GLOBAL_DEFAULT);
    }();
    return code;
}

void checkCertificates(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const char* file = std::getenv(kTrustStoreVariable);
    if (file != nullptr && *file != '\0') {
        curl_easy_setopt(handle, CURLOPT_CAINFO, file);  // libcurl copies the string
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
}

int stopOnRequest(void* stopToken, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stop = static_cast<const std::stop_token*>(stopToken);
    return stop != nullptr && stop->stop_requested() ? 1 : 0;
}

Error errorOf(CURLcode code, const char* errorBuffer) {
    std::string text = errorBuffer != nullptr ? std::string(errorBuffer) : std::string();
    if (text.empty()) {
        text = curl_easy_strerror(code);
    }
    return Error{std::move(text), static_cast<int>(code)};
}

}  // namespace quibnet::curl
