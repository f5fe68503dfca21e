/*
 * Runs a private dbus-daemon, and on request a python-dbusmock process on it, and lets a test
 * steer and question that mock over D-Bus. The LogindMock constructor goes step by step (daemon,
 * socket that accepts, environment variable, mock process, name on the bus, control connection)
 * and returns at the first failure with ready_ still false. The calls that add methods or sessions
 * or read back what was asked go through control_, which exists only after the full sequence with
 * logind. Child owns one process each, and the destructor takes the parts down in reverse order.
 */
#include "LogindMock.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace quibnet::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSystemBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";
constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";
constexpr auto kPeerLimit = 30s;
constexpr auto kEndLimit = 5s;

// Probes with a real connection, since the socket file alone does not show that the daemon is
// already accepting.
bool canConnect(const std::filesystem::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed and the last byte is never written, so the path stays terminated; it has to
    // fit in sun_path to name the right socket.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Tests the condition before the deadline, so it runs at least once even with a limit of zero. The
// condition may have side effects: Child::wait reaps the process inside it.
template <class Cond>
bool waitUntil(Cond cond, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Renders the value of one variant the mock recorded (the harness's methods take basic types).
std::string readVariant(sd_bus_message* m) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || contents == nullptr) {
        sd_bus_message_skip(m, nullptr);  // never left unread: the caller loops until the end
        return "?";
    }
    sd_bus_message_enter_container(m, 'v', contents);
    std::string out = "?";
    // Only the first character of the variant's signature picks the case, so "as" or "(su)" lands
    // in the default branch and gives "?".
    switch (contents[0]) {
        case 'b': {
            // sd-bus stores a D-Bus boolean as an int; a C++ bool here would be written past its
            // end.
            int b = 0;
            sd_bus_message_read_basic(m, 'b', &b);
            out = b != 0 ? "true" : "false";
            break;
        }
        case 'u': {
            std::uint32_t u = 0;
            sd_bus_message_read_basic(m, 'u', &u);
            out = std::to_string(u);
            break;
        }
        case 'i': {
            std::int32_t i = 0;
            sd_bus_message_read_basic(m, 'i', &i);
            out = std::to_string(i);
            break;
        }
        case 's':
        case 'o': {
            const char* s = nullptr;
            // s points into the message, so the text is copied into out before the caller releases
            // the reply.
            sd_bus_message_read_basic(m, contents[0], &s);
            out = s != nullptr ? s : "";
            break;
        }
        default:
            // The unread value is skipped whole, because a container can be left only when its
            // contents are used up.
            sd_bus_message_skip(m, contents);
            break;
    }
    sd_bus_message_exit_container(m);
    return out;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::filesystem::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The file actions run in the order they were added, so stdout is the log file by the time
    // stderr is duplicated from it. Both then append to the same file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);  // a signal for it never reaches the test
    // Without this flag the process group set above would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // posix_spawn wants writable char pointers, so the arguments are copied. The pointers refer
    // into texts, which must not change until the spawn is done.
    std::vector<std::string> texts = argv;
    std::vector<char*> pointers;
    for (std::string& t : texts) {
        pointers.push_back(t.data());
    }
    pointers.push_back(nullptr);
    // posix_spawn does no PATH search, so argv[0] must be a path. The child gets the environment
    // as it is now, including a bus address set earlier with setenv.
    if (::posix_spawn(&pid_, pointers[0], &actions, &attr, pointers.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
    if (pid_ <= 0 || reaped_) {
        return;
    }
    ::kill(pid_, SIGTERM);
    // wait gives -1 both for a timeout and for a death by SIGTERM, the usual case here. Only
    // reaped_ tells them apart, and SIGKILL goes only to a process that is still there.
    if (wait(kEndLimit) == -1 && !reaped_) {
        ::kill(pid_, SIGKILL);
        wait(kEndLimit);
    }
}

int Child::wait(std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended = waitUntil(
        [&] {
            // A reaped pid may be given to another process, so neither waitpid here nor kill in
            // the destructor may use it again.
            if (reaped_) {
                return true;
            }
            // WNOHANG returns 0 while the child still runs, which makes waitUntil poll again.
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_ || (done < 0 && errno == ECHILD)) {
                reaped_ = true;
                return true;
            }
            return false;
        },
        limit);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LogindMock::LogindMock(bool withLogind) {
    const std::filesystem::path socket = tmp_ / "system_bus_socket";
    address_ = "unix:path=" + socket.string();
    // --nofork keeps the daemon under the pid that Child holds, so the destructor's signal reaches
    // it.
    bus_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                                            "--nopidfile", "--address=" + address_},
                                   tmp_ / "dbus.log");
    if (!bus_->started() || !waitUntil([&] { return canConnect(socket); }, kPeerLimit)) {
        return;
    }
    // From here on every system-bus client of this process, the code under test included, and
    // every child started below, reaches the private bus.
    if (::setenv(kSystemBusVariable, address_.c_str(), 1) != 0) {
        return;
    }
    // control_ stays null in this mode, so the methods that talk to the mock are not for use with
    // it.
    if (!withLogind) {
        ready_ = true;
        return;
    }
    // Started after setenv, since the child's environment is fixed at the spawn.
    mock_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--template", "logind"}, tmp_ / "mock.log");
    if (!mock_->started()) {
        return;
    }
    // A running mock process does not own its name yet; gdbus ends with 0 once the name has an
    // owner.
    Child waiter({"/usr/bin/gdbus", "wait", "--system", "--timeout", "30", kLogindName}, tmp_ / "wait.log");
    if (waiter.wait(kPeerLimit) != 0) {
        return;
    }

    // The calls depend on their order: the address comes before the start, and being a bus client
    // makes the start send the Hello that a bus daemon requires before it routes calls.
    if (sd_bus_new(&control_) < 0 || sd_bus_set_address(control_, address_.c_str()) < 0 ||
        sd_bus_set_bus_client(control_, 1) < 0 || sd_bus_start(control_) < 0) {
        return;
    }
    ready_ = true;
}

// The control connection goes first and the daemon last, so the mock ends while its bus is still
// up. tmp_ is destroyed after this body, when nothing writes logs there any more.
LogindMock::~LogindMock() {
    if (control_ != nullptr) {
        sd_bus_flush_close_unref(control_);
    }
    mock_.reset();
    bus_.reset();
    ::unsetenv(kSystemBusVariable);
}

std::string LogindMock::diagnostics() const {
    return "bus: " + readFile(tmp_ / "dbus.log") + "\nmock: " + readFile(tmp_ / "mock.log") +
           "\nwait: " + readFile(tmp_ / "wait.log");
}

bool LogindMock::addMethod(const std::string& path, const std::string& interface, const std::string& name,
                           const std::string& inSignature, const std::string& outSignature, const std::string& code) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r =
        sd_bus_call_method(control_, kLogindName, path.c_str(), kMockInterface, "AddMethod", &error, nullptr, "sssss",
                           interface.c_str(), name.c_str(), inSignature.c_str(), outSignature.c_str(), code.c_str());
    sd_bus_error_free(&error);
    return r >= 0;
}

