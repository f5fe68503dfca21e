/*
 * Starts the programs the tests talk to and, before main, takes the right to set the clock away
 * from this process. Each peer object owns its child processes, keeps their files in the test's
 * folder and waits in its constructor until they are usable. A failed start throws nothing here:
 * the port stays 0 or the bus stays not ready, so callers check that first. The bus object also
 * changes this process's environment, so it must exist before any client connects, and only one
 * should live at a time. It steers the mock over its own connection by replacing the body of
 * SetTime and reading back a log.
 */
#include "SntpPeers.h"

#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "common/PythonPeer.h"
#include "fakes/TestSupport.h"
#include "platform/linux/TimedatedClockSetter.h"
#include "platform/linux/UdpLinux.h"
#include "sntp/NtpPacket.h"

namespace quibnet::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kChronyd = "/usr/sbin/chronyd";
constexpr const char* kFakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kGdbus = "/usr/bin/gdbus";
constexpr const char* kSystemBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";
constexpr const char* kTimedatedName = "org.freedesktop.timedate1";
constexpr const char* kTimedatedPath = "/org/freedesktop/timedate1";
constexpr const char* kTimedatedInterface = "org.freedesktop.timedate1";
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";
// The log reader gets an interface of its own, apart from the methods of timedated.
constexpr const char* kTestInterface = "org.quibnet.Test";
constexpr auto kPeerLimit = 30s;

bool dropClockPrivilege() {
    // Dropping from the bounding set needs CAP_SETPCAP; a user without it cannot gain
    // CAP_SYS_TIME through exec either (none of the programs run here carries file capabilities).
    const bool bounded = ::prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0) == 0 || ::geteuid() != 0;
    (void)::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    // The current sets are read first, so that writing them back changes the one capability and
    // leaves the others as they were.
    if (::syscall(SYS_capget, &header, data.data()) != 0) {
        return false;
    }
    // Version 3 spreads the capabilities over two 32-bit words. CAP_SYS_TIME is number 25, so the
    // index is 0 and the mask is bit 25 of that word.
    auto& word = data[CAP_TO_INDEX(CAP_SYS_TIME)];
    word.effective &= ~CAP_TO_MASK(CAP_SYS_TIME);
    word.permitted &= ~CAP_TO_MASK(CAP_SYS_TIME);
    word.inheritable &= ~CAP_TO_MASK(CAP_SYS_TIME);
    if (::syscall(SYS_capset, &header, data.data()) != 0) {
        return false;
    }
    // processHasTimePrivilege is asked as well, so the result does not rest only on the system
    // calls having reported success.
    return bounded && !processHasTimePrivilege() && (word.permitted & CAP_TO_MASK(CAP_SYS_TIME)) == 0;
}

// Before main: no test of this program may ever hold the privilege that sets the clock.
const bool kDropped = dropClockPrivilege();

// Sends a real NTP request and takes any reply within 200 ms as a sign of life. The contents are
// not checked, so a fixed timestamp will do. It is polled, and each try opens a new socket.
bool answers(std::uint16_t port) {
    UdpLinux udp;
    Result<std::unique_ptr<UdpSocket>> socket = udp.open("127.0.0.1", port);
    if (!socket) {
        return false;
    }
    const auto request = buildRequest(CNtpTime{1, 1});
    return (*socket)->send(request) && (*socket)->receive(kNtpReceiveBytes, 200, {}).ok();
}

}  // namespace

bool clockPrivilegeDropped() {
    return kDropped;
}

std::uint16_t freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    // The port in the address is still zero, which makes the kernel choose a free one; getsockname
    // then tells which. If either call fails, 0 is returned.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

