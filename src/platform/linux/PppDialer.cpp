#include "platform/linux/PppDialer.h"
#include "platform/linux/SmallFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/InterfaceStatistics.h"
#include "platform/linux/SpawnSetup.h"
#include "platform/linux/UniqueFd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr std::string_view kPppdName = "pppd";
constexpr std::string_view kPidFilePrefix = "ppp-";
constexpr std::string_view kPidFileSuffix = ".pid";
constexpr std::string_view kDeviceType = "ppp";
constexpr const char* kProcRoot = "/proc";
constexpr const char* kClassNet = "class/net";
constexpr const char* kFlagsFile = "flags";
constexpr const char* kOperStateFile = "operstate";
// The kernel keeps 15 characters of a program name in /proc/PID/comm (TASK_COMM_LEN - 1).
constexpr std::size_t kCommLength = 15;
// Without a pidfd or an eventfd to sleep on, the waits poll at this period.
constexpr milliseconds kPollPeriod{50};
// After SIGTERM, pppd gets this long to end a dial before SIGKILL; it only has to drop a
// half-made link, so 5 s is ample.
constexpr milliseconds kTermGrace{5000};
// The password pipe's read end is moved to a descriptor at least this high before the spawn,
// clear of the standard streams and of kPppPasswordFd.
constexpr int kMinPipeFd = 10;

constexpr std::array<std::string_view, 3> kDownStates = {"down", "lowerlayerdown", "notpresent"};

struct CodeText {
    int code;
    std::string_view text;
};

// pppd's exit statuses, as its manual documents them, then the layer's own codes.
constexpr std::array<CodeText, 28> kCodeTexts = {{
    {0, "No error"},
    {1, "pppd stopped on a fatal error, such as a failed system call or lack of memory"},
    {2, "The pppd options or the peer file contain an error"},
    {3, "pppd is not setuid root and was not started by root"},
    {4, "The kernel has no PPP support: the ppp driver is neither built in nor loadable"},
    {5, "pppd was ended by a SIGINT, SIGTERM or SIGHUP signal"},
    {6, "The serial port could not be locked: another program holds it"},
    {7, "The serial port could not be opened"},
    {8, "The connect script failed"},
    {9, "The pty command could not be run"},
    {10, "The PPP negotiation failed: no network protocol came up"},
    {11, "The peer did not authenticate itself"},
    {12, "The link was closed after staying idle for the allowed time"},
    {13, "The link was closed on reaching its connect time limit"},
    {14, "Callback was agreed: the peer will call back"},
    {15, "The peer stopped answering LCP echo requests"},
    {16, "The modem hung up"},
    {17, "The line is looped back: what is sent comes back"},
    {18, "The init script failed"},
    {19, "We could not authenticate to the peer: check the user name and password"},
    {pppcode::kBadEntryName, "The entry name is not a plain peer file name"},
    {pppcode::kNotStarted, "pppd could not be started: is it installed and executable?"},
    {pppcode::kCancelled, "The dial was cancelled"},
    {pppcode::kTimedOut, "pppd did not bring the link up in the time allowed"},
    {pppcode::kKilled, "pppd was killed by a signal"},
    {pppcode::kNoLink, "pppd reported the link up but left no pid file naming a live pppd"},
    {pppcode::kPasswordPipe, "The password could not be handed to pppd"},
    {pppcode::kLostChild, "The exit status of pppd could not be collected"},
}};
constexpr std::string_view kUnknownPppdStatus = "pppd ended with an undocumented status";
constexpr std::string_view kUnknownCode = "Unknown error";
constexpr int kMaxExitStatus = 255;

// ---- small helpers -----------------------------------------------------------------------

template <class T>
std::optional<T> parseNumber(std::string_view digits, int base = 10) {
    T value{};
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<pid_t> pidOfHandle(ConnHandle handle) {
    if (handle == 0 || handle > static_cast<ConnHandle>(INT_MAX)) {
        return std::nullopt;
    }
    return static_cast<pid_t>(handle);
}

// The raw system calls: glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage.
int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}
int signalPidfd(int pidfd, int signo) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signo, nullptr, 0U));
}

