#pragma once

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/Result.h"

namespace quibnet {

// The files of configDir (see loadSecretKey).
inline constexpr const char* kSecretKeyFileName = "secret.key";              // 32 raw bytes, mode 0600
inline constexpr const char* kSecretKeyLockFileName = ".secret.lock";        // serialises loaders
inline constexpr const char* kSecretKeyringNoteFileName = "secret.keyring";  // the keyring holds the key

// N bytes in memory of libsodium's guarded allocator (sodium_malloc): left out of core dumps
// (MADV_DONTDUMP), kept out of swap where the memory limits allow (mlock), fenced by
// inaccessible pages on both sides, and wiped when freed. Zeroed at first. A copy has memory of
// its own. Allocation failure throws std::bad_alloc, as any allocation would.
template <std::size_t N>
class GuardedBytes {
public:
    using value_type = unsigned char;
    using iterator = unsigned char*;
    using const_iterator = const unsigned char*;

    GuardedBytes() : data_(allocate()) {}
    GuardedBytes(const GuardedBytes& other) : data_(allocate()) { std::memcpy(data_, other.data_, N); }
    GuardedBytes& operator=(const GuardedBytes& other) {
        std::memmove(data_, other.data_, N);
        return *this;
    }
    ~GuardedBytes() { sodium_free(data_); }

    static constexpr std::size_t size() { return N; }
    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    unsigned char* begin() { return data_; }
    unsigned char* end() { return data_ + N; }
    const unsigned char* begin() const { return data_; }
    const unsigned char* end() const { return data_ + N; }
    unsigned char& operator[](std::size_t i) { return data_[i]; }
    unsigned char operator[](std::size_t i) const { return data_[i]; }
    void fill(unsigned char value) { std::memset(data_, value, N); }
    // In constant time: a key is compared without telling where it differs.
    bool operator==(const GuardedBytes& other) const { return sodium_memcmp(data_, other.data_, N) == 0; }

private:
    static unsigned char* allocate() {
        // sodium_malloc needs the library started (idempotent, thread-safe).
        if (sodium_init() < 0) {
            throw std::bad_alloc();
        }
        auto* bytes = static_cast<unsigned char*>(sodium_malloc(N));
        if (bytes == nullptr) {
            throw std::bad_alloc();
        }
        sodium_memzero(bytes, N);
        return bytes;
    }

    unsigned char* data_;
};

// The 32-byte per-user key that protects the stored passwords, in guarded memory.
struct SecretKey {
    static constexpr std::size_t kBytes = 32;  // crypto_secretbox_KEYBYTES
    GuardedBytes<kBytes> bytes;
};

// Where the key is kept and how long the Secret Service may take to answer.
struct SecretKeyOptions {
    std::filesystem::path configDir;  // the key file, its lock and the keyring note live here
    bool useSecretService = true;     // false: the key file only (tests, boxes without a session)
    // The helper that asks the Secret Service (quibnet-keyring; no libsecret in this process).
    // Empty or missing: the Secret Service counts as not available.
    std::filesystem::path keyringProgram;
    // Bounds the helper's whole run, its start included.
    std::chrono::milliseconds secretServiceTimeout{5000};

    // configDir = $XDG_CONFIG_HOME/quibnet (an absolute XDG_CONFIG_HOME only), else
    // $HOME/.config/quibnet; fails when neither is set. keyringProgram: quibnet-keyring among
    // the running program's own files (findProgramFile: the installed private folder, else
    // beside the program, as in the build tree).
    static Result<SecretKeyOptions> fromProcess();
};

// The same choice from given values, for tests. An empty value counts as unset.
Result<std::filesystem::path> secretKeyDirFor(const std::optional<std::string>& xdgConfigHome,
                                              const std::optional<std::string>& home);

enum class SecretKeySource { KeyFile, SecretService };

struct LoadedSecretKey {
    std::shared_ptr<const SecretKey> key;
    SecretKeySource source = SecretKeySource::KeyFile;
    // Why the Secret Service was not used, for an event line ("" when it was used or not asked).
    std::string note;
};

// Loads the key, creating it when there is none. The rule that keeps the same key from run to run:
//   1. a key file configDir/secret.key that exists is the key (it must be a regular file of the
//      user's, mode 0600 or stricter, exactly 32 bytes; anything else is an error, never replaced);
//   2. else the Secret Service, when it answers within the timeout without any prompt: an
//      unlocked item of ours is the key; with none, a new key is stored in the default collection
//      when that collection exists and is unlocked, and a note file records that the keyring
//      holds the key;
//   3. else a new key file, created atomically (0700 folder, 0600 file).
// An item of ours that is locked, or a keyring that held the key (the note file) but does not
// answer now, is an error rather than a new key, which would orphan every saved password; the
// error text says which file to remove to start afresh.
// Loaders are serialised by an advisory lock on configDir/.secret.lock, so two processes that
// start at once end with the same key. The Secret Service is asked by the keyringProgram helper,
// run without a shell or any argument, which hands the key over through a pipe (never through
// arguments, the environment or a file); a helper that has not answered within the timeout, or
// when a stop is requested, is killed. Blocks for up to the timeout (plus the wait for another
// loader): never call it on the engine thread. A stop request fails the load without creating
// anything.
Result<LoadedSecretKey> loadSecretKey(const SecretKeyOptions& options, std::stop_token stop = {});

// loadSecretKey on a thread of its own; the future's destructor waits for it.
std::future<Result<LoadedSecretKey>> loadSecretKeyAsync(SecretKeyOptions options);

}  // namespace quibnet
