/*
 * Builds a private D-Bus bus with a python-dbusmock NetworkManager on it, and lets a test script
 * the mock and look at the traffic. NmMock::start brings up the bus, the control connection, the
 * monitor and the mock in that order, then installs an Exec method that runs Python text inside
 * the mock. Most of the scripting methods are one line of Python sent through py(), with must()
 * turning an error into a test failure. Child owns one spawned process, and BusMonitor records
 * messages on a thread of its own, sharing them under mutex_.
 */
#include "common/NmMock.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quibnet::test {
namespace {

using namespace std::chrono_literals;

// Limits the wait for the bus; the wait for the mock's name is built on it too.
constexpr auto kStartLimit = 15s;
constexpr const char* kPython = "/usr/bin/python3";  // Debian's python packages load only here
constexpr const char* kPeerInterface = "org.quibnet.TestPeer";
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";

// The harness's helpers inside the mock. They act as NetworkManager would: activation states
// with their signals, device state changes with reasons, IPv4 configurations, and the calls of
// a secret agent (sent from the mock's own connection, the one that owns NetworkManager's name).
constexpr const char* kPrelude = R"PY(
import dbus, hashlib
QN_NM = '/org/freedesktop/NetworkManager'
QN_AC = 'org.freedesktop.NetworkManager.Connection.Active'
QN_DEV = 'org.freedesktop.NetworkManager.Device'
QN = {'device': '', 'state': 2, 'refuse': ''}

def qn_activate(nm, conn, dev, ap):
    if QN['refuse']:
        raise dbus.exceptions.DBusException(QN['refuse'], name='org.freedesktop.NetworkManager.UnknownConnection')
    if str(dev) == '/' and QN['device']:
        dev = dbus.ObjectPath(QN['device'])
    path = nm.activate_connection(nm, conn, dev, ap)
    if QN['state'] != 2:
        objects[path].Set(QN_AC, 'State', dbus.UInt32(QN['state']))
    return path

def qn_active_state(path, state, reason):
    o = objects[path]
    o.Set(QN_AC, 'State', dbus.UInt32(state))
    o.EmitSignal(QN_AC, 'StateChanged', 'uu', [dbus.UInt32(state), dbus.UInt32(reason)])

def qn_device_state(path, state, reason):
    o = objects[path]
    old = o.Get(QN_DEV, 'State')
    o.Set(QN_DEV, 'State', dbus.UInt32(state))
    o.Set(QN_DEV, 'StateReason', dbus.Struct((dbus.UInt32(state), dbus.UInt32(reason)), signature='uu'))
    o.EmitSignal(QN_DEV, 'StateChanged', 'uuu', [dbus.UInt32(state), old, dbus.UInt32(reason)])

def qn_ip4(active, address, prefix, gateway, peer):
    path = active.replace('ActiveConnection', 'IP4Config')
    data = {'address': dbus.String(address), 'prefix': dbus.UInt32(prefix)}
    if peer:
        data['peer'] = dbus.String(peer)
    objects[QN_NM].AddObject(path, 'org.freedesktop.NetworkManager.IP4Config',
        {'AddressData': dbus.Array([dbus.Dictionary(data, signature='sv')], signature='a{sv}'),
         'Gateway': dbus.String(gateway)}, [])
    objects[active].AddProperty(QN_AC, 'Ip4Config', dbus.ObjectPath(path))

def qn_ask_secrets(agent, conn, setting, flags):
    c = objects[conn]
    settings = c.ConnectionGetSettings(c)
    try:
        r = objects[QN_NM].connection.call_blocking(agent, '/org/freedesktop/NetworkManager/SecretAgent',
            'org.freedesktop.NetworkManager.SecretAgent', 'GetSecrets', 'a{sa{sv}}osasu',
            [settings, dbus.ObjectPath(conn), setting, dbus.Array([], signature='s'), dbus.UInt32(flags)],
            timeout=10)
    except dbus.exceptions.DBusException as e:
        return 'error ' + e.get_dbus_name()
    out = []
    for s in sorted(r):
        for k in sorted(r[s]):
            v = r[s][k]
            if isinstance(v, dbus.Dictionary):
                for kk in sorted(v):
                    out.append(s + '.' + k + '.' + kk + '=' + hashlib.sha256(str(v[kk]).encode()).hexdigest())
            else:
                out.append(s + '.' + k + '=' + hashlib.sha256(str(v).encode()).hexdigest())
    return ' '.join(out)
)PY";