Error noConnection(ConnHandle handle) {
    return Error{"No pppd connection has handle " + std::to_string(handle), ESRCH};
}

// A process that exists and has not ended: /proc/PID/stat gives the state after the command
// name in parentheses (the name may itself hold ')' so the last one counts). A zombie (Z) or a
// dying task (X) has ended even though its pid still answers kill(pid, 0).
bool processRuns(pid_t pid) {
    const std::optional<std::string> stat = readSmallFile(fs::path(kProcRoot) / std::to_string(pid) / "stat");
    if (!stat) {
        return false;
    }
    const auto close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size()) {
        return false;
    }
    const char state = (*stat)[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

std::string commOf(std::string_view programName) {
    return std::string(programName.substr(0, std::min(programName.size(), kCommLength)));
}

// ---- waiting for the child -----------------------------------------------------------------

enum class WaitEnd { Exited, Stopped, TimedOut, Failed };

struct ChildEnd {
    WaitEnd how = WaitEnd::Failed;
    int status = 0;
};

// Waits for our child to end, for the stop request, or for the deadline. It sleeps on the
// child's pidfd and on the eventfd the stop callback writes; without them it polls.
ChildEnd waitForChild(pid_t pid, int pidfd, int stopFd, const std::stop_token* stop, SteadyTime deadline) {
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            return {WaitEnd::Exited, status};
        }
        if (got < 0 && errno != EINTR) {
            return {WaitEnd::Failed, 0};
        }
        if (stop != nullptr && stop->stop_requested()) {
            return {WaitEnd::Stopped, 0};
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return {WaitEnd::TimedOut, 0};
        }
        auto wait = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1);
        if (pidfd < 0 || (stop != nullptr && stopFd < 0)) {
            wait = std::min(wait, kPollPeriod);
        }
        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        if (pidfd >= 0) {
            fds[count++] = pollfd{pidfd, POLLIN, 0};
        }
        if (stop != nullptr && stopFd >= 0) {
            fds[count++] = pollfd{stopFd, POLLIN, 0};
        }
        ::poll(fds.data(), count, static_cast<int>(std::min<milliseconds::rep>(wait.count(), INT_MAX)));
    }
}

// Ends a child we gave up on: SIGTERM so pppd can drop the line and remove its lock files,
// SIGKILL if it is still there after the grace time, and always reaped.
void endChild(pid_t pid, int pidfd) {
    ::kill(pid, SIGTERM);
    const ChildEnd end = waitForChild(pid, pidfd, -1, nullptr, std::chrono::steady_clock::now() + kTermGrace);
    if (end.how == WaitEnd::Exited) {
        return;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Writes the whole password into the pipe without blocking, then closes the write end so the
// plugin reads it up to end of file. The pipe's own buffer holds it (64 KiB on Linux; pppd keeps
// at most 256 bytes of a secret), so it is in place before pppd starts and a password that does
// not fit is refused instead of blocking the dial.
bool fillPasswordPipe(UniqueFd& writeEnd, const std::string& password) {
    if (::fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK) != 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < password.size()) {
        const ssize_t n = ::write(writeEnd.get(), password.data() + done, password.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    writeEnd.reset();
    return true;
}

// ---- the interface -------------------------------------------------------------------------

fs::path interfaceFolder(const fs::path& sysfsRoot, const std::string& interfaceName) {
    return sysfsRoot / kClassNet / interfaceName;
}

std::string addressText(const sockaddr* address) {
    if (address == nullptr || address->sa_family != AF_INET) {
        return {};
    }
    std::array<char, INET_ADDRSTRLEN> text{};
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    if (::inet_ntop(AF_INET, &in->sin_addr, text.data(), text.size()) == nullptr) {
        return {};
    }
    return text.data();
}

// The first IPv4 address of the interface and, on a point-to-point link, its peer's.
Result<Projection> ipv4Of(const std::string& interfaceName) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        const int code = errno;
        return errnoError("Cannot list the interface addresses", code);
    }
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, ::freeifaddrs);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr || interfaceName != entry->ifa_name || entry->ifa_addr == nullptr ||
            entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        Projection projection;
        projection.localAddress = addressText(entry->ifa_addr);
        if ((entry->ifa_flags & IFF_POINTOPOINT) != 0) {
            projection.serverAddress = addressText(entry->ifa_dstaddr);
        }
        return projection;
    }
    return Error{interfaceName + " has no IPv4 address", EADDRNOTAVAIL};
}

}  // namespace

