#include <libsecret/secret.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SecretKeyStore.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConfigFolderName = "quibnet";
constexpr const char* kDefaultConfigHome = ".config";
constexpr const char* kKeyFileTempPrefix = ".secret.key.";
constexpr mode_t kPrivateDirMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr const char* kKeyringNoteText =
    "The key of the saved passwords is kept in the Secret Service (the user's keyring).\n"
    "Remove this file only to give up those passwords: the next start then makes a new key.\n";

// The keyring item that holds the key. The value is the 32 raw bytes.
constexpr const char* kSchemaName = "org.quibnet.SettingsKey";
constexpr const char* kAttrApplication = "application";
constexpr const char* kAttrApplicationValue = "quibnet";
constexpr const char* kAttrPurpose = "purpose";
constexpr const char* kAttrPurposeValue = "settings-key";
constexpr const char* kItemLabel = "Quibnet settings key";
constexpr const char* kItemContentType = "application/octet-stream";
constexpr const char* kDefaultCollectionAlias = "default";

// ---- small RAII helpers ----

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

// Removes a temporary file unless it was handed over.
class TempFileGuard {
public:
    explicit TempFileGuard(fs::path path) : path_(std::move(path)) {}
    ~TempFileGuard() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;

private:
    fs::path path_;
};

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GHashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct GListFreeObjects {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

Error errnoError(const std::string& what, const fs::path& path, int code) {
    return Error{what + " " + path.string() + ": " + std::strerror(code), code};
}

std::optional<std::string> envValue(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): nothing sets the environment
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// ---- the private folder and the key file ----

// The folder must exist, be ours and be writable by nobody else: someone who can write in it
// could swap the key file. Parents get the default mode; the folder itself 0700.
Result<void> ensurePrivateDir(const fs::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            return errnoError("Cannot examine the folder", dir, errno);
        }
        std::error_code ec;
        fs::create_directories(dir.parent_path(), ec);
        if (ec) {
            return Error{"Cannot create the folder " + dir.parent_path().string() + ": " + ec.message(), ec.value()};
        }
        if (::mkdir(dir.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) {
            return errnoError("Cannot create the folder", dir, errno);
        }
        if (::lstat(dir.c_str(), &st) != 0) {
            return errnoError("Cannot examine the folder", dir, errno);
        }
        if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && ::chmod(dir.c_str(), kPrivateDirMode) != 0) {
            return errnoError("Cannot restrict the folder", dir, errno);
        }
        st.st_mode = (st.st_mode & ~07777) | kPrivateDirMode;
    }
    if (!S_ISDIR(st.st_mode)) {
        return Error{"The key folder " + dir.string() + " is not a folder", ENOTDIR};
    }
    if (st.st_uid != ::geteuid()) {
        return Error{"The key folder " + dir.string() + " belongs to another user", EPERM};
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return Error{"The key folder " + dir.string() + " is writable by other users (mode " + modeText(st.st_mode) +
                         "); it must be 0700",
                     EPERM};
    }
    return {};
}

// An existing key file, or nullopt when there is none. A file that is not ours, is open to
// other users or has the wrong size is an error: using it would protect the passwords with a
// key others can read, and replacing it would lose the passwords it protects.
Result<std::optional<SecretKey>> readKeyFile(const fs::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT) {
            return std::optional<SecretKey>{};
        }
        if (errno == ELOOP) {
            return Error{"The key file " + file.string() + " is a symbolic link", ELOOP};
        }
        return errnoError("Cannot open the key file", file, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return errnoError("Cannot examine the key file", file, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return Error{"The key file " + file.string() + " is not a regular file", EINVAL};
    }
    if (st.st_uid != ::geteuid()) {
        return Error{"The key file " + file.string() + " belongs to another user", EPERM};
    }
    if ((st.st_mode & 077) != 0) {
        return Error{"The key file " + file.string() + " is open to other users (mode " + modeText(st.st_mode) +
                         "); it must be 0600",
                     EPERM};
    }
    if (st.st_size != static_cast<off_t>(SecretKey::kBytes)) {
        return Error{"The key file " + file.string() + " has " + std::to_string(st.st_size) + " bytes instead of " +
                         std::to_string(SecretKey::kBytes),
                     EINVAL};
    }
    SecretKey key;
    std::size_t got = 0;
    while (got < key.bytes.size()) {
        const ssize_t n = ::read(fd.get(), key.bytes.data() + got, key.bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errnoError("Cannot read the key file", file, errno);
        }
        if (n == 0) {
            return Error{
                "The key file " + file.string() + " is shorter than " + std::to_string(SecretKey::kBytes) + " bytes",
                EINVAL};
        }
        got += static_cast<std::size_t>(n);
    }
    return std::optional<SecretKey>{key};
}