ChronyPeer::ChronyPeer(const std::filesystem::path& dir, const std::string& fakeOffset) : dir_(dir) {
    const std::uint16_t port = freeUdpPort();
    const std::filesystem::path conf = dir / "chrony.conf";
    // "local stratum 8" lets chronyd serve its own clock without any upstream source, "allow" lets
    // loopback clients have an answer, and "cmdport 0" turns off its command port.
    writeFile(conf, "port " + std::to_string(port) +
                        "\nbindaddress 127.0.0.1\nallow 127.0.0.1\nlocal stratum 8\ncmdport 0\n"
                        "pidfile " +
                        (dir / "chronyd.pid").string() + "\n");
    Process::Options options;
    // -x: never touch the clock; -u root: no switch to the _chrony user, who could not read the
    // test's folder.
    options.argv = {kChronyd, "-x", "-d", "-u", "root", "-f", conf.string()};
    // The shifted clock is set in the child's environment only, so this process keeps the real
    // time to compare with.
    options.env = {{"LD_PRELOAD", std::string(kFakeTimeLibrary)}, {"FAKETIME", fakeOffset}};
    options.outFile = dir / "chronyd.out";
    options.errFile = dir / "chronyd.err";
    process_ = std::make_unique<Process>(std::move(options));
    // The wait ends on an answer or when chronyd exits, so that a bad start does not cost the full
    // 30 s. The second running() tells the two apart, and port_ stays 0 after an exit.
    if (process_->started() && waitUntil([&] { return answers(port) || !process_->running(); }, kPeerLimit) &&
        process_->running()) {
        port_ = port;
    }
}

ChronyPeer::~ChronyPeer() = default;

std::string ChronyPeer::diagnostics() const {
    return readFile(dir_ / "chronyd.out") + readFile(dir_ / "chronyd.err");
}

NtpStandIn::NtpStandIn(const std::filesystem::path& dir, const std::string& form, double offsetSeconds) {
    // A name of its own for each: a port file left by an earlier stand-in must not be read.
    static int started = 0;
    const std::string name = "standin-" + form + "-" + std::to_string(++started);
    const std::filesystem::path portFile = dir / (name + ".port");
    Process::Options options;
    // The script chooses its own port and reports it through the file. The offset travels as text,
    // 1.0 becoming "1.000000".
    options.argv = {kPeerPython, (sourceDir() / "tests/integration/sntp/ntp_standin.py").string(), portFile.string(),
                    form, std::to_string(offsetSeconds)};
    options.errFile = dir / (name + ".err");
    process_ = std::make_unique<Process>(std::move(options));
    if (process_->started() &&
        waitUntil([&] { return portWrittenTo(portFile).has_value() || !process_->running(); }, kPeerLimit)) {
        // The wait may also have ended because the script exited without writing a port, which
        // gives 0.
        port_ = portWrittenTo(portFile).value_or(0);
    }
}

TimedatedBus::TimedatedBus(const std::filesystem::path& dir, bool withTimedated, bool ntp) : dir_(dir) {
    const std::filesystem::path socket = dir / "system_bus_socket";
    address_ = "unix:path=" + socket.string();
    Process::Options busOptions;
    // The session configuration lets an ordinary client own timedated's name, which the policy of
    // a real system bus would refuse.
    busOptions.argv = {kDbusDaemon, "--session", "--nofork", "--nopidfile", "--address=" + address_};
    busOptions.outFile = dir / "dbus.log";
    busOptions.errFile = dir / "dbus.err";
    bus_ = std::make_unique<Process>(std::move(busOptions));
    // The daemon creates the socket file when it starts to listen, so its presence is the sign to
    // go on.
    if (!bus_->started() || !waitUntil([&] { return std::filesystem::exists(socket); }, kPeerLimit)) {
        return;
    }
    // From here on every system-bus client of this process, and every program it starts,
    // reaches the private bus.
    if (::setenv(kSystemBusVariable, address_.c_str(), 1) != 0) {
        return;
    }
    if (withTimedated) {
        Process::Options mockOptions;
        mockOptions.argv = {kPeerPython,
                            "-m",
                            "dbusmock",
                            "--template",
                            "timedated",
                            "--parameters",
                            std::string("{\"NTP\": ") + (ntp ? "true" : "false") + "}"};
        mockOptions.outFile = dir / "mock.log";
        mockOptions.errFile = dir / "mock.err";
        mock_ = std::make_unique<Process>(std::move(mockOptions));
        Process::Options waitOptions;
        // Blocks until the mock owns its name on the bus. Without this, the AddMethod calls below
        // could arrive before there is anyone to take them.
        waitOptions.argv = {kGdbus, "wait", "--system", "--timeout", "30", kTimedatedName};
        waitOptions.errFile = dir / "wait.err";
        Process waiter(std::move(waitOptions));
        if (!mock_->started() || waiter.wait(kPeerLimit) != 0) {
            return;
        }
    }
    // A separate connection for steering the mock. Marking it as a bus client makes it say Hello
    // on starting, which a message bus requires before it passes on other calls.
    if (sd_bus_new(&control_) < 0 || sd_bus_set_address(control_, address_.c_str()) < 0 ||
        sd_bus_set_bus_client(control_, 1) < 0 || sd_bus_start(control_) < 0) {
        return;
    }
    if (withTimedated) {
        // SetTime as the template has it (it answers nothing), recording what came and when.
        if (!addMethod(kTimedatedInterface, "SetTime", "xbb", "",
                       "self.set_times = getattr(self, 'set_times', []) + "
                       "[(args[0], args[1], args[2], time.time())]") ||
            !addMethod(kTestInterface, "SetTimeLog", "", "a(xbbd)",
                       "ret = [dbus.Struct(t, signature='xbbd') for t in getattr(self, 'set_times', [])]")) {
            return;
        }
    }
    ready_ = true;
}

