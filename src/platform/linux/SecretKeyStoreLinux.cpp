#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "keyring/KeyringProtocol.h"
#include "platform/ProgramFiles.h"
#include "platform/SecretKeyStore.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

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
            return errnoError("Cannot examine the folder", dir.c_str(), errno);
        }
        std::error_code ec;
        fs::create_directories(dir.parent_path(), ec);
        if (ec) {
            return Error{"Cannot create the folder " + dir.parent_path().string() + ": " + ec.message(), ec.value()};
        }
        if (::mkdir(dir.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) {
            return errnoError("Cannot create the folder", dir.c_str(), errno);
        }
        if (::lstat(dir.c_str(), &st) != 0) {
            return errnoError("Cannot examine the folder", dir.c_str(), errno);
        }
        if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && ::chmod(dir.c_str(), kPrivateDirMode) != 0) {
            return errnoError("Cannot restrict the folder", dir.c_str(), errno);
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
        return errnoError("Cannot open the key file", file.c_str(), errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return errnoError("Cannot examine the key file", file.c_str(), errno);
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
            return errnoError("Cannot read the key file", file.c_str(), errno);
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
            return errnoError("Cannot write", file.c_str(), errno);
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
        return errnoError("Cannot create a file in", dir.c_str(), errno);
    }
    TempFileGuard guard{fs::path(tempName)};
    if (::fchmod(fd.get(), kPrivateFileMode) != 0) {
        return errnoError("Cannot restrict", tempName.c_str(), errno);
    }
    SecretKey key;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    if (auto written = writeAll(fd.get(), key.bytes.data(), key.bytes.size(), tempName); !written) {
        return written.error();
    }
    if (::fsync(fd.get()) != 0) {
        return errnoError("Cannot write", tempName.c_str(), errno);
    }
    fd.reset();

    int linked = ::link(tempName.c_str(), file.c_str());
    if (linked != 0 && (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS)) {
        // File systems without hard links: a rename that refuses to replace does the same.
        linked = ::renameat2(AT_FDCWD, tempName.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
    }
    if (linked != 0) {
        if (errno != EEXIST) {
            return errnoError("Cannot create the key file", file.c_str(), errno);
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
        return errnoError("Cannot open the lock file", lockFile.c_str(), errno);
    }
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return errnoError("Cannot lock", lockFile.c_str(), errno);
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
        return errnoError("Cannot create", note.c_str(), errno);
    }
    const std::string_view text = kKeyringNoteText;
    return writeAll(fd.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), note);
}

// ---- the Secret Service, through the helper ----

struct KeyringAnswer {
    keyring::Outcome outcome = keyring::Outcome::Unavailable;
    std::optional<SecretKey> key;
    std::string note;  // why it was not used
};

KeyringAnswer notAvailable(const std::string& why) {
    return {keyring::Outcome::Unavailable, std::nullopt, "the Secret Service is not available: " + why};
}

// Asking a bus that is not configured would make GLib launch one of its own.
bool sessionBusConfigured() {
    if (envValue("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const auto runtimeDir = envValue("XDG_RUNTIME_DIR");
    struct stat st {};
    return runtimeDir && ::stat((fs::path(*runtimeDir) / "bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

using SteadyTime = std::chrono::steady_clock::time_point;

// Milliseconds left until the deadline, for poll (at least 0, rounded up).
int msLeft(SteadyTime deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count() + 1;
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

// The helper as our child: killed and reaped when the object goes, unless it has ended. Its
// standard input is /dev/null, its standard output the pipe given, its errors ours; nothing else
// of ours is open in it. It runs in a session of its own (a Ctrl+C meant for the program does not
// reach it) with an empty signal mask: the daemon blocks its stop signals for its event loop.
class HelperProcess {
public:
    HelperProcess() = default;
    ~HelperProcess() { kill(); }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // An errno value when it could not be started (posix_spawn reports the exec's own error).
    int start(const fs::path& program, int outputFd) {
        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0) {
            return ENOMEM;
        }
        posix_spawnattr_t attr;
        if (posix_spawnattr_init(&attr) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return ENOMEM;
        }
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        const bool ready =
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO) == 0 &&
            posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
            posix_spawnattr_setsigmask(&attr, &none) == 0 && posix_spawnattr_setsigdefault(&attr, &all) == 0;
        // No argument but the name: nothing the helper needs is secret, and nothing secret may
        // be on a command line that every user can read.
        std::string name = program.filename().string();
        char* argv[] = {name.data(), nullptr};
        const int r = ready ? posix_spawn(&pid_, program.c_str(), &actions, &attr, argv, environ) : ENOMEM;
        if (r != 0) {
            pid_ = -1;
        }
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        if (r == 0) {
            pidfd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0U)));
        }
        return r;
    }

    // Waits until the helper has ended or the deadline has passed; its wait status when it ended.
    std::optional<int> waitUntil(SteadyTime deadline) {
        for (;;) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                pid_ = -1;
                return status;
            }
            if (got < 0 && errno != EINTR) {
                pid_ = -1;  // not ours to reap any more
                return std::nullopt;
            }
            const int wait = msLeft(deadline);
            if (wait == 0) {
                return std::nullopt;
            }
            if (pidfd_) {
                pollfd fd{pidfd_.get(), POLLIN, 0};
                ::poll(&fd, 1, wait);
            } else {
                ::poll(nullptr, 0, std::min(wait, 10));
            }
        }
    }

    void kill() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    UniqueFd pidfd_;
};

