/*
 * Turns the kernel's TCP socket table into rows by one of two routes. read() picks the route:
 * readNetlink() sends one dump request per family over a single socket, and dumpFamily() hands
 * each datagram to a TcpDiagScan until that says Done or Failed, while readProc() loads the text
 * files and parseProcNetTcp() splits their lines into fields. IPv4 rows come before IPv6 rows on
 * both routes. The sequence number keeps the two dumps on the shared socket apart, and a dump's
 * rows reach the result only once it has finished.
 */
#include "platform/linux/TcpTableLinux.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/linux/NetlinkError.h"
#include "platform/linux/UniqueFd.h"

namespace quibnet {
namespace {

// Errors of socket() or the request that mean "no netlink for us here", as opposed to a failure
// of the dump itself.
bool netlinkRefused(int code) {
    // read() falls back to the /proc text on these codes and hands other failures to its caller,
    // so a code added here hides that failure behind the fallback.
    return code == EPERM || code == EACCES || code == EPROTONOSUPPORT || code == EAFNOSUPPORT || code == ENOENT ||
           code == EOPNOTSUPP;
}

// One dump of one family into rows; the errno of what failed otherwise.
int dumpFamily(int fd, int family, std::uint32_t sequence, std::vector<TcpRow>& rows) {
    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.sdiag_family = static_cast<std::uint8_t>(family);
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0U;  // every state, listening and time-wait sockets included

    // nl_pid stays 0, which addresses the kernel rather than another process.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        return errno;
    }

    // The kernel fills each read with as many whole messages as fit: a large buffer means few
    // reads for a busy table (about 100 rows per 16 KiB).
    std::vector<std::uint8_t> buffer(256 * 1024);
    TcpDiagScan scan(sequence);
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return EPIPE;
        }
        const TcpDiagScan::Step step =
            scan.feed(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
        // Appending only here means a failed dump leaves rows as it was, so readNetlink() can
        // accept ENOENT for IPv6 and still return the IPv4 rows.
        if (step == TcpDiagScan::Step::Done) {
            rows.insert(rows.end(), scan.rows().begin(), scan.rows().end());
            return 0;
        }
        if (step == TcpDiagScan::Step::Failed) {
            return scan.error();
        }
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Exactly eight digits are taken, so the shifts fill the 32 bits without pushing a digit out at
// the top.
bool parseHex32(std::string_view text, std::uint32_t& value) {
    if (text.size() != 8) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        const int v = hexValue(c);
        if (v < 0) {
            return false;
        }
        value = (value << 4) | static_cast<std::uint32_t>(v);
    }
    return true;
}

// "0100007F:0016": the address as the kernel's 32-bit words printed in host order, then the port.
bool parseEndpoint(std::string_view text, IpAddress::Family family, IpAddress& address, std::uint16_t& port) {
    const std::size_t colon = text.find(':');
    const std::size_t words = family == IpAddress::Family::V4 ? 1 : 4;
    // The colon must stand right after the address words, at index 8 for IPv4 or 32 for IPv6, with
    // four port digits behind it. A text without a colon gives npos and fails the same test.
    if (colon != words * 8 || text.size() != colon + 5) {
        return false;
    }
    address = IpAddress{};
    address.family = family;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint32_t word = 0;
        if (!parseHex32(text.substr(i * 8, 8), word)) {
            return false;
        }
        // Storing the word in host order undoes the kernel's printing and restores network byte
        // order: on a little-endian machine 0x0100007F becomes the bytes 7F 00 00 01, which is
        // 127.0.0.1.
        std::memcpy(address.bytes.data() + i * 4, &word, 4);
    }
    int value = 0;
    for (const char c : text.substr(colon + 1)) {
        const int v = hexValue(c);
        if (v < 0) {
            return false;
        }
        value = value * 16 + v;
    }
    // The port is printed as a plain number, so it needs no ntohs: "0016" gives 22. Four digits
    // cannot exceed 65535, so the cast loses nothing.
    port = static_cast<std::uint16_t>(value);
    return true;
}

