// The settings key against a real Secret Service: gnome-keyring-daemon on a private session bus
// that this test starts (no service activation, so nothing else can start on it), with a login
// keyring created and unlocked from standard input. Both daemons are ended by pid. Nothing here
// can show a prompt: the bus has no service that could draw one.

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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
#include "platform/SecretKeyStore.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";
// Only the throwaway keyring of this test is opened with it.
constexpr const char* kKeyringPassword = "keyring-of-the-test";
constexpr auto kPeerStartLimit = 10s;

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;

// A child process, ended by its pid when the object goes (TERM, then KILL after 3 s).
std::string findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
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
        const std::string program = findInPath(argv[0]);
        ASSERT_FALSE(program.empty()) << argv[0] << " is not installed (scripts/install-deps.sh installs it)";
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
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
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
        if (pid_ > 0 && stdinText != nullptr) {
            EXPECT_EQ(::write(in[1], stdinText->data(), stdinText->size()), static_cast<ssize_t>(stdinText->size()));
        }
        ::close(in[1]);
        ASSERT_GT(pid_, 0) << "cannot start " << argv[0];
    }

    void stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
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

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GLib keeps the first session bus connection for the life of the process, and each case
        // has a bus of its own: one case per process, as CTest runs them.
        static int casesInThisProcess = 0;
        if (++casesInThisProcess > 1) {
            GTEST_SKIP() << "run one case per process (ctest does; or use --gtest_filter)";
        }
        for (const char* sub : {"home", "data", "run", "config"}) {
            fs::create_directories(tmp_ / sub);
        }
        ::chmod((tmp_ / "run").c_str(), 0700);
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
        ASSERT_TRUE(waitFor([&] { return connect() != nullptr; })) << test::readFile(tmp_ / "bus.log");
        // What the code under test reads to find the session bus.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        control_ = connect();
        ASSERT_NE(control_, nullptr);
    }

    std::vector<std::string> baseEnv() const {
        const char* path = std::getenv("PATH");
        return {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                "HOME=" + (tmp_ / "home").string(),
                "XDG_DATA_HOME=" + (tmp_ / "data").string(),
                "XDG_CONFIG_HOME=" + (tmp_ / "home" / ".config").string(),
                "XDG_RUNTIME_DIR=" + (tmp_ / "run").string(),
                "DBUS_SESSION_BUS_ADDRESS=" + address_};
    }

    void startKeyring() {
        const std::string password = kKeyringPassword;
        keyring_.start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, baseEnv(),
                       tmp_ / "keyring.log", &password);
        ASSERT_TRUE(waitFor([&] { return defaultCollection() == kLoginCollection; }))
            << test::readFile(tmp_ / "keyring.log");
    }

    BusPtr connect() const {
        sd_bus* raw = nullptr;
        if (sd_bus_new(&raw) < 0) {
            return nullptr;
        }
        BusPtr bus(raw);
        if (sd_bus_set_address(raw, address_.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
            sd_bus_start(raw) < 0) {
            return nullptr;
        }
        return bus;
    }

    template <class F>
    static bool waitFor(F ready) {
        const auto limit = std::chrono::steady_clock::now() + kPeerStartLimit;
        while (std::chrono::steady_clock::now() < limit) {
            if (ready()) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::string defaultCollection() const {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::string path;
        if (sd_bus_call_method(control_.get(), kSecretsName, kSecretsPath, kServiceInterface, "ReadAlias", &error,
                               &reply, "s", "default") >= 0) {
            const char* p = nullptr;
            if (sd_bus_message_read(reply, "o", &p) >= 0) {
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
        const int rc = sd_bus_call_method(control_.get(), kSecretsName, kSecretsPath, kServiceInterface, "Lock", &error,
                                          &reply, "ao", 1, kLoginCollection);
        EXPECT_GE(rc, 0) << (error.message != nullptr ? error.message : "");
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        ASSERT_TRUE(loginLocked());
    }

    bool loginLocked() const {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int locked = 0;
        const int rc = sd_bus_get_property_trivial(control_.get(), kSecretsName, kLoginCollection,
                                                   "org.freedesktop.Secret.Collection", "Locked", &error, 'b', &locked);
        sd_bus_error_free(&error);
        return rc >= 0 && locked != 0;
    }

    // Items with our attributes: {unlocked, locked}.
    std::pair<std::size_t, std::size_t> ourItems() const {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::pair<std::size_t, std::size_t> counts{0, 0};
        if (sd_bus_call_method(control_.get(), kSecretsName, kSecretsPath, kServiceInterface, "SearchItems", &error,
                               &reply, "a{ss}", 2, "application", "quibnet", "purpose", "settings-key") >= 0) {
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

    SecretKeyOptions options(std::chrono::milliseconds timeout = 5000ms) const {
        SecretKeyOptions o;
        o.configDir = tmp_ / "config" / "quibnet";
        o.useSecretService = true;
        o.secretServiceTimeout = timeout;
        return o;
    }
    fs::path keyFile() const { return options().configDir / kSecretKeyFileName; }
    fs::path note() const { return options().configDir / kSecretKeyringNoteFileName; }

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
    ASSERT_NO_FATAL_FAILURE(lockLogin());

    auto locked = loadSecretKey(options());
    ASSERT_FALSE(locked);
    EXPECT_NE(locked.error().text.find("locked"), std::string::npos) << locked.error().text;
    EXPECT_TRUE(loginLocked()) << "no unlock was asked for";
    EXPECT_FALSE(fs::exists(keyFile()));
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
    ASSERT_GE(sd_bus_request_name(silent.get(), kSecretsName, 0), 0);

    auto result = loadSecretKey(options(300ms));
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->source, SecretKeySource::KeyFile);
    EXPECT_NE(result->note.find("did not answer within 300 ms"), std::string::npos) << result->note;
}

TEST_F(SecretServiceTest, AStopRequestEndsTheWaitAndMakesNothing) {
    BusPtr silent = connect();
    ASSERT_NE(silent, nullptr);
    ASSERT_GE(sd_bus_request_name(silent.get(), kSecretsName, 0), 0);

    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    auto result = loadSecretKey(options(60000ms), stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ECANCELED) << result.error().text;
    EXPECT_FALSE(fs::exists(keyFile()));
}

}  // namespace
}  // namespace quibnet
