#pragma once

// The input of the netlink targets: the datagrams of one dump as the kernel hands them to recv,
// each a 16-bit little-endian length and that many bytes (the last one takes what is left), each
// in a buffer of its own so that a read past its end is a read past the allocation.

#include <cstdint>
#include <vector>

#include "FuzzSupport.h"

namespace quibnet::fuzz {

inline std::vector<std::vector<std::uint8_t>> datagramsOf(Input input) {
    std::vector<std::vector<std::uint8_t>> datagrams;
    while (!input.empty()) {
        const auto length = static_cast<std::size_t>(input.number(2));
        const std::string_view bytes = input.take(length);
        datagrams.emplace_back(bytes.begin(), bytes.end());
    }
    return datagrams;
}

}  // namespace quibnet::fuzz
