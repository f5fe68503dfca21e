#pragma once

#include <cstdint>
#include <memory>

#include "platform/Result.h"

namespace quibnet {

// The cumulative byte counters of one network interface, as the kernel keeps them (64-bit:
// they do not wrap in the life of a machine, but they start again from 0 whenever the
// interface is created again, as every dial of a PPP link does).
struct ByteCounters {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

// The byte counters of a network interface chosen by its kernel index (NETWORK/NICINDEX).
// Read once a second by the router/LAN sampler, so implementations keep open what they can and
// allocate nothing on a successful read.
class InterfaceCounters {
public:
    virtual ~InterfaceCounters() = default;

    // The counters of interface ifIndex now. Fails when no interface has that index (0 never
    // names one) or its counters cannot be read; the next call tries again.
    virtual Result<ByteCounters> read(unsigned ifIndex) = 0;
};

// The system's own counters (/sys/class/net/IF/statistics).
std::unique_ptr<InterfaceCounters> makeInterfaceCounters();

}  // namespace quibnet