// What the helper wrote, read as KeyringProtocol.h lays it out.
KeyringAnswer parseAnswer(const unsigned char* data, std::size_t size) {
    using keyring::Outcome;
    const auto outcome = static_cast<Outcome>(size > 0 ? data[0] : 0);
    std::size_t noteStart = 1;
    KeyringAnswer answer;
    switch (outcome) {
        case Outcome::Found:
        case Outcome::Stored:
            if (size < 1 + SecretKey::kBytes) {
                return notAvailable("the keyring helper gave a malformed answer");
            }
            answer.key.emplace();
            std::memcpy(answer.key->bytes.data(), data + 1, SecretKey::kBytes);
            noteStart += SecretKey::kBytes;
            break;
        case Outcome::Unavailable:
        case Outcome::Refused:
            break;
        default:
            return notAvailable("the keyring helper gave a malformed answer");
    }
    answer.outcome = outcome;
    answer.note.assign(reinterpret_cast<const char*>(data) + noteStart, size - noteStart);
    // It ends up in an event line: one line.
    std::replace_if(
        answer.note.begin(), answer.note.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return answer;
}

std::string endText(int status) {
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "status " + std::to_string(WEXITSTATUS(status));
}

// Runs the helper and reads its answer, within the timeout and until a stop request. The key
// travels in a pipe only; the buffer that held it is wiped.
KeyringAnswer askKeyring(const fs::path& program, std::chrono::milliseconds timeout, std::stop_token stop) {
    if (!sessionBusConfigured()) {
        return notAvailable("no session bus");
    }
    if (program.empty()) {
        return notAvailable("no keyring helper");
    }
    const SteadyTime deadline = std::chrono::steady_clock::now() + timeout;
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return notAvailable(errnoError("cannot make a pipe", errno).text);
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    // A stop request wakes the wait below.
    UniqueFd stopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stopFd) {
        return notAvailable(errnoError("cannot make an event", errno).text);
    }
    std::stop_callback onStop(stop, [fd = stopFd.get()] {
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    });

    HelperProcess helper;
    if (const int r = helper.start(program, writeEnd.get()); r != 0) {
        return notAvailable(errnoError("cannot run", program.c_str(), r).text);
    }
    writeEnd.reset();  // the end of file comes when the helper's copy closes

    std::array<unsigned char, keyring::kMaxAnswerBytes + 1> buffer{};
    struct Wipe {
        std::array<unsigned char, keyring::kMaxAnswerBytes + 1>& bytes;
        ~Wipe() { sodium_memzero(bytes.data(), bytes.size()); }
    } wipe{buffer};
    std::size_t size = 0;
    for (;;) {
        if (stop.stop_requested()) {
            return {keyring::Outcome::Unavailable, std::nullopt, "the Secret Service was not asked (stopping)"};
        }
        const int wait = msLeft(deadline);
        if (wait == 0) {
            return {keyring::Outcome::Unavailable, std::nullopt,
                    "the Secret Service did not answer within " + std::to_string(timeout.count()) + " ms"};
        }
        std::array<pollfd, 2> fds{pollfd{readEnd.get(), POLLIN, 0}, pollfd{stopFd.get(), POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), wait) <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        const ssize_t n = ::read(readEnd.get(), buffer.data() + size, buffer.size() - size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            break;  // end of file (or a broken pipe): the answer is whole
        }
        size += static_cast<std::size_t>(n);
        if (size > keyring::kMaxAnswerBytes) {
            return notAvailable("the keyring helper gave a malformed answer");
        }
    }
    const std::optional<int> ended = helper.waitUntil(deadline);
    if (size == 0) {
        return notAvailable("the keyring helper ended without an answer" +
                            (ended ? " (" + endText(*ended) + ")" : std::string()));
    }
    return parseAnswer(buffer.data(), size);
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
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        options.keyringProgram = findProgramFile(self.parent_path(), keyring::kProgramName);
    }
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
        KeyringAnswer answer = askKeyring(options.keyringProgram, options.secretServiceTimeout, stop);
        if (stop.stop_requested()) {
            // Shutting down: make nothing that a later start would have to live with.
            return Error{"Loading the key of the saved passwords was stopped", ECANCELED};
        }
        switch (answer.outcome) {
            case keyring::Outcome::Found:
            case keyring::Outcome::Stored:
                if (!fileExists(dir / kSecretKeyringNoteFileName)) {
                    // Without the note a later run without the keyring would make a key file
                    // and orphan the passwords; the key itself is fine, so say so and go on.
                    if (auto written = writeKeyringNote(dir); !written) {
                        answer.note = written.error().text;
                    }
                }
                return loaded(*answer.key, SecretKeySource::SecretService, answer.note);
            case keyring::Outcome::Refused:
                return Error{"No key for the saved passwords: " + answer.note, EACCES};
            case keyring::Outcome::Unavailable:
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