// This is the child's whole environment, not an addition to the test's own.
// DBUS_SYSTEM_BUS_ADDRESS makes the private bus the system bus for the mock and for gdbus
// --system.
std::vector<std::string> childEnv(const std::string& address) {
    const char* path = std::getenv("PATH");
    return {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"), "DBUS_SYSTEM_BUS_ADDRESS=" + address,
            "PYTHONDONTWRITEBYTECODE=1", "LC_ALL=C.UTF-8"};
}

Result<BusPtr> connectTo(const std::string& address) {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) {
        return Error{"sd_bus_new failed", 0};
    }
    // Owned from here on, so each error return below also releases the connection.
    BusPtr bus(raw);
    sd_bus_set_address(bus.get(), address.c_str());
    // Marks the peer as a message bus, so that sd-bus sends the Hello call that gives this
    // connection its unique name.
    sd_bus_set_bus_client(bus.get(), 1);
    // In microseconds: 25 s, for calls that give no timeout of their own. It is longer than the 10
    // s that qn_ask_secrets waits for an agent, so that helper's answer arrives before this call
    // gives up.
    sd_bus_set_method_call_timeout(bus.get(), 25'000'000);
    if (const int r = sd_bus_start(bus.get()); r < 0) {
        return Error{std::strerror(-r), -r};
    }
    // The Hello round trip: the bus answers.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // sd_bus_start returns before the connection is fully set up, so a blocking call is needed to
    // learn whether the bus really works.
    const int r = sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetId", &error, nullptr, "");
    sd_bus_error_free(&error);
    if (r < 0) {
        return Error{std::strerror(-r), -r};
    }
    return bus;
}

// Turns text into a Python string literal in single quotes, so that it can be pasted into code for
// py(). For example, it's becomes 'it\'s'. A newline becomes backslash and n, since such a literal
// cannot run over the end of a line.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\\' || c == '\'') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

// Gives the message as sd-bus prints it, header included, or an empty string if no memory stream
// can be opened.
std::string dumpOf(sd_bus_message* m) {
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* f = ::open_memstream(&buffer, &size);
    if (f == nullptr) {
        return {};
    }
    sd_bus_message_dump(m, f, SD_BUS_MESSAGE_DUMP_WITH_HEADER);
    // Closing comes before the copy: buffer and size are only settled once the stream is flushed
    // or closed. The buffer then belongs to the caller and is freed here.
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

}  // namespace

// Gives 64 lower-case digits, the same form as Python's hexdigest() in qn_ask_secrets, so a test
// can compare a secret's hash with the one that askSecrets returns.
std::string sha256Hex(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        // High half of the byte first: 0xa3 gives 'a' and then '3'.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// ---- Child ----

Result<void> Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::filesystem::path& log) {
    // The actions run in the child in the order added: descriptor 1 must be the log before 2 is
    // made a copy of it. Appending keeps what an earlier process wrote to the same file.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The arrays only point into argv and env, which outlive the spawn call; both must end with a
    // null pointer.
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
    const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself and does not report through errno.
    if (rc != 0) {
        // wait() and stop() take a positive pid_ as a running child, so a failed start must not
        // leave another value in it.
        pid_ = -1;
        return Error{"cannot start " + argv[0] + ": " + std::strerror(rc), rc};
    }
    return {};
}

// Polls every 10 ms and returns the exit status. -1 stands for a child ended by a signal, for no
// child and for the time limit; after the limit pid_ is kept, so stop() can still end the process.
int Child::wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has been reaped, and its number may be given to another process:
            // forgetting it keeps stop() from signalling a stranger.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// Asks with SIGTERM and allows about 3 s (300 polls of 10 ms) before SIGKILL. The child is reaped
