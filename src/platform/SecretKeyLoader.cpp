/*
 * Runs the key load on its own thread and passes the result through a future to wait(), which
 * turns it into an outcome once and keeps that.
 */
#include "platform/SecretKeyLoader.h"

#include <utility>

namespace quibnet {
namespace {

Result<LoadedSecretKey> loadForThisProcess(std::stop_token stop) {
    Result<SecretKeyOptions> options = SecretKeyOptions::fromProcess();
    if (!options) {
        return options.error();
    }
    return loadSecretKey(*options, std::move(stop));
}

}  // namespace

SecretKeyLoader::SecretKeyLoader() : SecretKeyLoader(loadForThisProcess, kDefaultWait) {}

SecretKeyLoader::SecretKeyLoader(Load load, std::chrono::milliseconds wait) : wait_(wait) {
    std::promise<Result<LoadedSecretKey>> promise;
    // The future is taken before the promise moves into the thread, which then owns it.
    result_ = promise.get_future();
    thread_ = std::jthread([load = std::move(load), promise = std::move(promise)](std::stop_token stop) mutable {
        promise.set_value(load(std::move(stop)));
    });
}

SecretKeyOutcome SecretKeyLoader::wait() {
    // A future gives its result only once, so later calls must answer from the stored outcome.
    if (outcome_) {
        return *outcome_;
    }
    if (result_.wait_for(wait_) != std::future_status::ready) {
        thread_.request_stop();
        // Storing the timeout makes it final: a key that arrives later is never picked up.
        outcome_ = SecretKeyOutcome{SecretKeyOutcome::Status::TimedOut, nullptr, {}};
        return *outcome_;
    }
    Result<LoadedSecretKey> loaded = result_.get();
    thread_.join();  // done: its stack goes now rather than at the end of the run
    if (loaded) {
        outcome_ = SecretKeyOutcome{SecretKeyOutcome::Status::Loaded, loaded->key, loaded->note};
    } else {
        outcome_ = SecretKeyOutcome{SecretKeyOutcome::Status::Failed, nullptr, loaded.error().text};
    }
    return *outcome_;
}

}  // namespace quibnet