// ---- pure parts ----------------------------------------------------------------------------

bool isValidPeerName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.front() == '-') {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || byte < 0x20 || byte == 0x7f;
    });
}

bool isListedPeerFile(std::string_view fileName) {
    return isValidPeerName(fileName) && fileName.front() != '.' && fileName.back() != '~';
}

std::vector<std::string> pppdArguments(const fs::path& pppd, std::string_view entry, std::string_view user,
                                       std::string_view passwordPlugin, int passwordFd) {
    // `call` reads the peer file; `linkname` makes pppd write ppp-ENTRY.pid, which is how the
    // connection is found again; `updetach` makes pppd exit once the link is up (0) or failed
    // (its error status). The plugin must come before `passwordfd`, the option it adds.
    return {pppd.string(),      "call",
            std::string(entry), "linkname",
            std::string(entry), "user",
            std::string(user),  "updetach",
            "plugin",           std::string(passwordPlugin),
            "passwordfd",       std::to_string(passwordFd)};
}

std::optional<PppPidFile> parsePppPidFile(std::string_view text) {
    const auto firstEnd = text.find('\n');
    const std::string_view firstLine = trimBlanks(text.substr(0, firstEnd));
    const std::optional<pid_t> pid = parseNumber<pid_t>(firstLine);
    if (!pid || *pid <= 0) {
        return std::nullopt;
    }
    PppPidFile file;
    file.pid = *pid;
    if (firstEnd != std::string_view::npos) {
        const std::string_view rest = text.substr(firstEnd + 1);
        const std::string_view second = trimBlanks(rest.substr(0, rest.find('\n')));
        if (isValidInterfaceName(second)) {
            file.interfaceName = std::string(second);
        }
    }
    return file;
}

std::string pppPidFileName(std::string_view linkName) {
    return std::string(kPidFilePrefix) + std::string(linkName) + std::string(kPidFileSuffix);
}

std::optional<std::string> linkNameOfPidFile(std::string_view fileName) {
    if (fileName.size() <= kPidFilePrefix.size() + kPidFileSuffix.size() || !fileName.starts_with(kPidFilePrefix) ||
        !fileName.ends_with(kPidFileSuffix)) {
        return std::nullopt;
    }
    return std::string(
        fileName.substr(kPidFilePrefix.size(), fileName.size() - kPidFilePrefix.size() - kPidFileSuffix.size()));
}

bool interfaceIsUp(const fs::path& sysfsRoot, const std::string& interfaceName) {
    if (!isValidInterfaceName(interfaceName)) {
        return false;
    }
    const fs::path folder = interfaceFolder(sysfsRoot, interfaceName);
    const std::optional<std::string> flagsText = readSmallFile(folder / kFlagsFile);
    if (!flagsText) {
        return false;
    }
    std::string_view flagsDigits = trimBlanks(*flagsText);
    if (flagsDigits.starts_with("0x")) {
        flagsDigits.remove_prefix(2);
    }
    const std::optional<unsigned> flags = parseNumber<unsigned>(flagsDigits, 16);
    if (!flags || (*flags & IFF_UP) == 0) {
        return false;
    }
    // ppp and tun interfaces report "unknown": only the states that say down count against.
    const std::optional<std::string> stateText = readSmallFile(folder / kOperStateFile);
    if (!stateText) {
        return false;
    }
    const std::string_view state = trimBlanks(*stateText);
    return std::find(kDownStates.begin(), kDownStates.end(), state) == kDownStates.end();
}

std::string pppDialerErrorText(int code) {
    for (const CodeText& entry : kCodeTexts) {
        if (entry.code == code) {
            return std::string(entry.text);
        }
    }
    const std::string_view text = code > 0 && code <= kMaxExitStatus ? kUnknownPppdStatus : kUnknownCode;
    return std::string(text) + " (" + std::to_string(code) + ")";
}

