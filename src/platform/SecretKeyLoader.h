#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/Result.h"
#include "platform/SecretKeyStore.h"

namespace quibnet {

// How the key load at start ended.
struct SecretKeyOutcome {
    enum class Status {
        Loaded,    // key set; detail: why the Secret Service was not used ("" when it was, or not asked)
        Failed,    // no key; detail: the error
        TimedOut,  // no key: the load took longer than the wait
    };
    Status status = Status::Failed;
    std::shared_ptr<const SecretKey> key;  // null unless Loaded: passwords then read as empty
    std::string detail;
};

// Loads the key on a thread of its own while the front end starts, so that neither a slow
// keyring nor the key file's lock holds the start for longer than the wait. When the wait runs
// out the load is asked to stop (its keyring calls are cancelled); the thread is joined when the
// loader goes, or as soon as the load has ended.
class SecretKeyLoader {
public:
    // The load asks the Secret Service, which takes up to its own 5 s timeout to give up; a
    // little more than that, and the start goes on without the key.
    static constexpr std::chrono::milliseconds kDefaultWait{6000};

    using Load = std::function<Result<LoadedSecretKey>(std::stop_token)>;

    // The real load: SecretKeyOptions::fromProcess, then loadSecretKey.
    SecretKeyLoader();
    // Any load, for tests; it must end soon after a stop request.
    SecretKeyLoader(Load load, std::chrono::milliseconds wait);
    SecretKeyLoader(const SecretKeyLoader&) = delete;
    SecretKeyLoader& operator=(const SecretKeyLoader&) = delete;

    // Waits for the load, at most the wait; later calls give the same outcome at once.
    SecretKeyOutcome wait();

private:
    std::chrono::milliseconds wait_;
    std::optional<SecretKeyOutcome> outcome_;
    std::future<Result<LoadedSecretKey>> result_;
    std::jthread thread_;  // last: joined (after a stop request) before the rest goes
};

}  // namespace quibnet
