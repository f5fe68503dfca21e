#pragma once

// Rows of the TCP table written back as the kernel writes /proc/net/tcp and tcp6 (the first four
// fields of each line, the rest as the kernel fills it), so a target can read them again.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/TcpTable.h"

namespace quibnet::fuzz {

inline std::string procNetTcpText(const std::vector<TcpRow>& rows, IpAddress::Family family) {
    std::string text =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    const std::size_t words = family == IpAddress::Family::V4 ? 1 : 4;
    const auto endpoint = [&](const IpAddress& address, std::uint16_t port) {
        std::string out;
        char piece[16];
        for (std::size_t i = 0; i < words; ++i) {
            std::uint32_t word = 0;
            std::memcpy(&word, address.bytes.data() + 4 * i, 4);
            std::snprintf(piece, sizeof piece, "%08X", word);
            out += piece;
        }
        std::snprintf(piece, sizeof piece, ":%04X", port);
        return out + piece;
    };
    int slot = 0;
    for (const TcpRow& row : rows) {
        if (row.localAddress.family != family) {
            continue;
        }
        char head[16];
        std::snprintf(head, sizeof head, "%4d: ", slot++);
        char state[8];
        std::snprintf(state, sizeof state, " %02X", static_cast<unsigned>(row.kernelState) & 0xFF);
        text += head + endpoint(row.localAddress, row.localPort) + " " + endpoint(row.remoteAddress, row.remotePort) +
                state +
                " 00000000:00000000 00:00000000 00000000  1000        0 12345 1 0000000000000000 20 4 30 10 -1\n";
    }
    return text;
}

}  // namespace quibnet::fuzz
