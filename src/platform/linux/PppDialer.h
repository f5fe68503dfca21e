#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "platform/Dialer.h"
#include "platform/linux/InterfaceStatistics.h"

namespace quibnet {

// Where pppd and its traces live. The defaults are the real system; tests point every path at
// folders of their own and at a stand-in pppd.
struct PppDialerOptions {
    // The peer files `pppd call NAME` reads: one entry per file.
    std::filesystem::path peersFolder{"/etc/ppp/peers"};
    // pppd itself; empty: the first executable "pppd" in pppdSearchPath.
    std::filesystem::path pppdPath;
    std::vector<std::filesystem::path> pppdSearchPath{"/usr/sbin", "/sbin"};
    // pppd writes FOLDER/ppp-LINKNAME.pid when given `linkname`: the pid on the first line, the
    // interface name on the second once the interface exists.
    std::filesystem::path pidFolder{"/run"};
    // Interface flags, state and counters are read under ROOT/class/net/IF/.
    std::filesystem::path sysfsRoot{"/sys"};
    // The pppd plugin that reads the password from a file descriptor (its option: passwordfd N).
    std::string passwordPlugin{"passwordfd.so"};
    // pppd with updetach returns once the link is up or has failed; a peer file with `persist`
    // can make it retry for ever, so the dial gives up after this and ends pppd.
    std::chrono::milliseconds dialTimeout{90000};
    // How long hangUp waits for pppd to end after SIGTERM before it returns (pppd sends an LCP
    // terminate request and waits for the answer first; the caller polls status() after that).
    std::chrono::milliseconds hangUpWait{3000};
    // Wall-clock time, for the connect duration; empty: the system clock.
    std::function<std::chrono::system_clock::time_point()> now;
};

// Dial error codes. pppd's exit status is the code as it is (1..255, 0 is success); the layer's
// own failures use codes from 1000 on, above any exit status, so the two never meet.
namespace pppcode {
inline constexpr int kBadEntryName = 1001;  // not a plain peer file name: refused before pppd runs
inline constexpr int kNotStarted = 1002;    // pppd missing, not executable, or spawn failed
inline constexpr int kCancelled = 1003;     // the stop token asked for it; pppd was ended
inline constexpr int kTimedOut = 1004;      // dialTimeout went by; pppd was ended
inline constexpr int kKilled = 1005;        // pppd died of a signal instead of exiting
inline constexpr int kNoLink = 1006;        // pppd exited 0 but no live pppd holds the pid file
inline constexpr int kPasswordPipe = 1007;  // the password could not be put in the pipe
inline constexpr int kLostChild = 1008;     // pppd's exit status could not be collected
}  // namespace pppcode

// The fd number pppd's password plugin reads in the child. 3 is the first after the standard
// streams; every other descriptor is closed in the child.
inline constexpr int kPppPasswordFd = 3;

// The pppd backend of the dial-up layer. A connection is the live pppd process named by a
// ppp-LINKNAME.pid file; its handle is that pid. Safe to call from several threads.
class PppDialer : public Dialer {
public:
    explicit PppDialer(PppDialerOptions options = {});

    Result<std::vector<std::string>> entries() override;
    Result<std::vector<ActiveConnection>> activeConnections() override;
    ConnStatus status(ConnHandle handle) override;
    int dial(const std::string& entry, const std::string& user, const std::string& password, ConnHandle& handle,
             std::stop_token stop) override;
    Result<void> hangUp(ConnHandle handle) override;
    std::string errorText(int code) override;
    Result<Projection> projection(ConnHandle handle) override;
    Result<LinkStatistics> statistics(ConnHandle handle) override;
    Result<void> clearStatistics(ConnHandle handle) override;

private:
    struct Link {
        pid_t pid = 0;
        std::string linkName;
        std::string interfaceName;
        std::filesystem::path pidFile;
    };

    std::optional<std::filesystem::path> pppdExecutable() const;
    bool isLivePppd(pid_t pid) const;
    // The live pppd of this handle and its pid file; nullopt when there is none.
    std::optional<Link> findLink(ConnHandle handle) const;
    Result<Link> connectedLink(ConnHandle handle) const;
    Result<LinkStatistics> rawStatistics(const Link& link) const;

    PppDialerOptions options_;
    // The link's counters, read every second from files kept open.
    mutable InterfaceStatisticsReader counters_;
    std::mutex baselineMutex_;
    std::map<ConnHandle, LinkStatistics> baselines_;
};

// The pure parts, public for tests.

// A name that can go after `call` and `linkname` as it is: not empty, no '/', not "." or "..",
// not starting with '-' (pppd would take it for an option), no control characters.
bool isValidPeerName(std::string_view name);
// Whether a file of the peers folder is listed: a valid peer name, not a dotfile, not a backup
// ending in '~'.
bool isListedPeerFile(std::string_view fileName);

// argv for one dial, argv[0] the pppd path. The password is not a parameter: it only ever
// travels through the pipe read on passwordFd.
std::vector<std::string> pppdArguments(const std::filesystem::path& pppd, std::string_view entry, std::string_view user,
                                       std::string_view passwordPlugin, int passwordFd);

struct PppPidFile {
    pid_t pid = 0;
    std::string interfaceName;  // empty until pppd has created the interface
};
// A linkname pid file: a positive decimal pid on the first line, an optional interface name on
// the second. A second line that is not a safe interface name is ignored.
std::optional<PppPidFile> parsePppPidFile(std::string_view text);
// "ppp-NAME.pid" and back; nullopt for other files of the folder (ppp0.pid and the like).
std::string pppPidFileName(std::string_view linkName);
std::optional<std::string> linkNameOfPidFile(std::string_view fileName);

// IFF_UP in ROOT/class/net/IF/flags and an operstate that is not down; false when unreadable.
bool interfaceIsUp(const std::filesystem::path& sysfsRoot, const std::string& interfaceName);
// pppd's documented meaning of its exit status, and the texts of the layer's own codes.
std::string pppDialerErrorText(int code);

}  // namespace quibnet
