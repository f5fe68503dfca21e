#pragma once

#include <filesystem>
#include <string_view>

#include "platform/Dialer.h"
#include "platform/Result.h"

namespace quibnet {

// A kernel interface name that is safe in a sysfs path: 1..15 characters, no '/', no ':', no
// blank or control character, not "." or "..".
bool isValidInterfaceName(std::string_view name);

// The counters of CLASSNET/IF/statistics (classNet has the layout of /sys/class/net) mapped as
// LinkStatistics documents. rx_bytes and tx_bytes must be readable; an error counter that is
// missing or unreadable reads 0. bitsPerSecond comes from CLASSNET/IF/speed (Mb/s): 0 when the
// interface has none (a ppp interface; an Ethernet link without carrier fails with EINVAL).
// connectDurationMs is left 0: the dial-up layers know it, not the kernel.
Result<LinkStatistics> readInterfaceStatistics(const std::filesystem::path& classNet, std::string_view interface);

// now minus the baseline, field by field, for the counters (not the speed nor the duration).
// A counter below its baseline means the interface was made anew (a redial under the same
// connection): the kernel counts from 0 again, so the counter's own value is the right one.
LinkStatistics minusBaseline(const LinkStatistics& now, const LinkStatistics& baseline);

}  // namespace quibnet
