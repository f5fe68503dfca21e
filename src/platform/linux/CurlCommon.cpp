#include "platform/linux/CurlCommon.h"

#include <utility>

namespace quibnet::curl {

CURLcode globalInit() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    return code;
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