Result<std::string> readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The C++ standard does not promise that a failed open sets errno, so ENOENT stands in
        // when it is 0.
        return errnoError(errno != 0 ? errno : ENOENT);
    }
    // Files under /proc report a size of 0, so the stream is read to its end instead of being
    // sized first.
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Rows gather in rows_ across calls. Done and Failed return at once, leaving the rest of the
// datagram unread; More means the end of the dump has not been seen and the caller must receive
// again.
TcpDiagScan::Step TcpDiagScan::feed(std::span<const std::uint8_t> datagram) {
    // Every field is copied out and every length checked against what is left of the datagram:
    // nothing in it is taken as aligned, and a last message whose length is not a multiple of 4
    // ends the datagram rather than stepping past its end.
    std::size_t offset = 0;
    while (datagram.size() - offset >= sizeof(nlmsghdr)) {
        nlmsghdr header{};
        std::memcpy(&header, datagram.data() + offset, sizeof header);
        // A length of 0 would leave offset where it is and loop for ever, and one larger than what
        // is left would take the message past the end of the datagram.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > datagram.size() - offset) {
            break;
        }
        const std::span<const std::uint8_t> message = datagram.subspan(offset, header.nlmsg_len);
        if (header.nlmsg_seq == sequence_) {
            if (header.nlmsg_type == NLMSG_DONE) {
                return Step::Done;
            }
            if (header.nlmsg_type == NLMSG_ERROR) {
                nlmsgerr error{};
                // A message too short for an nlmsgerr leaves error zeroed, so the conversion below
                // is given 0 as its code.
                if (message.size() >= NLMSG_LENGTH(sizeof error)) {
                    std::memcpy(&error, message.data() + NLMSG_HDRLEN, sizeof error);
                }
                error_ = errnoOfNetlinkError(error.error);
                return Step::Failed;
            }
            if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && message.size() >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                inet_diag_msg diag{};
                std::memcpy(&diag, message.data() + NLMSG_HDRLEN, sizeof diag);
                TcpRow row;
                const bool v4 = diag.idiag_family == AF_INET;
                row.localAddress.family = v4 ? IpAddress::Family::V4 : IpAddress::Family::V6;
                row.remoteAddress.family = row.localAddress.family;
                // Addresses arrive in network byte order and are copied as they stand, an IPv4 one
                // taking only the first 4 bytes. The ports are in network order too, hence ntohs.
                std::memcpy(row.localAddress.bytes.data(), diag.id.idiag_src, v4 ? 4 : 16);
                std::memcpy(row.remoteAddress.bytes.data(), diag.id.idiag_dst, v4 ? 4 : 16);
                row.localPort = ntohs(diag.id.idiag_sport);
                row.remotePort = ntohs(diag.id.idiag_dport);
                row.kernelState = diag.idiag_state;
                rows_.push_back(row);
            }
        }
        // Without this test the unsigned subtraction in the loop condition could wrap: a last
        // message of 18 bytes aligns to 20, and 18 - 20 would look like a huge remainder.
        if (NLMSG_ALIGN(header.nlmsg_len) >= datagram.size() - offset) {
            break;
        }
        offset += NLMSG_ALIGN(header.nlmsg_len);
    }
    return Step::More;
}

std::vector<TcpRow> parseProcNetTcp(std::string_view text, IpAddress::Family family) {
    std::vector<TcpRow> rows;
    bool heading = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (heading) {
            heading = false;
            continue;
        }
        // "  sl  local_address rem_address   st ...": the first four fields are all we need.
        std::array<std::string_view, 4> fields;
        std::size_t count = 0;
        while (count < fields.size()) {
            const std::size_t start = line.find_first_not_of(' ');
            if (start == std::string_view::npos) {
                break;
            }
            line.remove_prefix(start);
            const std::size_t stop = line.find(' ');
            fields[count++] = line.substr(0, stop);
            // The remainder starts at a space again, so the next round's search skips padding of
            // whatever width.
            line = stop == std::string_view::npos ? std::string_view() : line.substr(stop);
        }
        TcpRow row;
        if (count < fields.size() || fields[0].empty() || fields[0].back() != ':' ||
            !parseEndpoint(fields[1], family, row.localAddress, row.localPort) ||
            !parseEndpoint(fields[2], family, row.remoteAddress, row.remotePort) || fields[3].size() != 2 ||
            hexValue(fields[3][0]) < 0 || hexValue(fields[3][1]) < 0) {
            continue;
        }
        // "0A" gives 0 * 16 + 10 = 10, the kernel's number for a listening socket, as idiag_state
        // has it on the netlink route.
        row.kernelState = hexValue(fields[3][0]) * 16 + hexValue(fields[3][1]);
        rows.push_back(row);
    }
    return rows;
}

TcpTableLinux::TcpTableLinux(Source source, ProcFiles files) : source_(source), files_(std::move(files)) {}

Result<std::vector<TcpRow>> TcpTableLinux::read() const {
    if (source_ == Source::NetlinkThenProc) {
        Result<std::vector<TcpRow>> rows = readNetlink();
        if (rows || !netlinkRefused(rows.error().code)) {
            return rows;
        }
    }
    return readProc();
}

Result<std::vector<TcpRow>> TcpTableLinux::readNetlink() const {
    const UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd) {
        return errnoError(errno);
    }
    std::vector<TcpRow> rows;
    // ENOENT is an error for IPv4, which sends read() to /proc, but is accepted for IPv6 below.
    if (const int error = dumpFamily(fd.get(), AF_INET, 1, rows); error != 0) {
        return errnoError(error);
    }
    // A kernel without IPv6 has no such family to dump: its part is empty.
    if (const int error = dumpFamily(fd.get(), AF_INET6, 2, rows); error != 0 && error != ENOENT) {
        return errnoError(error);
    }
    return rows;
}

Result<std::vector<TcpRow>> TcpTableLinux::readProc() const {
    Result<std::string> v4 = readWhole(files_.tcp);
    if (!v4) {
        return Error{files_.tcp.string() + ": " + v4.error().text, v4.error().code};
    }
    std::vector<TcpRow> rows = parseProcNetTcp(*v4, IpAddress::Family::V4);
    // Failure to read the IPv6 file is dropped whatever its cause, while the IPv4 file above is
    // required.
    if (Result<std::string> v6 = readWhole(files_.tcp6)) {
        std::vector<TcpRow> more = parseProcNetTcp(*v6, IpAddress::Family::V6);
        rows.insert(rows.end(), more.begin(), more.end());
    }
    return rows;
}

}  // namespace quibnet
