// The settings key against a real Secret Service: gnome-keyring-daemon on a private session bus
// that this test starts (no service activation, so nothing else can start on it), with a login
// keyring created and unlocked from standard input. Both daemons are ended by pid. Nothing here
// can show a prompt: the bus has no service that could draw one. The key store asks through the
// quibnet-keyring helper of the build; stand-in helpers that misbehave are small shell scripts.

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fakes/TestSupport.h"
#include "keyring/KeyringProtocol.h"
#include "platform/SecretKeyStore.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs loadSecretKey against a real keyring daemon on a private bus and checks where the key ends
// up: in the keyring, in a key file, or nowhere because the load fails. SetUp starts the bus and
// points this process's environment at it; a case that wants a keyring then calls startKeyring,
// and other cases leave the service name free or let a silent connection own it. The code under
// test gets its paths, helper program and timeout from options(), while the fixture looks at the
// keyring over its own connection, control_. Cases compare the returned source, note and error
// with the files in the config directory and the item counts on the bus.
constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";
// Only the throwaway keyring of this test is opened with it.
constexpr const char* kKeyringPassword = "keyring-of-the-test";
// Bounds each waitFor call by itself, so the bus and the keyring daemon get up to 10 s each.
constexpr auto kPeerStartLimit = 10s;