// on both ways out, so no zombie stays behind, and a second call does nothing.
void Child::stop() {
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

// ---- BusMonitor ----

Result<void> BusMonitor::start(const std::string& address) {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) {
        return Error{"sd_bus_new failed", 0};
    }
    BusPtr bus(raw);
    sd_bus_set_address(bus.get(), address.c_str());
    sd_bus_set_bus_client(bus.get(), 1);
    // A monitor only listens: sd-bus must not answer the calls it sees.
    sd_bus_set_monitor(bus.get(), 1);
    if (const int r = sd_bus_start(bus.get()); r < 0) {
        return Error{std::strerror(-r), -r};
    }
    // A connection becomes a monitor by this call; from then on the bus passes it copies of the
    // traffic and it may send nothing more.
    sd_bus_message* call = nullptr;
    sd_bus_message_new_method_call(bus.get(), &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
    MessagePtr callPtr(call);
    sd_bus_message_append(call, "asu", 0, 0u);  // no rules: everything
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call(bus.get(), call, 5'000'000, &error, nullptr);
    // Copied before the error is freed. The bus's own text is preferred; without one, the errno
    // text has to do.
    const std::string message = error.message != nullptr ? error.message : std::strerror(-r);
    sd_bus_error_free(&error);
    if (r < 0) {
        return Error{"BecomeMonitor: " + message, -r};
    }
    // The thread reads bus_, so the connection must be in place before it starts. After that the
    // thread alone uses it until stop() has joined, as an sd-bus connection must not be used by
    // two threads at once.
    bus_ = std::move(bus);
    thread_ = std::jthread([this](std::stop_token stop) {
        while (!stop.stop_requested()) {
            sd_bus_message* m = nullptr;
            const int r = sd_bus_process(bus_.get(), &m);
            MessagePtr message(m);
            // A broken connection ends the recording; the records made so far stay readable.
            if (r < 0) {
                return;
            }
            if (message) {
                // Everything is copied out, since the message is released at the end of this pass.
                // Header fields that a message lacks come back null and are stored as empty
                // strings.
                BusRecord record;
                std::uint8_t type = 0;
                sd_bus_message_get_type(m, &type);
                record.type = type;
                auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
                record.sender = text(sd_bus_message_get_sender(m));
                record.destination = text(sd_bus_message_get_destination(m));
                record.path = text(sd_bus_message_get_path(m));
                record.interface = text(sd_bus_message_get_interface(m));
                record.member = text(sd_bus_message_get_member(m));
                sd_bus_message_get_cookie(m, &record.cookie);
                sd_bus_message_get_reply_cookie(m, &record.replyCookie);
                record.dump = dumpOf(m);
                // Taken only for the append: the dump is made before it, so readers are not held
                // up by the formatting.
                std::lock_guard lock(mutex_);
                records_.push_back(std::move(record));
                continue;
            }
            // A positive result without a message means that sd-bus did some work of its own and
            // may have more, so it is asked again before any waiting.
            if (r > 0) {
                continue;
            }
            // 50 ms at most, which bounds how long stop() waits for the thread to notice the
            // request.
            sd_bus_wait(bus_.get(), 50'000);
        }
    });
    return {};
}

// The thread must be joined before the connection goes, as it still uses bus_ until then. The
// records are kept.
void BusMonitor::stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    bus_.reset();
}

// A copy, so the caller can go through it while the thread adds more.
std::vector<BusRecord> BusMonitor::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

// nth counts from 1: with 2, the sender of the second call of member is returned. The result is
// empty if that call does not come in time.
std::string BusMonitor::waitForCallSender(const std::string& member, std::size_t nth,
                                          std::chrono::milliseconds limit) const {
    std::string sender;
    waitFor(
        [&, seen = std::size_t{0}](const BusRecord& r) mutable {
            // seen lives on in the lambda between polls. The count is right because waitFor shows
            // each record to the matcher once, in order, and does not start over.
            if (r.type == SD_BUS_MESSAGE_METHOD_CALL && r.member == member && ++seen == nth) {
                sender = r.sender;
                return true;
            }
            return false;
        },
        limit);
    return sender;
}

std::size_t BusMonitor::count() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

// Returns the index after the match, or 0 for none in time. If record 4 matches, the result is 5,
// which can be passed as from to go on searching behind it. The records are checked at least once,
// even with a limit of zero.
std::size_t BusMonitor::waitFor(const std::function<bool(const BusRecord&)>& match, std::chrono::milliseconds limit,
                                std::size_t from) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::size_t checked = from;
    do {
        {
            // match runs under this lock, so a slow one holds up the recording. The lock is
            // released before each sleep to let new records in.
            std::lock_guard lock(mutex_);
            for (; checked < records_.size(); ++checked) {
                if (match(records_[checked])) {
                    return checked + 1;
                }
            }
        }
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// ---- NmMock ----

NmMock::NmMock() = default;

// Clients go before what they talk to: the control connection and the monitor first, then the
// mock, and the bus they all use last.
NmMock::~NmMock() {
    control_.reset();
    monitor_.stop();
    mock_.stop();
    daemon_.stop();
}

// Returns at the first step that fails, with the log of the bus or the mock in the text where it
// helps. What was already started is left for the destructor to stop.
Result<void> NmMock::start(bool withAgentManager) {
    address_ = "unix:path=" + (dir_.path() / "bus").string();
    // The session configuration lets an ordinary user's process own any name, NetworkManager's
    // included, which the system bus's policy would refuse.
    if (auto r = daemon_.start({"dbus-daemon", "--session", "--address=" + address_, "--nofork", "--print-address"},
                               childEnv(address_), dir_.path() / "bus.log");
        !r) {
        return r;
    }
    const auto end = std::chrono::steady_clock::now() + kStartLimit;
    // The daemon needs a moment to create its socket, so a refused connection is normal at first;
    // each try uses a new connection.
    for (;;) {
        auto bus = connectTo(address_);
        if (bus) {
            control_ = std::move(bus.value());
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            return Error{"the private bus did not answer: " + readFile(dir_.path() / "bus.log"), 0};
        }
        std::this_thread::sleep_for(20ms);
    }
    // Started before the mock, so that the mock's own first messages are recorded as well.
    if (auto r = monitor_.start(address_); !r) {
        return r;
    }
    if (auto r = mock_.start({kPython, "-m", "dbusmock", "--template", "networkmanager"}, childEnv(address_),
                             dir_.path() / "mock.log");
        !r) {
        return r;
    }
    // Exits with 0 once somebody owns kName. A running mock process is not enough: calls to it
    // fail until it has taken the name.
    Child waiter;
    if (auto r = waiter.start({"gdbus", "wait", "--system", "--timeout", "15", kName}, childEnv(address_),
                              dir_.path() / "wait.log");
        !r) {
        return r;
    }
    // 2 s more than gdbus's own limit of 15 s, so that gdbus normally gives up by itself first.
    if (waiter.wait(kStartLimit + 2s) != 0) {
        return Error{"the mock did not take its name: " + mockLog(), 0};
    }
    // What the code under test reads to find the system bus.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);

    // Exec runs its argument as Python inside the mock and answers with the variable ret. It is
    // preset to an empty string, so code that sets no ret still has a valid answer.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(control_.get(), kName, kManagerPath, kMockInterface, "AddMethod", &error, nullptr,
                               "sssss", kPeerInterface, "Exec", "s", "s", "ret = ''\nexec(args[0])");
    const std::string message = error.message != nullptr ? error.message : "";
    sd_bus_error_free(&error);
    if (r < 0) {
        return Error{"AddMethod: " + message, -r};
    }
    // With globals() the helpers and QN become module names that later Exec calls can see;
    // otherwise they would be gone with this call's local names.
    if (auto p = py("exec(" + quoted(kPrelude) + ", globals())"); !p) {
        return p.error();
    }
    // NetworkManager picks a device and the activation goes through qn_activate from now on.
    if (auto p = py("objects[QN_NM].AddMethod('org.freedesktop.NetworkManager', 'ActivateConnection', 'ooo', 'o', "
                    "'ret = qn_activate(self, args[0], args[1], args[2])')");
        !p) {
        return p.error();
    }
    // The methods have no code: a registration succeeds and is recorded, but nothing calls the
    // agent back until askSecrets does. Without this object, an agent's registration fails.
    if (withAgentManager) {
        if (auto p = py("objects[QN_NM].AddObject('" + std::string(kAgentManagerPath) +
                        "', 'org.freedesktop.NetworkManager.AgentManager', {}, "
                        "[('Register', 's', '', ''), ('RegisterWithCapabilities', 'su', '', ''), "
                        "('Unregister', '', '', '')])");
            !p) {
            return p.error();
        }
    }
    return {};
}

// The bus, the monitor and the control connection go on, so clients see NetworkManager's name lose
// its owner, as when the service stops.
void NmMock::stopMock() {
    mock_.stop();
}

std::string NmMock::mockLog() const {
    return readFile(dir_.path() / "mock.log");
}

// The mock's unique name on the bus, or an empty string when nobody owns kName, for instance after
// stopMock().
std::string NmMock::owner() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* raw = nullptr;
    const int r = sd_bus_call_method(control_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetNameOwner", &error, &raw, "s", kName);
    sd_bus_error_free(&error);
    MessagePtr reply(raw);
    const char* name = nullptr;
    if (r < 0 || sd_bus_message_read(raw, "s", &name) < 0) {
        return {};
    }
    return name;
}

// Runs code in the mock and returns what it left in ret. A Python exception comes back as a D-Bus
// error, and the code is added to its text to show which snippet failed.
Result<std::string> NmMock::py(const std::string& code) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* raw = nullptr;
    const int r = sd_bus_call_method(control_.get(), kName, kManagerPath, kPeerInterface, "Exec", &error, &raw, "s",
                                     code.c_str());
    MessagePtr reply(raw);
    if (r < 0) {
        // Must be copied before sd_bus_error_free, which releases the message.
        std::string text = error.message != nullptr ? error.message : std::strerror(-r);
        sd_bus_error_free(&error);
        return Error{text + "\nin: " + code, -r};
    }
    sd_bus_error_free(&error);
    const char* text = nullptr;
    if (sd_bus_message_read(raw, "s", &text) < 0) {
        return Error{"Exec answered no text", 0};
    }
    return std::string(text);
}