// ---- the dialer ----------------------------------------------------------------------------

PppDialer::PppDialer(PppDialerOptions options)
    : options_(std::move(options)), counters_(options_.sysfsRoot / kClassNet) {}

std::optional<fs::path> PppDialer::pppdExecutable() const {
    if (!options_.pppdPath.empty()) {
        return options_.pppdPath;
    }
    for (const fs::path& folder : options_.pppdSearchPath) {
        const fs::path candidate = folder / kPppdName;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// A pid is only ours to report or signal when it is a live pppd: pids are reused, and a stale
// pid file may name some other program by now. The kernel's short name is checked (readable for
// every user), and the name of the executable when /proc lets us read it.
bool PppDialer::isLivePppd(pid_t pid) const {
    if (pid <= 0 || !processRuns(pid)) {
        return false;
    }
    std::vector<std::string> names{std::string(kPppdName)};
    if (!options_.pppdPath.empty()) {
        names.push_back(commOf(options_.pppdPath.filename().string()));
    }
    const fs::path procFolder = fs::path(kProcRoot) / std::to_string(pid);
    if (const std::optional<std::string> comm = readSmallFile(procFolder / "comm")) {
        if (std::find(names.begin(), names.end(), trimBlanks(*comm)) != names.end()) {
            return true;
        }
    }
    std::error_code ec;
    std::string exe = fs::read_symlink(procFolder / "exe", ec).filename().string();
    if (ec) {
        return false;
    }
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.ends_with(kDeleted)) {
        exe.resize(exe.size() - kDeleted.size());
    }
    return exe == kPppdName || (!options_.pppdPath.empty() && exe == options_.pppdPath.filename().string());
}

std::optional<PppDialer::Link> PppDialer::findLink(ConnHandle handle) const {
    const std::optional<pid_t> pid = pidOfHandle(handle);
    if (!pid || !isLivePppd(*pid)) {
        return std::nullopt;
    }
    std::error_code ec;
    for (fs::directory_iterator it(options_.pidFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::optional<std::string> linkName = linkNameOfPidFile(it->path().filename().string());
        if (!linkName) {
            continue;
        }
        const std::optional<std::string> text = readSmallFile(it->path());
        const std::optional<PppPidFile> parsed = text ? parsePppPidFile(*text) : std::nullopt;
        if (parsed && parsed->pid == *pid) {
            return Link{*pid, *linkName, parsed->interfaceName, it->path()};
        }
    }
    return std::nullopt;
}

Result<PppDialer::Link> PppDialer::connectedLink(ConnHandle handle) const {
    std::optional<Link> link = findLink(handle);
    if (!link) {
        return noConnection(handle);
    }
    if (link->interfaceName.empty()) {
        return Error{"The pppd link " + link->linkName + " has no interface yet", ENETDOWN};
    }
    return std::move(*link);
}

Result<std::vector<std::string>> PppDialer::entries() {
    std::error_code ec;
    fs::directory_iterator it(options_.peersFolder, ec);
    if (ec) {
        return Error{"Cannot read " + options_.peersFolder.string() + ": " + ec.message(), ec.value()};
    }
    std::vector<std::string> names;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            return Error{"Cannot read " + options_.peersFolder.string() + ": " + ec.message(), ec.value()};
        }
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        // pppd follows symbolic links to the peer file, so they count as what they point at.
        if (isListedPeerFile(name) && it->is_regular_file(typeError) && !typeError) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::vector<ActiveConnection>> PppDialer::activeConnections() {
    std::error_code ec;
    fs::directory_iterator it(options_.pidFolder, ec);
    if (ec) {
        return Error{"Cannot read " + options_.pidFolder.string() + ": " + ec.message(), ec.value()};
    }
    std::vector<ActiveConnection> connections;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::optional<std::string> linkName = linkNameOfPidFile(it->path().filename().string());
        if (!linkName) {
            continue;
        }
        const std::optional<std::string> text = readSmallFile(it->path());
        const std::optional<PppPidFile> parsed = text ? parsePppPidFile(*text) : std::nullopt;
        if (!parsed || !isLivePppd(parsed->pid)) {
            continue;  // a stale file of a pppd that died without cleaning up
        }
        connections.push_back(ActiveConnection{static_cast<ConnHandle>(parsed->pid), *linkName,
                                               std::string(kDeviceType), parsed->interfaceName});
    }
    if (ec) {
        return Error{"Cannot read " + options_.pidFolder.string() + ": " + ec.message(), ec.value()};
    }
    // One pid file per link name, so the order only has to be stable.
    std::sort(connections.begin(), connections.end(),
              [](const ActiveConnection& a, const ActiveConnection& b) { return a.entryName < b.entryName; });
    return connections;
}

ConnStatus PppDialer::status(ConnHandle handle) {
    const std::optional<Link> link = findLink(handle);
    if (!link) {
        return ConnStatus::InvalidHandle;
    }
    if (link->interfaceName.empty() || !interfaceIsUp(options_.sysfsRoot, link->interfaceName) ||
        !ipv4Of(link->interfaceName).ok()) {
        return ConnStatus::NotConnected;
    }
    return ConnStatus::Connected;
}

int PppDialer::dial(const std::string& entry, const std::string& user, const std::string& password, ConnHandle& handle,
                    std::stop_token stop) {
    handle = 0;
    if (!isValidPeerName(entry)) {
        return pppcode::kBadEntryName;
    }
    if (stop.stop_requested()) {
        return pppcode::kCancelled;
    }
    const std::optional<fs::path> pppd = pppdExecutable();
    if (!pppd) {
        return pppcode::kNotStarted;
    }

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return pppcode::kPasswordPipe;
    }
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    // Keep the read end clear of kPppPasswordFd, so the child's dup2 really makes a new
    // descriptor (one without close-on-exec).
    readEnd.reset(::fcntl(readEnd.get(), F_DUPFD_CLOEXEC, kMinPipeFd));
    if (!readEnd.valid() || !fillPasswordPipe(writeEnd, password)) {
        return pppcode::kPasswordPipe;
    }

    // The child sees the password pipe on kPppPasswordFd and nothing else of ours.
    SpawnSetup setup(readEnd.get(), kPppPasswordFd);
    if (!setup.ok()) {
        return pppcode::kNotStarted;
    }
    std::vector<std::string> args = pppdArguments(*pppd, entry, user, options_.passwordPlugin, kPppPasswordFd);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    if (posix_spawn(&child, argv[0], setup.actions(), setup.attr(), argv.data(), environ) != 0) {
        return pppcode::kNotStarted;
    }
    readEnd.reset();

    // pidfd and eventfd only make the wait sleep instead of poll; it works without them.
    UniqueFd pidfd(openPidfd(child));
    UniqueFd stopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const int wakeFd = stopFd.get();
    std::stop_callback wake(stop, [wakeFd] {
        if (wakeFd >= 0) {
            const std::uint64_t one = 1;
            const ssize_t written = ::write(wakeFd, &one, sizeof one);
            static_cast<void>(written);
        }
    });
    const ChildEnd end =
        waitForChild(child, pidfd.get(), stopFd.get(), &stop, std::chrono::steady_clock::now() + options_.dialTimeout);
    switch (end.how) {
        case WaitEnd::Stopped:
            endChild(child, pidfd.get());
            return pppcode::kCancelled;
        case WaitEnd::TimedOut:
            endChild(child, pidfd.get());
            return pppcode::kTimedOut;
        case WaitEnd::Failed:
            return pppcode::kLostChild;
        case WaitEnd::Exited:
            break;
    }
    if (WIFSIGNALED(end.status)) {
        return pppcode::kKilled;
    }
    if (!WIFEXITED(end.status)) {
        return pppcode::kLostChild;
    }
    if (const int code = WEXITSTATUS(end.status); code != 0) {
        return code;
    }
    // With updetach the pppd that stays is the detached child; pppd rewrites the pid file with
    // its pid before the parent exits.
    const std::optional<std::string> text = readSmallFile(options_.pidFolder / pppPidFileName(entry));
    const std::optional<PppPidFile> parsed = text ? parsePppPidFile(*text) : std::nullopt;
    if (!parsed || !isLivePppd(parsed->pid)) {
        return pppcode::kNoLink;
    }
    handle = static_cast<ConnHandle>(parsed->pid);
    return 0;
}

