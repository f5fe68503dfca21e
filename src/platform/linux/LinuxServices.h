#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Dialer.h"
#include "platform/InterfaceCounters.h"
#include "platform/NetInfo.h"
#include "platform/RouteTable.h"
#include "platform/SessionManager.h"
#include "platform/linux/CurlFtp.h"
#include "platform/linux/CurlHttp.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/SystemInfoLinux.h"
#include "platform/linux/TimedatedClockSetter.h"
#include "platform/linux/UdpLinux.h"

namespace quibnet {

// The system services both front ends give the engine, made once at start and kept for the run:
// clock, system facts, program launcher, local addresses, login session, dial-up layer, HTTP, FTP,
// datagram sockets and the clock setter.
// The engine holds references to them, so this object outlives it.
class LinuxServices {
public:
    // dialerBackend: the RAS/BACKEND setting ("auto", "networkmanager", "pppd"). Without a
    // dial-up layer only the router/LAN mode works; dialerProblem() says why there is none.
    explicit LinuxServices(std::string_view dialerBackend);
    LinuxServices(const LinuxServices&) = delete;
    LinuxServices& operator=(const LinuxServices&) = delete;

    const Clock& clock() const { return clock_; }
    SystemInfo& system() { return system_; }
    ProgramLauncher& launcher() { return launcher_; }
    const NetInfo* netInfo() const { return netInfo_.get(); }
    SessionManager* session() { return session_.get(); }
    Dialer* dialer() { return dialer_.get(); }  // null: none could be made
    Http& http() { return http_; }
    Ftp& ftp() { return ftp_; }  // the IP page's uploads
    // ---- Traffic accounting ----
    // The byte counters of the router/LAN path's interface, kept open between reads.
    InterfaceCounters* interfaceCounters() { return interfaceCounters_.get(); }
    // The routing table, for the interface of the default route.
    const RouteTable* routes() const { return routes_.get(); }
    // ---- Clock synchronisation ----
    Udp& udp() { return udp_; }
    ClockSetter& clockSetter() { return clockSetter_; }

    // The platform's words for why no dial-up layer could be made; "" when there is one.
    const std::string& dialerProblem() const { return dialerProblem_; }

private:
    SystemClock clock_;
    SystemInfoLinux system_;
    ProgramLauncherLinux launcher_;
    std::unique_ptr<NetInfo> netInfo_;
    std::unique_ptr<SessionManager> session_;
    std::unique_ptr<Dialer> dialer_;
    std::string dialerProblem_;
    CurlHttp http_;
    CurlFtp ftp_;
    // ---- Traffic accounting ----
    std::unique_ptr<InterfaceCounters> interfaceCounters_ = makeInterfaceCounters();
    std::unique_ptr<RouteTable> routes_ = makeRouteTable();
    // ---- Clock synchronisation ----
    UdpLinux udp_;
    TimedatedClockSetter clockSetter_;
};

}  // namespace quibnet