namespace {
// Records a failure without ending the test: the caller goes on with an empty string, so a path
// from addProfile may be empty after an error.
std::string must(Result<std::string> r) {
    if (!r) {
        ADD_FAILURE() << r.error().text;
        return {};
    }
    return *r;
}
}  // namespace

// pythonSettings is pasted in unquoted: it has to be a Python expression for the settings
// dictionary, not plain text. Returns the new profile's object path.
std::string NmMock::addProfile(const std::string& pythonSettings) {
    return must(py("ret = str(objects[QN_NM + '/Settings'].SettingsAddConnection(" + pythonSettings + "))"));
}

std::string NmMock::addEthernetDevice(const std::string& name, const std::string& interface) {
    // 30: disconnected, as a device with no active connection is.
    return must(py("ret = str(objects[QN_NM].AddEthernetDevice(" + quoted(name) + ", " + quoted(interface) + ", 30))"));
}

// Sets what qn_activate does from now on, until the next call. A refusal that is not empty makes
// activation fail with that text. Otherwise devicePath, if given, replaces a requested device of
// "/", and an initialState other than 2 is written to the new active connection; 2 leaves the
// state that the template gave it.
void NmMock::scriptActivation(const std::string& devicePath, std::uint32_t initialState, const std::string& refusal) {
    must(py("QN['device'] = " + quoted(devicePath) + "\nQN['state'] = " + std::to_string(initialState) +
            "\nQN['refuse'] = " + quoted(refusal)));
}

