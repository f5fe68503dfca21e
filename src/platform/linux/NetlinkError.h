#pragma once

#include <cerrno>
#include <climits>

namespace quibnet {

// The errno of a netlink NLMSG_ERROR message, which the kernel sends negated. Anything else (0,
// a positive number, INT_MIN, which has no positive counterpart) names no error: EPROTO.
inline int errnoOfNetlinkError(int error) {
    return error < 0 && error != INT_MIN ? -error : EPROTO;
}

}  // namespace quibnet
