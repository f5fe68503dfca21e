#pragma once

#include <functional>
#include <optional>

#include "platform/Result.h"
#include "platform/SessionManager.h"

namespace quibnet::test {

// A session that records the log-off requests and answers with the scripted outcome.
class FakeSessionManager final : public SessionManager {
public:
    std::optional<Error> refusal;
    int requests = 0;
    std::function<void()> onRequest;

    Result<void> terminateSession() override {
        ++requests;
        if (onRequest) {
            onRequest();
        }
        if (refusal) {
            return *refusal;
        }
        return {};
    }
};

}  // namespace quibnet::test