// The property is set before StateChanged is sent, so a client that reads the state on the signal
// finds the new value.
void NmMock::setActiveState(const std::string& activePath, std::uint32_t state, std::uint32_t reason) {
    must(py("qn_active_state(" + quoted(activePath) + ", " + std::to_string(state) + ", " + std::to_string(reason) +
            ")"));
}

// The helper reads the old state from the device first, as the signal carries new state, old state
// and reason. State and StateReason are both updated before it is sent.
void NmMock::setDeviceState(const std::string& devicePath, std::uint32_t state, std::uint32_t reason) {
    must(py("qn_device_state(" + quoted(devicePath) + ", " + std::to_string(state) + ", " + std::to_string(reason) +
            ")"));
}

void NmMock::removeActive(const std::string& devicePath, const std::string& activePath) {
    must(py("objects[QN_NM].RemoveActiveConnection(" + quoted(devicePath) + ", " + quoted(activePath) + ")"));
}

std::vector<std::string> NmMock::activePaths() {
    const std::string text =
        must(py("ret = ' '.join(str(p) for p in objects[QN_NM].Get('org.freedesktop.NetworkManager', "
                "'ActiveConnections'))"));
    // Splits at single spaces, which D-Bus object paths cannot contain. With "/a /b" the first end
    // is 2 and the next start 3; the last piece has no space after it and takes the rest. An empty
    // text gives no paths.
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find(' ', start);
        paths.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return paths;
}

