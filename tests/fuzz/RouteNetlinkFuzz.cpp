// Fuzz target for the kernel's RTM_GETROUTE dump: the default route chosen from its datagrams
// (NetlinkFraming.h). Each datagram is also scanned on its own: the route chosen from the whole
// dump must be the best of the routes chosen from its datagrams, the earlier one of equal rank.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "FuzzSupport.h"
#include "NetlinkFraming.h"
#include "platform/linux/RouteTableLinux.h"

namespace {

using namespace quibnet;
using fuzz::check;

constexpr std::uint32_t kSequence = 1;

bool ranksBefore(const DefaultRouteCandidate& a, const DefaultRouteCandidate& b) {
    if (a.linkDown != b.linkDown) {
        return !a.linkDown;
    }
    return a.metric < b.metric;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::vector<std::uint8_t>> datagrams = fuzz::datagramsOf(fuzz::Input(data, size));
    DefaultRouteScan whole(kSequence);
    std::optional<DefaultRouteCandidate> bestOfParts;
    for (const std::vector<std::uint8_t>& datagram : datagrams) {
        const std::span<const std::uint8_t> bytes(datagram.data(), datagram.size());
        const DefaultRouteScan::Step step = whole.feed(bytes);
        DefaultRouteScan part(kSequence);
        check(part.feed(bytes) == step, "a datagram read otherwise alone");
        if (part.best() && (!bestOfParts || ranksBefore(*part.best(), *bestOfParts))) {
            bestOfParts = part.best();
        }
        if (step == DefaultRouteScan::Step::Failed) {
            check(whole.error() > 0, "a failed dump without an errno");
        }
        if (step != DefaultRouteScan::Step::More) {
            break;
        }
    }
    check(whole.best() == bestOfParts, "the dump's default route is not the best of its datagrams'");
    if (whole.best()) {
        check(whole.best()->ifIndex != 0, "a default route without an interface");
    }
    return 0;
}