Result<void> writeAll(int fd, const unsigned char* data, std::size_t size, const fs::path& file) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errnoError("Cannot write", file, errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

void syncFolder(const fs::path& dir) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) {
        ::fsync(fd.get());
    }
}

// Temporaries a crash left behind. Only loaders holding the lock make them, so none is in use.
void removeStaleTemporaries(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(kKeyFileTempPrefix)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

// A new key file, never half written: the key goes to a 0600 temporary in the same folder,
// reaches the disk, and is then linked to its name, which fails when the name exists. So a file
// under the name is always whole, and of two creators the second reads the first one's key.
Result<SecretKey> createKeyFile(const fs::path& dir) {
    const fs::path file = dir / kSecretKeyFileName;
    removeStaleTemporaries(dir);
    std::string tempName = (dir / (std::string(kKeyFileTempPrefix) + "XXXXXX")).string();
    UniqueFd fd(::mkostemp(tempName.data(), O_CLOEXEC));
    if (!fd) {
        return errnoError("Cannot create a file in", dir, errno);
    }
    TempFileGuard guard{fs::path(tempName)};
    if (::fchmod(fd.get(), kPrivateFileMode) != 0) {
        return errnoError("Cannot restrict", tempName, errno);
    }
    SecretKey key;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    if (auto written = writeAll(fd.get(), key.bytes.data(), key.bytes.size(), tempName); !written) {
        return written.error();
    }
    if (::fsync(fd.get()) != 0) {
        return errnoError("Cannot write", tempName, errno);
    }
    fd.reset();

    int linked = ::link(tempName.c_str(), file.c_str());
    if (linked != 0 && (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS)) {
        // File systems without hard links: a rename that refuses to replace does the same.
        linked = ::renameat2(AT_FDCWD, tempName.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
    }
    if (linked != 0) {
        if (errno != EEXIST) {
            return errnoError("Cannot create the key file", file, errno);
        }
        auto existing = readKeyFile(file);
        if (!existing) {
            return existing.error();
        }
        if (!existing->has_value()) {
            return Error{"The key file " + file.string() + " vanished while it was created", ENOENT};
        }
        return **existing;
    }
    syncFolder(dir);
    return key;
}

// The advisory lock that serialises loaders of one folder, across threads and processes.
Result<UniqueFd> lockFolder(const fs::path& dir) {
    const fs::path lockFile = dir / kSecretKeyLockFileName;
    UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (!fd) {
        return errnoError("Cannot open the lock file", lockFile, errno);
    }
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return errnoError("Cannot lock", lockFile, errno);
        }
    }
    return fd;
}

bool fileExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

