#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "platform/TcpTable.h"

namespace quibnet {

// The TCP table from the kernel: a sock_diag dump over netlink (NETLINK_SOCK_DIAG,
// inet_diag_req_v2, every state) for IPv4 and IPv6, as `ss` asks for it. Only when the kernel
// refuses the netlink request (no sock_diag, a seccomp or LSM rule) is the text of
// /proc/net/tcp and /proc/net/tcp6 read instead; a missing tcp6 (no IPv6) is an empty part.
class TcpTableLinux final : public TcpTableReader {
public:
    enum class Source { NetlinkThenProc, ProcOnly };

    struct ProcFiles {
        std::filesystem::path tcp = "/proc/net/tcp";
        std::filesystem::path tcp6 = "/proc/net/tcp6";
    };

    TcpTableLinux() : TcpTableLinux(Source::NetlinkThenProc) {}
    explicit TcpTableLinux(Source source) : TcpTableLinux(source, ProcFiles{}) {}
    TcpTableLinux(Source source, ProcFiles files);

    Result<std::vector<TcpRow>> read() const override;

    // The netlink dump alone, and the /proc text alone (both families each).
    Result<std::vector<TcpRow>> readNetlink() const;
    Result<std::vector<TcpRow>> readProc() const;

private:
    Source source_;
    ProcFiles files_;
};

// The rows of a sock_diag dump of one family, fed one datagram at a time as the kernel sends
// them: each SOCK_DIAG_BY_FAMILY message of our sequence number becomes a row (its family
// AF_INET or else taken for IPv6), messages of another sequence number are passed over.
// Done at NLMSG_DONE; Failed at NLMSG_ERROR, with its errno (EPROTO when it carries none).
class TcpDiagScan {
public:
    enum class Step { More, Done, Failed };

    explicit TcpDiagScan(std::uint32_t sequence) : sequence_(sequence) {}

    Step feed(std::span<const std::uint8_t> datagram);
    const std::vector<TcpRow>& rows() const { return rows_; }
    int error() const { return error_; }

private:
    std::uint32_t sequence_;
    std::vector<TcpRow> rows_;
    int error_ = 0;
};

// The rows of the text of /proc/net/tcp (v4) or /proc/net/tcp6 (v6), its heading line skipped;
// lines that do not parse are left out.
std::vector<TcpRow> parseProcNetTcp(std::string_view text, IpAddress::Family family);

}  // namespace quibnet
