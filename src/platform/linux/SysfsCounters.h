#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/InterfaceCounters.h"

namespace quibnet {

struct SysfsCountersOptions {
    // Where the interfaces' folders are: NAME/statistics/rx_bytes and tx_bytes below it.
    std::filesystem::path classNetRoot = "/sys/class/net";
    // The name the kernel gives an interface index now, nullopt when no interface has it;
    // empty: if_indextoname.
    std::function<std::optional<std::string>(unsigned ifIndex)> nameOfIndex{};
    // Reads between two checks that the index still names the interface whose files are open.
    unsigned checkEveryReads = 60;
};

// The kernel's counters of one interface, read from its two sysfs files, which stay open
// between reads: a read is one pread of each (sysfs builds the value again at every read from
// offset 0), with no allocation.
//
// The files are opened again when:
// - the index asked for changes (a settings reload chose another interface);
// - a read fails: the kernel makes the open files of a removed interface answer ENODEV, so a
//   PPP link that is dialled again (ppp0 removed and created anew, under another index) is
//   found at its first read;
// - every checkEveryReads reads, the index no longer names the interface that was opened: an
//   interface moved to another network namespace keeps its files readable (the kernel moves
//   them instead of removing them) while our namespace no longer has it. The check costs the
//   three calls of if_indextoname (socket, ioctl, close), once a minute at one read a second.
class SysfsCounters final : public InterfaceCounters {
public:
    explicit SysfsCounters(SysfsCountersOptions options = {});
    ~SysfsCounters() override;
    SysfsCounters(const SysfsCounters&) = delete;
    SysfsCounters& operator=(const SysfsCounters&) = delete;

    Result<ByteCounters> read(unsigned ifIndex) override;

    // The interface whose files are open, empty when none are.
    const std::string& openName() const { return name_; }
    // How many times the files were opened (for tests: a kept-open read opens nothing).
    unsigned openCount() const { return openCount_; }

private:
    class File {
    public:
        File() = default;
        explicit File(int fd) : fd_(fd) {}
        ~File() { reset(); }
        File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
        File& operator=(File&& other) noexcept;
        File(const File&) = delete;
        File& operator=(const File&) = delete;
        int get() const { return fd_; }
        void reset();

    private:
        int fd_ = -1;
    };

    Result<void> open(unsigned ifIndex);
    void close();
    Result<ByteCounters> readOpen() const;
    std::optional<std::string> nameOf(unsigned ifIndex) const;

    SysfsCountersOptions options_;
    File received_;
    File sent_;
    unsigned index_ = 0;  // the index whose interface is open (0: none)
    std::string name_;
    unsigned readsSinceCheck_ = 0;
    unsigned openCount_ = 0;
};

}  // namespace quibnet