Result<void> writeKeyringNote(const fs::path& dir) {
    const fs::path note = dir / kSecretKeyringNoteFileName;
    UniqueFd fd(::open(note.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (!fd) {
        return errnoError("Cannot create", note, errno);
    }
    const std::string_view text = kKeyringNoteText;
    return writeAll(fd.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), note);
}

// ---- the Secret Service ----

enum class KeyringOutcome {
    Found,        // an unlocked item of ours: the key
    Stored,       // there was none; a new key is now in the default collection
    Unavailable,  // no service, no answer in time, no usable default collection: the key file may serve
    Refused,      // an item of ours that cannot be used now (locked, damaged): no new key may be made
};

struct KeyringAnswer {
    KeyringOutcome outcome = KeyringOutcome::Unavailable;
    std::optional<SecretKey> key;
    std::string note;  // why it was not used
};

// Asking a bus that is not configured would make GLib launch one of its own.
bool sessionBusConfigured() {
    if (envValue("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const auto runtimeDir = envValue("XDG_RUNTIME_DIR");
    struct stat st {};
    return runtimeDir && ::stat((fs::path(*runtimeDir) / "bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

SecretSchema keySchema() {
    SecretSchema schema{};
    schema.name = kSchemaName;
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {kAttrApplication, SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {kAttrPurpose, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

std::unique_ptr<GHashTable, GHashTableUnref> keyAttributes() {
    // The strings are constants: the table neither copies nor frees them.
    std::unique_ptr<GHashTable, GHashTableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>(kAttrApplication), const_cast<char*>(kAttrApplicationValue));
    g_hash_table_insert(table.get(), const_cast<char*>(kAttrPurpose), const_cast<char*>(kAttrPurposeValue));
    return table;
}

// Cancels the keyring calls when the time is up or a stop is requested, so the synchronous
// calls below return within the timeout instead of GDBus's own 25 s per call.
class KeyringDeadline {
public:
    KeyringDeadline(std::chrono::milliseconds timeout, std::stop_token stop)
        : cancellable_(g_cancellable_new()),
          onStop_(std::move(stop), [this] { g_cancellable_cancel(cancellable_.get()); }),
          watchdog_([this, timeout](std::stop_token done) {
              std::mutex mutex;
              std::condition_variable_any wake;
              std::unique_lock lock(mutex);
              if (!wake.wait_for(lock, done, timeout, [] { return false; }) && !done.stop_requested()) {
                  timedOut_ = true;
                  g_cancellable_cancel(cancellable_.get());
              }
          }) {}
    ~KeyringDeadline() {
        watchdog_.request_stop();
        watchdog_.join();
    }
    KeyringDeadline(const KeyringDeadline&) = delete;
    KeyringDeadline& operator=(const KeyringDeadline&) = delete;

    GCancellable* cancellable() const { return cancellable_.get(); }
    bool timedOut() const { return timedOut_; }

private:
    GObjectPtr<GCancellable> cancellable_;
    std::atomic<bool> timedOut_{false};
    std::stop_callback<std::function<void()>> onStop_;
    std::jthread watchdog_;
};

std::string failureText(const GError* error, const KeyringDeadline& deadline, std::chrono::milliseconds timeout) {
    if (deadline.timedOut()) {
        return "the Secret Service did not answer within " + std::to_string(timeout.count()) + " ms";
    }
    if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return "the Secret Service was not asked (stopping)";
    }
    return std::string("the Secret Service is not available: ") + (error != nullptr ? error->message : "no reason");
}

// Finds our key in the user's keyring, or stores a new one, without ever prompting: locked
// items are left locked, and a new item goes only into an existing, unlocked default collection
// (creating or unlocking a collection would ask the user for a password).
KeyringAnswer askKeyring(std::chrono::milliseconds timeout, std::stop_token stop) {
    if (!sessionBusConfigured()) {
        return {KeyringOutcome::Unavailable, std::nullopt, "the Secret Service is not available: no session bus"};
    }
    KeyringDeadline deadline(timeout, std::move(stop));
    GCancellable* cancel = deadline.cancellable();
    auto unavailable = [&](GError* raw) {
        GErrorPtr error(raw);
        return KeyringAnswer{KeyringOutcome::Unavailable, std::nullopt, failureText(error.get(), deadline, timeout)};
    };

    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancel, &raw));
    if (!bus) {
        return unavailable(raw);
    }
    // GLib ends the whole process when its shared session connection closes; a bus that goes
    // away must not take the program with it. (libsecret only works on that shared connection,
    // which GLib keeps for the life of the process: a closed one is not replaced.)
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    GObjectPtr<SecretService> service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancel, &raw));
    if (!service) {
        return unavailable(raw);
    }
    const SecretSchema schema = keySchema();
    const auto attributes = keyAttributes();
    std::unique_ptr<GList, GListFreeObjects> items(secret_service_search_sync(
        service.get(), &schema, attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), cancel, &raw));
    if (raw != nullptr) {
        return unavailable(raw);
    }

    // Of several items (two stores raced before the lock existed, or another machine's copy),
    // the oldest wins, so every loader makes the same choice.
    std::optional<SecretKey> best;
    guint64 bestCreated = 0;
    std::string bestPath;
    bool sawLocked = false;
    std::string damaged;
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            sawLocked = true;
            continue;
        }
        std::unique_ptr<SecretValue, SecretValueUnref> value(secret_item_get_secret(item));
        gsize length = 0;
        const gchar* bytes = value ? secret_value_get(value.get(), &length) : nullptr;
        if (bytes == nullptr || length != SecretKey::kBytes) {
            damaged = std::to_string(length) + " bytes instead of " + std::to_string(SecretKey::kBytes);
            continue;
        }
        const guint64 created = secret_item_get_created(item);
        const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        if (!best || created < bestCreated || (created == bestCreated && path < bestPath)) {
            best.emplace();
            std::memcpy(best->bytes.data(), bytes, SecretKey::kBytes);
            bestCreated = created;
            bestPath = path;
        }
    }
    if (best) {
        return {KeyringOutcome::Found, best, ""};
    }
    if (sawLocked) {
        return {KeyringOutcome::Refused, std::nullopt,
                "the settings key is in a locked keyring; unlock it and start again"};
    }
    if (!damaged.empty()) {
        return {KeyringOutcome::Refused, std::nullopt,
                "the settings key in the keyring is damaged (" + damaged + "); remove the item \"" + kItemLabel +
                    "\" to start with a new key"};
    }

    GObjectPtr<SecretCollection> collection(
        secret_collection_for_alias_sync(service.get(), kDefaultCollectionAlias, SECRET_COLLECTION_NONE, cancel, &raw));
    if (raw != nullptr) {
        return unavailable(raw);
    }
    if (!collection) {
        return {KeyringOutcome::Unavailable, std::nullopt, "the Secret Service has no default keyring"};
    }
    if (secret_collection_get_locked(collection.get())) {
        return {KeyringOutcome::Unavailable, std::nullopt, "the default keyring is locked"};
    }
    SecretKey key;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    std::unique_ptr<SecretValue, SecretValueUnref> value(secret_value_new(
        reinterpret_cast<const gchar*>(key.bytes.data()), static_cast<gssize>(key.bytes.size()), kItemContentType));
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), &schema, attributes.get(), kItemLabel,
                                                        value.get(), SECRET_ITEM_CREATE_NONE, cancel, &raw));
    if (!item) {
        return unavailable(raw);
    }
    return {KeyringOutcome::Stored, key, ""};
}