// Calls GetSecrets on the agent at agentName and returns sorted "setting.key=hash" entries with
// spaces between them, or "error " and the D-Bus error name. A nested dictionary adds a level, as
// in vpn.secrets.password. This thread blocks until the agent answers or 10 s pass, so the agent
// must be served by another thread or process.
std::string NmMock::askSecrets(const std::string& agentName, const std::string& profilePath, const std::string& setting,
                               std::uint32_t flags) {
    return must(py("ret = qn_ask_secrets(" + quoted(agentName) + ", " + quoted(profilePath) + ", " + quoted(setting) +
                   ", " + std::to_string(flags) + ")"));
}

// Reads dbusmock's record of one method on one object: an array of structs, each a time and an
// array of variants. The result has one list of arguments per call, in the order of the reply.
std::vector<std::vector<std::string>> NmMock::methodCalls(const std::string& path, const std::string& method) {
    std::vector<std::vector<std::string>> calls;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* raw = nullptr;
    const int r = sd_bus_call_method(control_.get(), kName, path.c_str(), kMockInterface, "GetMethodCalls", &error,
                                     &raw, "s", method.c_str());
    sd_bus_error_free(&error);
    MessagePtr reply(raw);
    if (r < 0 || sd_bus_message_enter_container(raw, 'a', "(tav)") < 0) {
        ADD_FAILURE() << "GetMethodCalls " << path << " " << method << ": " << std::strerror(-r);
        return calls;
    }
    // Gives 0 at the end of the array, which ends the loop.
    while (sd_bus_message_enter_container(raw, 'r', "tav") > 0) {
        std::uint64_t time = 0;
        sd_bus_message_read(raw, "t", &time);
        std::vector<std::string> args;
        sd_bus_message_enter_container(raw, 'a', "v");
        for (;;) {
            char type = 0;
            const char* contents = nullptr;
            if (sd_bus_message_peek_type(raw, &type, &contents) <= 0) {
                break;
            }
            const std::string signature = contents;
            sd_bus_message_enter_container(raw, 'v', signature.c_str());
            // Strings, object paths and unsigned numbers become text; another type leaves its
            // signature in angle brackets, which keeps the positions of the arguments right.
            if (signature == "s" || signature == "o") {
                const char* s = nullptr;
                sd_bus_message_read_basic(raw, signature[0], &s);
                args.emplace_back(s);
            } else if (signature == "u") {
                std::uint32_t u = 0;
                sd_bus_message_read_basic(raw, 'u', &u);
                args.push_back(std::to_string(u));
            } else {
                // A container can only be left once its contents are read, so a value that is not
                // wanted has to be skipped.
                sd_bus_message_skip(raw, signature.c_str());
                args.push_back("<" + signature + ">");
            }
            sd_bus_message_exit_container(raw);
        }
        // Leaves the argument array and then the struct, so that the next pass stands at the next
        // call.
        sd_bus_message_exit_container(raw);
        sd_bus_message_exit_container(raw);
        calls.push_back(std::move(args));
    }
    return calls;
}

// True once at least n calls are recorded, more included. The object must already exist:
// methodCalls reports a test failure on each poll that cannot read it.
bool NmMock::waitForCalls(const std::string& path, const std::string& method, std::size_t n,
                          std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (methodCalls(path, method).size() >= n) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// All objects that the mock has at this moment, sorted by path.
std::vector<std::string> NmMock::objectPaths() {
    const std::string text = must(py("ret = ' '.join(sorted(objects.keys()))"));
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find(' ', start);
        paths.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return paths;
}

// Dumps the calls with their full arguments, unlike methodCalls, so a test can search the text for
// a value that should or should not have been sent. An object that cannot be read is a test
// failure, but the rest are still dumped.
std::string NmMock::allRecordedCalls() {
    std::string all;
    for (const auto& path : objectPaths()) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* raw = nullptr;
        const int r =
            sd_bus_call_method(control_.get(), kName, path.c_str(), kMockInterface, "GetCalls", &error, &raw, "");
        sd_bus_error_free(&error);
        MessagePtr reply(raw);
        if (r < 0) {
            ADD_FAILURE() << "GetCalls " << path << ": " << std::strerror(-r);
            continue;
        }
        all += "== " + path + "\n" + dumpOf(raw);
    }
    return all;
}

}  // namespace quibnet::test