// The mocked method raises instead of returning, hence the empty output signature. errorName is
// pasted into a Python string literal and must not contain a quote.
bool LogindMock::refuse(const std::string& path, const std::string& interface, const std::string& name,
                        const std::string& inSignature, const std::string& errorName) {
    return addMethod(path, interface, name, inSignature, "",
                     "raise dbus.exceptions.DBusException('refused by the test', name='" + errorName + "')");
}

std::string LogindMock::addSession(const std::string& id, std::uint32_t uid) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // "ssusb" stands for the id, the seat, the uid, the user name and the active flag. Any failure
    // gives an empty path.
    const int r = sd_bus_call_method(control_, kLogindName, kManagerPath, kMockInterface, "AddSession", &error, &reply,
                                     "ssusb", id.c_str(), "seat0", uid, "tester", 1);
    sd_bus_error_free(&error);
    std::string path;
    const char* text = nullptr;
    if (r >= 0 && sd_bus_message_read(reply, "s", &text) >= 0 && text != nullptr) {
        path = text;
    }
    sd_bus_message_unref(reply);
    return path;
}

// The reply is an array of (time, arguments). One PowerOff(false) gives {{"false"}}, and a call
// without arguments gives one empty inner vector. A failed query gives an empty result, just like
// no calls at all.
std::vector<std::vector<std::string>> LogindMock::calls(const std::string& path, const std::string& method) {
    std::vector<std::vector<std::string>> out;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(control_, kLogindName, path.c_str(), kMockInterface, "GetMethodCalls", &error,
                                     &reply, "s", method.c_str());
    sd_bus_error_free(&error);
    if (r < 0) {
        return out;
    }
    sd_bus_message_enter_container(reply, 'a', "(tav)");
    // Entering returns 0 at the end of the array, which ends the loop.
    while (sd_bus_message_enter_container(reply, 'r', "tav") > 0) {
        std::uint64_t when = 0;
        // The time is not used, but a message is read in sequence, so it has to be consumed to
        // reach the arguments.
        sd_bus_message_read(reply, "t", &when);
        std::vector<std::string> args;
        sd_bus_message_enter_container(reply, 'a', "v");
        char type = 0;
        const char* contents = nullptr;
        while (sd_bus_message_peek_type(reply, &type, &contents) > 0) {
            args.push_back(readVariant(reply));
        }
        // Two levels are left here, the argument array and then the struct, so that the next round
        // finds the next call.
        sd_bus_message_exit_container(reply);
        sd_bus_message_exit_container(reply);
        out.push_back(std::move(args));
    }
    sd_bus_message_unref(reply);
    return out;
}

}  // namespace quibnet::test