// Clients go before the bus they are connected to, and the variable last, so that later code is
// not pointed at a dead socket. It also copes with a constructor that gave up early, when control_
// may be null.
TimedatedBus::~TimedatedBus() {
    if (control_ != nullptr) {
        sd_bus_flush_close_unref(control_);
    }
    mock_.reset();
    bus_.reset();
    ::unsetenv(kSystemBusVariable);
}

std::string TimedatedBus::diagnostics() const {
    return "bus: " + readFile(dir_ / "dbus.err") + "\nmock: " + readFile(dir_ / "mock.log") +
           readFile(dir_ / "mock.err") + "\nwait: " + readFile(dir_ / "wait.err");
}

// The code is the Python body of the method, with its arguments in args and its result in ret; the
// two signatures are D-Bus types. Adding a name that exists replaces the method. The error's text
// is dropped, and the caller learns only whether it worked.
bool TimedatedBus::addMethod(const std::string& interface, const std::string& name, const std::string& in,
                             const std::string& out, const std::string& code) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r =
        sd_bus_call_method(control_, kTimedatedName, kTimedatedPath, kMockInterface, "AddMethod", &error, nullptr,
                           "sssss", interface.c_str(), name.c_str(), in.c_str(), out.c_str(), code.c_str());
    sd_bus_error_free(&error);
    return r >= 0;
}

bool TimedatedBus::refuseSetTime(const std::string& errorName, const std::string& message) {
    // Both strings end up inside single-quoted Python literals, so they must contain no single
    // quote or backslash. The new body records nothing, so refused calls are missing from the log.
    return addMethod(kTimedatedInterface, "SetTime", "xbb", "",
                     "raise dbus.exceptions.DBusException('" + message + "', name='" + errorName + "')");
}

bool TimedatedBus::delaySetTime(int seconds) {
    // This body does not record the call either, and the sleep also holds up any other request to
    // the mock.
    return addMethod(kTimedatedInterface, "SetTime", "xbb", "", "time.sleep(" + std::to_string(seconds) + ")");
}

// Asks the mock for everything recorded so far, without clearing it. A failed request gives an
// empty list, just as when no SetTime came.
std::vector<TimedatedBus::SetTimeCall> TimedatedBus::setTimeCalls() {
    std::vector<SetTimeCall> calls;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r =
        sd_bus_call_method(control_, kTimedatedName, kTimedatedPath, kTestInterface, "SetTimeLog", &error, &reply, "");
    sd_bus_error_free(&error);
    if (r < 0) {
        return calls;
    }
    if (sd_bus_message_enter_container(reply, 'a', "(xbbd)") > 0) {
        SetTimeCall call;
        // sd-bus stores a D-Bus boolean as an int, so reading straight into the bool fields would
        // write past them.
        int relative = 0;
        int interactive = 0;
        // Reading returns 0 at the end of the array and a negative value on error, and both end
        // the loop. Each pass overwrites all four values, so one struct can be reused.
        while (sd_bus_message_read(reply, "(xbbd)", &call.usec, &relative, &interactive, &call.receivedAt) > 0) {
            call.relative = relative != 0;
            call.interactive = interactive != 0;
            calls.push_back(call);
        }
        sd_bus_message_exit_container(reply);
    }
    sd_bus_message_unref(reply);
    return calls;
}

}  // namespace quibnet::test