Result<void> PppDialer::hangUp(ConnHandle handle) {
    const std::optional<pid_t> pid = pidOfHandle(handle);
    if (!pid) {
        return noConnection(handle);
    }
    // The pidfd is taken before the check, so the signal below goes to the process that was
    // checked: if the pid is reused in between, the pidfd still names the old, ended one.
    UniqueFd pidfd(openPidfd(*pid));
    if (!pidfd.valid() && errno == ESRCH) {
        return noConnection(handle);
    }
    const std::optional<Link> link = findLink(handle);
    if (!link) {
        return noConnection(handle);
    }
    const int sent = pidfd.valid() ? signalPidfd(pidfd.get(), SIGTERM) : ::kill(*pid, SIGTERM);
    if (sent != 0) {
        const int code = errno;
        if (code == ESRCH) {
            return {};  // it ended on its own meanwhile
        }
        return errnoError("Cannot end pppd " + std::to_string(*pid), code);
    }
    const SteadyTime deadline = std::chrono::steady_clock::now() + options_.hangUpWait;
    if (pidfd.valid()) {
        // A pidfd turns readable when the process has ended, whoever reaps it.
        pollfd fd{pidfd.get(), POLLIN, 0};
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count()) + 1) != -1 || errno != EINTR) {
                break;
            }
        }
    } else {
        while (std::chrono::steady_clock::now() < deadline && processRuns(*pid)) {
            std::this_thread::sleep_for(kPollPeriod);
        }
    }
    return {};
}

