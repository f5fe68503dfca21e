#include "platform/linux/SysfsCounters.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

fs::path fixtures() {
    return test::sourceDir() / "tests" / "data" / "sysfs-counters";
}

// Index -> name, as the kernel would answer; the test changes it to move interfaces around.
struct Names {
    std::map<unsigned, std::string> byIndex;
    int lookUps = 0;
    std::function<std::optional<std::string>(unsigned)> resolver() {
        return [this](unsigned index) -> std::optional<std::string> {
            ++lookUps;
            const auto it = byIndex.find(index);
            return it == byIndex.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
    }
};

struct ParseCase {
    const char* interface;
    std::optional<ByteCounters> expected;  // nullopt: the read fails
    int errorCode = 0;
};

const ParseCase kParseCases[] = {
    {"eth0", ByteCounters{123456789012ULL, 98765432ULL}},
    {"ppp0", ByteCounters{0, 0}},                                    // a link just dialled
    {"wan0", ByteCounters{18446744073709551615ULL, 4294967296ULL}},  // 64 bits, past 2^32
    {"noeol0", ByteCounters{4242, 17}},                              // no line feed after the digits
    {"garbage0", std::nullopt, EINVAL},
    {"empty0", std::nullopt, EINVAL},
    {"negative0", std::nullopt, EINVAL},
    {"toolong0", std::nullopt, EINVAL},  // 2^64: does not fit
    {"trailing0", std::nullopt, EINVAL},
    {"half0", std::nullopt, ENOENT},  // tx_bytes missing
    {"absent0", std::nullopt, ENOENT},
};

class SysfsParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SysfsParse, ReadsTheKernelFormat) {
    const ParseCase& c = GetParam();
    Names names;
    names.byIndex[7] = c.interface;
    SysfsCounters counters({.classNetRoot = fixtures(), .nameOfIndex = names.resolver()});
    for (int round = 0; round < 2; ++round) {  // a failure leaves nothing open; the next read tries again
        const Result<ByteCounters> read = counters.read(7);
        if (c.expected) {
            ASSERT_TRUE(read.ok()) << read.error().text;
            EXPECT_EQ(read->received, c.expected->received);
            EXPECT_EQ(read->sent, c.expected->sent);
            EXPECT_EQ(counters.openName(), c.interface);
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().code, c.errorCode);
            EXPECT_FALSE(read.error().text.empty());
            EXPECT_EQ(counters.openName(), "");
        }
    }
    if (c.expected) {
        EXPECT_EQ(counters.openCount(), 1u);  // the second read used the open files
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SysfsParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.interface); });

// A copy of the fixtures the test may change.
class SysfsCountersTest : public ::testing::Test {
protected:
    void SetUp() override { fs::copy(fixtures(), dir.path() / "net", fs::copy_options::recursive); }
    fs::path statistics(const std::string& interface) const { return dir.path() / "net" / interface / "statistics"; }
    void setCounters(const std::string& interface, const std::string& rx, const std::string& tx) const {
        // Rewritten in place, as sysfs files keep their inode: the open files see the new values.
        test::writeFile(statistics(interface) / "rx_bytes", rx);
        test::writeFile(statistics(interface) / "tx_bytes", tx);
    }
    SysfsCounters make(unsigned checkEveryReads = 60) {
        return SysfsCounters(
            {.classNetRoot = dir.path() / "net", .nameOfIndex = names.resolver(), .checkEveryReads = checkEveryReads});
    }

    TempDir dir;
    Names names;
};

TEST_F(SysfsCountersTest, KeepsTheFilesOpenBetweenReads) {
    names.byIndex[3] = "eth0";
    SysfsCounters counters = make();
    ASSERT_TRUE(counters.read(3).ok());
    for (std::uint64_t i = 1; i <= 50; ++i) {
        setCounters("eth0", std::to_string(1000 * i) + "\n", std::to_string(10 * i) + "\n");
        const Result<ByteCounters> read = counters.read(3);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read->received, 1000 * i);
        EXPECT_EQ(read->sent, 10 * i);
    }
    EXPECT_EQ(counters.openCount(), 1u);
    EXPECT_EQ(names.lookUps, 1);  // no look-up before the periodic check is due
}

