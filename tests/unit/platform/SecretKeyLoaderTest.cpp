// The bounded wait for the password key at start. The loads are stand-ins: a loaded key, an
// error, and a load that only ends when it is asked to stop (a keyring that does not answer).
#include "platform/SecretKeyLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quibnet {
namespace {

using namespace std::chrono_literals;
using Status = SecretKeyOutcome::Status;

// Long enough that a load that is ready never misses it.
constexpr auto kGenerousWait = 60s;

TEST(SecretKeyLoaderTest, ALoadedKeyComesWithItsNote) {
    auto key = std::make_shared<SecretKey>();
    key->bytes[0] = 42;
    SecretKeyLoader loader(
        [key](std::stop_token) -> Result<LoadedSecretKey> {
            return LoadedSecretKey{key, SecretKeySource::KeyFile, "the key file is used"};
        },
        kGenerousWait);
    const SecretKeyOutcome outcome = loader.wait();
    EXPECT_EQ(outcome.status, Status::Loaded);
    ASSERT_NE(outcome.key, nullptr);
    EXPECT_EQ(outcome.key->bytes[0], 42);
    EXPECT_EQ(outcome.detail, "the key file is used");
    // Asked again: the same outcome, at once.
    EXPECT_EQ(loader.wait().key, outcome.key);
}

TEST(SecretKeyLoaderTest, AFailedLoadGivesItsErrorAndNoKey) {
    SecretKeyLoader loader(
        [](std::stop_token) -> Result<LoadedSecretKey> {
            return Error{"locked item", 13};
        },
        kGenerousWait);
    const SecretKeyOutcome outcome = loader.wait();
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_EQ(outcome.key, nullptr);
    EXPECT_EQ(outcome.detail, "locked item");
}

// A wait of zero runs out at once: the load is asked to stop and its thread ends with the loader.
TEST(SecretKeyLoaderTest, ALoadThatDoesNotEndInTimeIsStoppedAndGivesNoKey) {
    std::atomic<bool> stopSeen{false};
    {
        SecretKeyLoader loader(
            [&stopSeen](std::stop_token stop) -> Result<LoadedSecretKey> {
                std::mutex mutex;
                std::condition_variable_any woken;
                std::unique_lock lock(mutex);
                woken.wait(lock, stop, [] { return false; });
                stopSeen = true;
                return Error{"cancelled", 125};
            },
            0ms);
        const SecretKeyOutcome outcome = loader.wait();
        EXPECT_EQ(outcome.status, Status::TimedOut);
        EXPECT_EQ(outcome.key, nullptr);
        EXPECT_EQ(loader.wait().status, Status::TimedOut);
    }
    EXPECT_TRUE(stopSeen);
}

}  // namespace
}  // namespace quibnet