std::string PppDialer::errorText(int code) {
    return pppDialerErrorText(code);
}

Result<Projection> PppDialer::projection(ConnHandle handle) {
    Result<Link> link = connectedLink(handle);
    if (!link) {
        return link.error();
    }
    return ipv4Of(link->interfaceName);
}

Result<LinkStatistics> PppDialer::rawStatistics(const Link& link) const {
    Result<LinkStatistics> stats = counters_.read(link.interfaceName);
    if (!stats) {
        return stats;
    }
    // pppd rewrites its pid file when the interface comes up and when it detaches: the file's
    // age is the time the link has been up.
    struct stat info {};
    if (::stat(link.pidFile.c_str(), &info) == 0) {
        const auto since =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        const auto now = options_.now ? options_.now() : std::chrono::system_clock::now();
        const auto age = std::chrono::duration_cast<milliseconds>(now - since).count();
        stats->connectDurationMs = age > 0 ? static_cast<std::uint64_t>(age) : 0;
    }
    return stats;
}

Result<LinkStatistics> PppDialer::statistics(ConnHandle handle) {
    Result<Link> link = connectedLink(handle);
    if (!link) {
        return link.error();
    }
    Result<LinkStatistics> stats = rawStatistics(*link);
    if (!stats) {
        return stats;
    }
    std::lock_guard lock(baselineMutex_);
    const auto base = baselines_.find(handle);
    if (base == baselines_.end()) {
        return stats;
    }
    // A persist redial makes the interface anew under the same pppd: minusBaseline counts it
    // from 0 again.
    return minusBaseline(*stats, base->second);
}

Result<void> PppDialer::clearStatistics(ConnHandle handle) {
    Result<Link> link = connectedLink(handle);
    if (!link) {
        return link.error();
    }
    Result<LinkStatistics> stats = counters_.read(link->interfaceName);
    if (!stats) {
        return stats.error();
    }
    std::lock_guard lock(baselineMutex_);
    // Baselines of connections that have ended go with the next clear, so the map stays small.
    std::erase_if(baselines_, [this](const auto& item) {
        const std::optional<pid_t> pid = pidOfHandle(item.first);
        return !pid || !isLivePppd(*pid);
    });
    baselines_[handle] = *stats;
    return {};
}

}  // namespace quibnet