TEST_F(SysfsCountersTest, AnotherIndexOpensThatInterface) {
    names.byIndex[3] = "eth0";
    names.byIndex[5] = "wan0";
    SysfsCounters counters = make();
    ASSERT_EQ(counters.read(3)->received, 123456789012ULL);
    ASSERT_EQ(counters.read(5)->received, 18446744073709551615ULL);
    EXPECT_EQ(counters.openName(), "wan0");
    ASSERT_EQ(counters.read(3)->sent, 98765432ULL);
    EXPECT_EQ(counters.openCount(), 3u);
}

TEST_F(SysfsCountersTest, IndexZeroAndUnknownIndexNameNoInterface) {
    names.byIndex[3] = "eth0";
    SysfsCounters counters = make();
    ASSERT_TRUE(counters.read(3).ok());
    const Result<ByteCounters> zero = counters.read(0);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().code, ENODEV);
    EXPECT_EQ(counters.openName(), "");
    const Result<ByteCounters> unknown = counters.read(9);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code, ENODEV);
}

TEST_F(SysfsCountersTest, NamesThatAreNoInterfaceAreRefused) {
    SysfsCounters counters = make();
    for (const char* name : {"..", ".", "eth0/../eth0", "", "averyveryverylongname"}) {
        names.byIndex[4] = name;
        const Result<ByteCounters> read = counters.read(4);
        ASSERT_FALSE(read.ok()) << name;
        EXPECT_EQ(read.error().code, EINVAL) << name;
    }
    EXPECT_EQ(counters.openCount(), 0u);
}

TEST_F(SysfsCountersTest, PeriodicCheckFollowsTheIndex) {
    names.byIndex[3] = "eth0";
    SysfsCounters counters = make(3);
    ASSERT_EQ(counters.read(3)->received, 123456789012ULL);  // opens, look-up 1
    ASSERT_TRUE(counters.read(3).ok());
    ASSERT_TRUE(counters.read(3).ok());
    EXPECT_EQ(names.lookUps, 1);
    ASSERT_TRUE(counters.read(3).ok());  // third read since the open: the check, same name
    EXPECT_EQ(names.lookUps, 2);
    EXPECT_EQ(counters.openCount(), 1u);

    // The index now names another interface (the first one left our namespace, its files
    // still readable): the next check opens the new one.
    names.byIndex[3] = "wan0";
    ASSERT_EQ(counters.read(3)->received, 123456789012ULL);
    ASSERT_EQ(counters.read(3)->received, 123456789012ULL);
    ASSERT_EQ(counters.read(3)->received, 18446744073709551615ULL);
    EXPECT_EQ(counters.openName(), "wan0");

    // The index names nothing any more: an error, nothing open, and a look-up at each read
    // until it is back.
    names.byIndex.erase(3);
    (void)counters.read(3);
    (void)counters.read(3);
    const Result<ByteCounters> gone = counters.read(3);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code, ENODEV);
    EXPECT_EQ(counters.openName(), "");
    ASSERT_FALSE(counters.read(3).ok());
    names.byIndex[3] = "eth0";
    EXPECT_TRUE(counters.read(3).ok());
    EXPECT_EQ(counters.openName(), "eth0");
}

TEST_F(SysfsCountersTest, FilesThatCannotBeReadAreAnError) {
    // A folder where a counter should be: it opens, but does not read.
    fs::create_directories(dir.path() / "net" / "odd0" / "statistics" / "rx_bytes");
    test::writeFile(statistics("odd0") / "tx_bytes", "5\n");
    names.byIndex[6] = "odd0";
    SysfsCounters counters = make();
    const Result<ByteCounters> read = counters.read(6);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, EISDIR);
    EXPECT_EQ(counters.openName(), "");
}

