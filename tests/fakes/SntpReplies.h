#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sntp/NtpPacket.h"
#include "sntp/NtpTime.h"

namespace quibnet::test {

// A server's reply to a request, as the tests shape it: flags (leap, version, mode), stratum,
// reference id, the originate timestamp echoing the request's transmit, T2 and T3.
struct ReplyShape {
    std::uint8_t flags = 0x24;  // leap 0, version 4, mode 4
    std::uint8_t stratum = 2;
    char referenceId[4] = {'G', 'P', 'S', '\0'};
    bool echoOriginate = true;
    std::size_t length = kNtpPacketBytes;
};

inline std::vector<std::uint8_t> serverReply(std::span<const std::uint8_t> request, CNtpTime t2, CNtpTime t3,
                                             const ReplyShape& shape = {}) {
    std::vector<std::uint8_t> out(kNtpPacketBytes, 0);
    out[0] = shape.flags;
    out[1] = shape.stratum;
    for (std::size_t i = 0; i < 4; ++i) {
        out[12 + i] = static_cast<std::uint8_t>(shape.referenceId[i]);
    }
    if (shape.echoOriginate && request.size() >= kNtpPacketBytes) {
        for (std::size_t i = 0; i < 8; ++i) {
            out[24 + i] = request[40 + i];
        }
    }
    t2.toNetwork(std::span(out).subspan<32, 8>());
    t3.toNetwork(std::span(out).subspan<40, 8>());
    out.resize(shape.length, 0);
    return out;
}

}  // namespace quibnet::test