struct BusUnref {
    // Flushes and closes before dropping the reference, so queued messages still go out and the
    // bus daemon sees the peer leave at once. A name the connection owned is freed with it.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;

// A child process, ended by its pid when the object goes (TERM, then KILL after 3 s).
std::string findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // The last entry has no colon after it: find gives npos, min turns that into size(), and begin
    // then moves past the end. With "/a:/b" (size 5) the entries are [0,2) and [3,5), then begin
    // is 6 and the loop ends. An empty entry yields the bare name, which is relative to the
    // current directory, as PATH lookup has it.
    for (std::size_t begin = 0; begin <= dirs.size();) {
        const std::size_t colon = std::min(dirs.find(':', begin), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(begin, colon - begin)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        begin = colon + 1;
    }
    return {};
}

// Owns at most one process; pid_ is -1 while there is none. It cannot be copied, since two owners
// would both signal and reap the same pid.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // argv[0] is looked up in PATH. stdinText, when given, is written to the child's standard
    // input, which is then closed. The child is killed if this process dies first (an abort
    // skips the destructor).
    void start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log,
               const std::string* stdinText = nullptr) {
        // Looked up before the fork, because the search allocates memory and the child may not do
        // that before exec.
        const std::string program = findInPath(argv[0]);
        ASSERT_FALSE(program.empty()) << argv[0] << " is not installed (scripts/install-deps.sh installs it)";
        // These arrays only point into the strings of argv and env, which outlive the fork and
        // exec. Both need the closing null pointer that execve uses to find their end.
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        int in[2] = {-1, -1};
        // Close-on-exec matters for the write end: the child inherits a copy, and if that survived
        // exec the child would hold its own standard input open and never read end of file. The
        // copies that dup2 makes on 0, 1 and 2 do not carry the flag, so they stay open in the new
        // program.
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        // Taken before the fork so the child can compare it with getppid().
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent died between fork and prctl, the death signal was armed too late and
            // would never come; a changed parent pid shows that case.
            if (::getppid() != parent) {
                ::_exit(127);
            }
            ::dup2(in[0], 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execve(program.c_str(), args.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out);
        // The text is written in one go before the child has to read, which works because it is
        // short enough for the pipe's buffer. Without a text the child simply gets an empty
        // standard input.
        if (pid_ > 0 && stdinText != nullptr) {
            EXPECT_EQ(::write(in[1], stdinText->data(), stdinText->size()), static_cast<ssize_t>(stdinText->size()));
        }
        ::close(in[1]);
        // Checked only after the descriptors are closed, so a failed fork leaks none. pid_ is then
        // -1 and stop() does nothing.
        ASSERT_GT(pid_, 0) << "cannot start " << argv[0];
    }

    // May be called early by a case and again by the destructor; the second call finds pid_ at -1
    // and returns. Until waitpid reaps the child its pid cannot be reused, so the signals cannot
    // reach another process.
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        // 300 rounds of 10 ms make the 3 s of grace. WNOHANG returns 0 while the child still runs
        // and its pid once it has ended and been reaped.
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The processes whose parent is this one (zombies too: a child not reaped is still listed).
std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    std::error_code ec;
    // Processes come and go during the walk, so errors go to ec rather than being thrown, and a
    // failed step ends the loop.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        // The second field is the program name in parentheses and may itself contain spaces or
        // ')', so the parse starts from the last ')'. Text without one is skipped.
        const std::string stat = test::readFile(it->path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        // ") S PPID ...": the state, then the parent.
        if (std::atoi(stat.c_str() + std::min(close + 4, stat.size())) == self) {
            children.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
        }
    }
    // Sorted so that two snapshots can be compared with ==, whatever order /proc lists them in.
    std::sort(children.begin(), children.end());
    return children;
}

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"home", "data", "run", "config"}) {
            fs::create_directories(tmp_ / sub);
        }
        ::chmod((tmp_ / "run").c_str(), 0700);
        // Must be set before the bus starts: the configuration, baseEnv() and connect() all build
        // on it.
        address_ = "unix:path=" + (tmp_ / "bus").string();
        test::writeFile(tmp_ / "bus.conf",
                        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                        "<busconfig><type>session</type><listen>" +
                            address_ +
                            "</listen><auth>EXTERNAL</auth>"
                            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        bus_.start({"dbus-daemon", "--config-file=" + (tmp_ / "bus.conf").string(), "--nofork", "--nopidfile"},
                   baseEnv(), tmp_ / "bus.log");
        // The bus counts as up once its socket takes a connection; each trial connection is
        // dropped again.
        ASSERT_TRUE(waitFor([&] { return connect() != nullptr; })) << test::readFile(tmp_ / "bus.log");
        // What the code under test reads to find the session bus.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        // The fixture's own line to the bus, separate from the connections made by the code under
        // test, so its queries still work after a load has failed or timed out.
        control_ = connect();
        ASSERT_NE(control_, nullptr);
    }

    // The whole environment of a daemon, not an addition to ours: execve passes on nothing else.
    // All directories lie under tmp_, which keeps the daemons away from the keyring and settings
    // of the user running the test.
    std::vector<std::string> baseEnv() const {
        const char* path = std::getenv("PATH");
        return {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                "HOME=" + (tmp_ / "home").string(),
                "XDG_DATA_HOME=" + (tmp_ / "data").string(),
                "XDG_CONFIG_HOME=" + (tmp_ / "home" / ".config").string(),
                "XDG_RUNTIME_DIR=" + (tmp_ / "run").string(),
                "DBUS_SESSION_BUS_ADDRESS=" + address_};
    }

    // Needs the bus from SetUp. The daemon reads the password up to end of file, which
    // Child::start provides by closing the pipe. A failed ASSERT in here leaves only this
    // function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    void startKeyring() {
        const std::string password = kKeyringPassword;
        keyring_.start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, baseEnv(),
                       tmp_ / "keyring.log", &password);
        // Owning the bus name is not enough: the default alias must already lead to the login
        // collection. Until then the call fails and gives an empty path, or answers with another
        // path such as "/", and polling goes on.
        ASSERT_TRUE(waitFor([&] { return defaultCollection() == kLoginCollection; }))
            << test::readFile(tmp_ / "keyring.log");
    }

    // Gives null on failure, which SetUp uses as "not up yet". Marking the connection as a bus
    // client makes it register with the daemon, without which it could neither own a name nor call
    // a service.
    BusPtr connect() const {
        sd_bus* raw = nullptr;
        if (sd_bus_new(&raw) < 0) {
            return nullptr;
        }
        // Takes ownership right after creation, so the early returns below release the connection
        // too.
        BusPtr bus(raw);
        if (sd_bus_set_address(raw, address_.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
            sd_bus_start(raw) < 0) {
            return nullptr;
        }
        return bus;
    }

    template <class F>
    static bool waitFor(F ready) {
        // Uses the steady clock, so a change of the system time cannot shorten or stretch the
        // wait. The limit is checked between calls; ready() itself is not interrupted.
        const auto limit = std::chrono::steady_clock::now() + kPeerStartLimit;
        while (std::chrono::steady_clock::now() < limit) {
            if (ready()) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Returns an empty string when the call fails, for example while nobody owns the service name.
    std::string defaultCollection() const {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::string path;
        if (sd_bus_call_method(control_.get(), kSecretsName, kSecretsPath, kServiceInterface, "ReadAlias", &error,
                               &reply, "s", "default") >= 0) {
            const char* p = nullptr;
            if (sd_bus_message_read(reply, "o", &p) >= 0) {
                // p points into the reply, so the path is copied before the reply is released.
                path = p;
            }
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return path;
    }

    void lockLogin() const {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // The "ao" argument is passed as a count, here 1, followed by that many paths.
        const int rc = sd_bus_call_method(control_.get(), kSecretsName, kSecretsPath, kServiceInterface, "Lock", &error,
                                          &reply, "ao", 1, kLoginCollection);
        // Not fatal here, so the message and error below are still released; the check that ends
        // the function comes after them.
        EXPECT_GE(rc, 0) << (error.message != nullptr ? error.message : "");
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        // Asks for the state itself instead of trusting the reply, since a case built on an
        // unlocked keyring would prove nothing.
        ASSERT_TRUE(loginLocked());
    }

    bool loginLocked() const {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // sd-bus stores a D-Bus boolean as an int, so a C++ bool would be too small for it.
        int locked = 0;
        const int rc = sd_bus_get_property_trivial(control_.get(), kSecretsName, kLoginCollection,
                                                   "org.freedesktop.Secret.Collection", "Locked", &error, 'b', &locked);
        sd_bus_error_free(&error);
        // A failed query also gives false, so only true is a firm answer.
        return rc >= 0 && locked != 0;
    }

    // Items with our attributes: {unlocked, locked}.
    std::pair<std::size_t, std::size_t> ourItems() const {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::pair<std::size_t, std::size_t> counts{0, 0};
        // "a{ss}" takes the number of pairs, then the strings in key, value order. Locked items
        // are found too, because attributes can be searched without unlocking.
        if (sd_bus_call_method(control_.get(), kSecretsName, kSecretsPath, kServiceInterface, "SearchItems", &error,
                               &reply, "a{ss}", 2, "application", "quibnet", "purpose", "settings-key") >= 0) {
            // The reply holds two arrays of paths, unlocked first, and they must be read in that
            // order. Reading returns 0 at the end of an array, which ends the inner loop; leaving
            // the container then moves on to the second one.
            for (std::size_t* count : {&counts.first, &counts.second}) {
                sd_bus_message_enter_container(reply, 'a', "o");
                const char* p = nullptr;
                while (sd_bus_message_read(reply, "o", &p) > 0) {
                    ++*count;
                }
                sd_bus_message_exit_container(reply);
            }
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return counts;
    }

    // SetUp makes "config" but not "quibnet" below it, so a first load starts with no config
    // directory. The 5 s default leaves room for a real answer; cases with a silent peer pass
    // their own limit.
    SecretKeyOptions options(std::chrono::milliseconds timeout = 5000ms) const {
        SecretKeyOptions o;
        o.configDir = tmp_ / "config" / "quibnet";
        o.useSecretService = true;
        o.keyringProgram = test::binaryDir() / "bin" / keyring::kProgramName;
        o.secretServiceTimeout = timeout;
        return o;
    }
    // Both paths belong to the default config directory. Cases that set another configDir build
    // their paths themselves.
    fs::path keyFile() const { return options().configDir / kSecretKeyFileName; }
    fs::path note() const { return options().configDir / kSecretKeyringNoteFileName; }

    // The order matters at the end: members go in reverse, so the control connection closes first,
    // then the keyring daemon ends, then the bus, and the directory holding their sockets and logs
    // goes last.
    test::TempDir tmp_;
    std::string address_;
    Child bus_;
    Child keyring_;
    BusPtr control_;
};

TEST_F(SecretServiceTest, StoresANewKeyInTheKeyringAndFindsItNextTime) {
    ASSERT_NO_FATAL_FAILURE(startKeyring());
    auto first = loadSecretKey(options());
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(first->source, SecretKeySource::SecretService);
    EXPECT_EQ(first->note, "");
    EXPECT_FALSE(fs::exists(keyFile()));
    // The note file records that the key lives in the keyring;
    // AKeyringThatHeldTheKeyAndIsGoneGivesNoNewKey shows what it is for.
    EXPECT_TRUE(fs::exists(note()));
    EXPECT_EQ(ourItems(), (std::pair<std::size_t, std::size_t>{1, 0}));

    auto second = loadSecretKey(options());
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_EQ(second->source, SecretKeySource::SecretService);
    EXPECT_EQ(second->key->bytes, first->key->bytes);
    EXPECT_EQ(ourItems(), (std::pair<std::size_t, std::size_t>{1, 0})) << "stored once";
}

TEST_F(SecretServiceTest, ConcurrentLoadersStoreOneKey) {
    ASSERT_NO_FATAL_FAILURE(startKeyring());
    // Both loads are started before either result is awaited, so they can overlap while the
    // keyring is still empty. Two separately stored keys would show as different bytes or a count
    // of 2.
    auto a = loadSecretKeyAsync(options());
    auto b = loadSecretKeyAsync(options());
    auto ra = a.get();
    auto rb = b.get();
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(ra->key->bytes, rb->key->bytes);
    EXPECT_EQ(ourItems(), (std::pair<std::size_t, std::size_t>{1, 0}));
}

TEST_F(SecretServiceTest, ALockedKeyIsNeitherUnlockedNorReplaced) {
    ASSERT_NO_FATAL_FAILURE(startKeyring());
    ASSERT_TRUE(loadSecretKey(options()));
    // Locked only after the first load has stored a key, which is what sets this case apart from
    // the next one.
    ASSERT_NO_FATAL_FAILURE(lockLogin());

    auto locked = loadSecretKey(options());
    ASSERT_FALSE(locked);
    EXPECT_NE(locked.error().text.find("locked"), std::string::npos) << locked.error().text;
    EXPECT_TRUE(loginLocked()) << "no unlock was asked for";
    EXPECT_FALSE(fs::exists(keyFile()));
    // The item has moved from the unlocked count to the locked one and no second item was made
    // beside it.
    EXPECT_EQ(ourItems(), (std::pair<std::size_t, std::size_t>{0, 1}));
}

TEST_F(SecretServiceTest, ALockedKeyringWithoutOurKeyLeavesItToTheKeyFile) {
    ASSERT_NO_FATAL_FAILURE(startKeyring());
    ASSERT_NO_FATAL_FAILURE(lockLogin());

    auto result = loadSecretKey(options());
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->source, SecretKeySource::KeyFile);
    EXPECT_NE(result->note.find("locked"), std::string::npos) << result->note;
    EXPECT_TRUE(fs::exists(keyFile()));
    // No key went into the keyring, so nothing may claim that one did.
    EXPECT_FALSE(fs::exists(note()));
    EXPECT_TRUE(loginLocked());
    EXPECT_EQ(ourItems(), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST_F(SecretServiceTest, NoSecretServiceOnTheBusLeavesItToTheKeyFile) {
    auto result = loadSecretKey(options());
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->source, SecretKeySource::KeyFile);
    EXPECT_NE(result->note.find("not available"), std::string::npos) << result->note;
    EXPECT_TRUE(fs::exists(keyFile()));

    // Once the key file exists it stays the key, even when a keyring appears later.
    ASSERT_NO_FATAL_FAILURE(startKeyring());
    auto later = loadSecretKey(options());
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_EQ(later->source, SecretKeySource::KeyFile);
    EXPECT_EQ(later->key->bytes, result->key->bytes);
    EXPECT_EQ(ourItems(), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST_F(SecretServiceTest, AKeyringThatHeldTheKeyAndIsGoneGivesNoNewKey) {
    ASSERT_NO_FATAL_FAILURE(startKeyring());
    ASSERT_TRUE(loadSecretKey(options()));
    // Ending the daemon takes its name off the bus, as in the case above, but the note file is
    // still there. That difference turns the fallback to a key file into a failure: a fresh key
    // would not match the one the keyring held.
    keyring_.stop();

    auto result = loadSecretKey(options());
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().text.find(kSecretKeyringNoteFileName), std::string::npos) << result.error().text;
    EXPECT_FALSE(fs::exists(keyFile()));
}

TEST_F(SecretServiceTest, AServiceThatNeverAnswersIsGivenUpAfterTheTimeout) {
    // The name is owned by a connection that never reads its messages.
    BusPtr silent = connect();
    ASSERT_NE(silent, nullptr);
    // With this owner the bus delivers calls instead of answering that the service is unknown, so
    // the caller gets neither a reply nor an error. The connection must live until the end of the
    // case, as closing it would free the name.
    ASSERT_GE(sd_bus_request_name(silent.get(), kSecretsName, 0), 0);

    // The bus daemon is a child as well, so the lists are compared before and after instead of
    // expecting an empty one. An unreaped helper would still show up.
    const std::vector<pid_t> childrenBefore = childrenOfThisProcess();
    auto result = loadSecretKey(options(300ms));
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->source, SecretKeySource::KeyFile);
    EXPECT_NE(result->note.find("did not answer within 300 ms"), std::string::npos) << result->note;
    EXPECT_EQ(childrenOfThisProcess(), childrenBefore) << "the helper was killed and reaped";
}

TEST_F(SecretServiceTest, AStopRequestEndsTheWaitAndMakesNothing) {
    BusPtr silent = connect();
    ASSERT_NE(silent, nullptr);
    ASSERT_GE(sd_bus_request_name(silent.get(), kSecretsName, 0), 0);

    const std::vector<pid_t> childrenBefore = childrenOfThisProcess();
    std::stop_source stop;
    // Declared after the stop source, so the thread is joined before the source it uses is
    // destroyed.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    const auto began = std::chrono::steady_clock::now();
    auto result = loadSecretKey(options(60000ms), stop.get_token());
    ASSERT_FALSE(result);
    // The cancel code tells a stop from a timeout, which would have led to a key file instead of
    // an error.
    EXPECT_EQ(result.error().code, ECANCELED) << result.error().text;
    // The bound is the point, not the speed: without the stop the wait lasts the 60 s timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
    EXPECT_FALSE(fs::exists(keyFile()));
    EXPECT_EQ(childrenOfThisProcess(), childrenBefore) << "the helper was killed and reaped";
}

// A helper that is missing or misbehaves never gives a key: the Secret Service counts as not
// available (the key file serves), or as refusing when it says so. Nothing of it is left running.
TEST_F(SecretServiceTest, AHelperThatFailsGivesNoKeyAndIsNotLeftRunning) {
    struct Case {
        const char* name;
        const char* script;  // the stand-in helper's shell script; null: no program at that path
        const char* text;    // in the note (a key file made) or, for a refusal, in the error
        bool refused;
    };
    // The first byte of an answer picks the outcome: F brings a key, U a reason for being
    // unavailable, R a reason for refusing. "F0123" carries 4 key bytes where 32 are needed. The
    // sleeping helper uses exec so that the shell becomes the sleep; killing its pid then leaves
    // no grandchild behind, which the list of direct children could not show.
    const Case cases[] = {
        {"missing", nullptr, "not available: cannot run", false},
        {"never answers", "exec sleep 60\n", "did not answer within 300 ms", false},
        {"ends without an answer", "exit 3\n", "ended without an answer (status 3)", false},
        {"killed by a signal", "kill -9 $$\n", "ended without an answer (signal 9)", false},
        {"a key too short", "printf 'F0123'\n", "malformed answer", false},
        {"an unknown outcome", "printf 'Z'\n", "malformed answer", false},
        {"unavailable, with its reason", "printf 'Uthe default keyring is locked'\n", "keyring is locked", false},
        {"refusing, with its reason", "printf 'Rthe settings key is in a locked keyring'\n", "locked keyring", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SecretKeyOptions o = options(300ms);
        // A directory for each case, because a key file left by an earlier case would be taken as
        // the key and the helper's answer would not show. The raised n also names the helper: the
        // first case uses case1 and helper1.
        o.configDir = tmp_ / "config" / ("case" + std::to_string(++n));
        o.keyringProgram = tmp_ / ("helper" + std::to_string(n));
        if (c.script != nullptr) {
            test::writeFile(o.keyringProgram, std::string("#!/bin/sh\n") + c.script);
            ASSERT_EQ(::chmod(o.keyringProgram.c_str(), 0700), 0);
        }
        const std::vector<pid_t> childrenBefore = childrenOfThisProcess();
        auto result = loadSecretKey(o);
        EXPECT_EQ(childrenOfThisProcess(), childrenBefore);
        if (c.refused) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, EACCES);
            EXPECT_NE(result.error().text.find(c.text), std::string::npos) << result.error().text;
            EXPECT_FALSE(fs::exists(o.configDir / kSecretKeyFileName)) << "no new key beside a refused one";
            // A refusal has no value, so the checks on source and note below do not apply.
            continue;
        }
        ASSERT_TRUE(result) << result.error().text;
        EXPECT_EQ(result->source, SecretKeySource::KeyFile);
        EXPECT_NE(result->note.find(c.text), std::string::npos) << result->note;
        EXPECT_TRUE(fs::exists(o.configDir / kSecretKeyFileName));
        EXPECT_FALSE(fs::exists(o.configDir / kSecretKeyringNoteFileName));
    }
}

// The key comes through the helper's pipe, byte for byte; it is the keyring's from then on.
TEST_F(SecretServiceTest, TheKeyIsTheOneTheHelperWrites) {
    // No keyring runs in this case; the helper's answer alone decides the outcome.
    SecretKeyOptions o = options();
    o.keyringProgram = tmp_ / "helper";
    // 'F', then the 32 bytes 0x01..0x20 as octal escapes, then no note.
    std::string script = "#!/bin/sh\nprintf 'F";
    // The range holds control bytes, the newline 0x0a and the space 0x20, so any trimming or text
    // handling on the way would show. It stops short of '%' (0x25) and the single quote (0x27),
    // which would upset printf or the shell quoting.
    for (int byte = 1; byte <= 32; ++byte) {
        char escape[8];
        // Always three octal digits, so printf cannot take in a digit of what follows: 10 becomes
        // \012 and 32 becomes \040. With the closing null that is 5 of the 8 characters.
        std::snprintf(escape, sizeof escape, "\\%03o", byte);
        script += escape;
    }
    test::writeFile(o.keyringProgram, script + "'\n");
    ASSERT_EQ(::chmod(o.keyringProgram.c_str(), 0700), 0);

    auto result = loadSecretKey(o);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->source, SecretKeySource::SecretService);
    EXPECT_EQ(result->note, "");
    for (std::size_t i = 0; i < SecretKey::kBytes; ++i) {
        // Byte i was written as i + 1, so a lost, doubled or shifted byte shows at its index.
        EXPECT_EQ(result->key->bytes[i], i + 1) << i;
    }
    EXPECT_FALSE(fs::exists(keyFile()));
    EXPECT_TRUE(fs::exists(note()));
}

}  // namespace
}  // namespace quibnet
