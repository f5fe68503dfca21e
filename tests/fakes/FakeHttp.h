#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Http.h"

namespace quibnet::test {

// An HTTP client scripted by the test: each get takes the next queued answer (a response or a
// transport error); when none is queued it gives the default answer (a 200 with an empty body
// unless set). Every request is recorded, its basic password only as whether one was given.
// Thread-safe: workers call it while the test scripts and inspects.
class FakeHttp final : public Http {
public:
    struct Request {
        std::string url;
        std::optional<std::string> basicUser;
        bool passwordGiven = false;
        std::string userAgent;
        long timeoutSeconds = 0;
    };

    static Result<HttpResponse> answer(long status, std::string body) { return HttpResponse{status, std::move(body)}; }
    static Result<HttpResponse> failure(std::string text, int code = 7) { return Error{std::move(text), code}; }

    void queue(Result<HttpResponse> next) {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(next));
    }
    void setDefault(Result<HttpResponse> fallback) {
        std::lock_guard lock(mutex_);
        default_ = std::move(fallback);
    }
    // Called after each request has been recorded, outside the lock, with the number of requests so far.
    void setHook(std::function<void(std::size_t)> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    Result<HttpResponse> get(const HttpRequest& request, std::stop_token /*stop*/) override {
        std::optional<Result<HttpResponse>> result;
        std::function<void(std::size_t)> hook;
        std::size_t count = 0;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(Request{request.url, request.basicUser,
                                        request.basicPassword.has_value() && !request.basicPassword->empty(),
                                        request.userAgent, request.timeoutSeconds});
            count = requests_.size();
            if (!queued_.empty()) {
                result.emplace(std::move(queued_.front()));
                queued_.pop_front();
            } else {
                result.emplace(default_);
            }
            hook = hook_;
        }
        if (hook) {
            hook(count);
        }
        return std::move(*result);
    }

private:
    mutable std::mutex mutex_;
    std::deque<Result<HttpResponse>> queued_;
    Result<HttpResponse> default_ = HttpResponse{200, ""};
    std::vector<Request> requests_;
    std::function<void(std::size_t)> hook_;
};

}  // namespace quibnet::test
