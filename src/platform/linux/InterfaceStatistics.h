#pragma once

#include <array>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Dialer.h"
#include "platform/Result.h"
#include "platform/linux/UniqueFd.h"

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

// What readInterfaceStatistics reads, from files kept open between reads: a dial-up link's
// counters are read every second, and opening its twelve files anew each time was 36 calls
// where 12 preads do. The files are opened again when another interface is asked for, and when
// a byte count cannot be read: the kernel makes the open files of a removed interface answer
// ENODEV, so a link dialled again (ppp0 removed and made anew) is found at its first read.
// Safe to call from several threads.
class InterfaceStatisticsReader {
public:
    explicit InterfaceStatisticsReader(std::filesystem::path classNet);

    Result<LinkStatistics> read(std::string_view interface);

    // How many times files were opened (for tests: a kept-open read opens nothing).
    unsigned openCount() const;

private:
    static constexpr std::size_t kFiles = 12;  // rx_bytes, tx_bytes, nine other counters, speed
    void open(std::string_view interface);
    Result<LinkStatistics> readOpen(std::string_view interface) const;

    const std::filesystem::path classNet_;
    mutable std::mutex mutex_;
    std::string name_;  // the interface whose files are open, empty when none are
    std::array<UniqueFd, kFiles> files_;
    unsigned openCount_ = 0;
};

// now minus the baseline, field by field, for the counters (not the speed nor the duration).
// A counter below its baseline means the interface was made anew (a redial under the same
// connection): the kernel counts from 0 again, so the counter's own value is the right one.
LinkStatistics minusBaseline(const LinkStatistics& now, const LinkStatistics& baseline);

}  // namespace quibnet