TEST(SysfsCountersSystem, ReadsLoopbackWithKeptOpenFiles) {
    const unsigned lo = ::if_nametoindex("lo");
    ASSERT_NE(lo, 0u);
    SysfsCounters counters;  // the real sysfs and if_indextoname
    const Result<ByteCounters> first = counters.read(lo);
    ASSERT_TRUE(first.ok()) << first.error().text;
    EXPECT_EQ(counters.openName(), "lo");
    std::uint64_t previous = first->received;
    for (int i = 0; i < 130; ++i) {  // past two periodic checks
        const Result<ByteCounters> read = counters.read(lo);
        ASSERT_TRUE(read.ok()) << read.error().text;
        EXPECT_GE(read->received, previous);
        previous = read->received;
    }
    EXPECT_EQ(counters.openCount(), 1u);
}

// ---- The kernel's side: an interface that goes away under its open files ----

// Child exit codes.
constexpr int kChildSkip = 77;

int upTun(const char* name) {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
        ::close(fd);
        return -1;
    }
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq up{};
    std::strncpy(up.ifr_name, name, IFNAMSIZ - 1);
    up.ifr_flags = IFF_UP;
    const bool ok = sock >= 0 && ::ioctl(sock, SIOCSIFFLAGS, &up) == 0;
    if (sock >= 0) {
        ::close(sock);
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One IPv4 datagram written to the tun device: the kernel counts it as received.
constexpr std::array<unsigned char, 28> kPacket = {0x45, 0, 0,  28, 0, 0, 0x40, 0, 64, 17, 0, 0, 10, 0,
                                                   0,    2, 10, 0,  0, 1, 0,    9, 0,  9,  0, 8, 0,  0};

// Runs in a child with its own network and mount namespaces; returns the failed step (0: all
// went well).
int kernelScenario(const fs::path& sysfsMount) {
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("sysfs", sysfsMount.c_str(), "sysfs", 0, nullptr) != 0) {
        return kChildSkip;
    }
    const int tun = upTun("qtest0");
    if (tun < 0) {
        return kChildSkip;
    }
    const unsigned index = ::if_nametoindex("qtest0");
    SysfsCounters counters({.classNetRoot = sysfsMount / "class" / "net"});
    const Result<ByteCounters> before = counters.read(index);
    if (!before.ok()) {
        return 1;
    }
    if (::write(tun, kPacket.data(), kPacket.size()) != static_cast<ssize_t>(kPacket.size())) {
        return 2;
    }
    const Result<ByteCounters> after = counters.read(index);
    if (!after.ok() || after->received != before->received + kPacket.size() || counters.openCount() != 1) {
        return 3;
    }
    ::close(tun);  // the interface goes away; its files stay open here
    const Result<ByteCounters> gone = counters.read(index);
    if (gone.ok() || gone.error().code != ENODEV || !counters.openName().empty()) {
        return 4;
    }
    const int again = upTun("qtest0");  // the same name comes back under a new index
    const unsigned newIndex = ::if_nametoindex("qtest0");
    if (again < 0 || newIndex == index) {
        return 5;
    }
    if (counters.read(index).ok()) {
        return 6;
    }
    const Result<ByteCounters> fresh = counters.read(newIndex);
    if (!fresh.ok() || fresh->received != 0) {
        return 7;
    }
    ::close(again);
    return 0;
}

TEST(SysfsCountersKernel, InterfaceGoneUnderOpenFilesIsFoundAtTheNextRead) {
    TempDir dir;
    const fs::path mountPoint = dir.path() / "sys";
    fs::create_directory(mountPoint);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::_exit(kernelScenario(mountPoint));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kChildSkip) {
        GTEST_SKIP() << "needs a private network namespace and a tun device (root)";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed at step " << WEXITSTATUS(status);
}

}  // namespace
}  // namespace quibnet