LoadedSecretKey loaded(const SecretKey& key, SecretKeySource source, std::string note) {
    return LoadedSecretKey{std::make_shared<const SecretKey>(key), source, std::move(note)};
}

}  // namespace

Result<std::filesystem::path> secretKeyDirFor(const std::optional<std::string>& xdgConfigHome,
                                              const std::optional<std::string>& home) {
    // A relative XDG_CONFIG_HOME is invalid and ignored, like an empty one.
    if (xdgConfigHome && !xdgConfigHome->empty() && fs::path(*xdgConfigHome).is_absolute()) {
        return (fs::path(*xdgConfigHome) / kConfigFolderName).lexically_normal();
    }
    if (home && !home->empty()) {
        std::error_code ec;
        const fs::path base = fs::absolute(*home, ec);
        return ((ec ? fs::path(*home) : base) / kDefaultConfigHome / kConfigFolderName).lexically_normal();
    }
    return Error{"No folder for the settings key: neither XDG_CONFIG_HOME nor HOME is set", ENOENT};
}

Result<SecretKeyOptions> SecretKeyOptions::fromProcess() {
    auto dir = secretKeyDirFor(envValue("XDG_CONFIG_HOME"), envValue("HOME"));
    if (!dir) {
        return dir.error();
    }
    SecretKeyOptions options;
    options.configDir = std::move(*dir);
    return options;
}

Result<LoadedSecretKey> loadSecretKey(const SecretKeyOptions& options, std::stop_token stop) {
    if (sodium_init() < 0) {
        return Error{"The encryption library could not start", 0};
    }
    const fs::path& dir = options.configDir;
    if (auto made = ensurePrivateDir(dir); !made) {
        return made.error();
    }
    auto lock = lockFolder(dir);
    if (!lock) {
        return lock.error();
    }

    const fs::path keyFile = dir / kSecretKeyFileName;
    auto existing = readKeyFile(keyFile);
    if (!existing) {
        return existing.error();
    }
    if (existing->has_value()) {
        return loaded(**existing, SecretKeySource::KeyFile, "");
    }

    std::string note;
    if (options.useSecretService) {
        KeyringAnswer answer = askKeyring(options.secretServiceTimeout, stop);
        if (stop.stop_requested()) {
            // Shutting down: make nothing that a later start would have to live with.
            return Error{"Loading the key of the saved passwords was stopped", ECANCELED};
        }
        switch (answer.outcome) {
            case KeyringOutcome::Found:
            case KeyringOutcome::Stored:
                if (!fileExists(dir / kSecretKeyringNoteFileName)) {
                    // Without the note a later run without the keyring would make a key file
                    // and orphan the passwords; the key itself is fine, so say so and go on.
                    if (auto written = writeKeyringNote(dir); !written) {
                        answer.note = written.error().text;
                    }
                }
                return loaded(*answer.key, SecretKeySource::SecretService, answer.note);
            case KeyringOutcome::Refused:
                return Error{"No key for the saved passwords: " + answer.note, EACCES};
            case KeyringOutcome::Unavailable:
                break;
        }
        note = std::move(answer.note);
    }
    if (fileExists(dir / kSecretKeyringNoteFileName)) {
        return Error{"No key for the saved passwords: they are protected by a key kept in the Secret Service, and " +
                         (note.empty() ? std::string("it is not used") : note) + ". Remove " +
                         (dir / kSecretKeyringNoteFileName).string() + " to give them up and start with a new key",
                     EAGAIN};
    }
    auto created = createKeyFile(dir);
    if (!created) {
        return created.error();
    }
    if (!note.empty()) {
        note += "; the key file " + keyFile.string() + " is used";
    }
    return loaded(*created, SecretKeySource::KeyFile, std::move(note));
}

std::future<Result<LoadedSecretKey>> loadSecretKeyAsync(SecretKeyOptions options) {
    return std::async(std::launch::async, [options = std::move(options)]() -> Result<LoadedSecretKey> {
        try {
            return loadSecretKey(options);
        } catch (const std::exception& e) {
            return Error{std::string("Cannot load the settings key: ") + e.what(), 0};
        }
    });
}

}  // namespace quibnet
