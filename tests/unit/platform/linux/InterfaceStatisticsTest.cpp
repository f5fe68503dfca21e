// The interface counters of /sys/class/net as the dial-up layers' statistics record, in the
// kernel's format: one number and a line end per file.
#include "platform/linux/InterfaceStatistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

// Each case runs with the one-off read and with the reader that keeps the files open.
class InterfaceStatisticsTest : public ::testing::TestWithParam<bool> {
protected:
    void put(const std::string& name, const std::string& value) {
        fs::create_directories(dir_.path() / "ppp0" / "statistics");
        test::writeFile(dir_.path() / "ppp0" / "statistics" / name, value + "\n");
    }
    void putSpeed(const std::string& value) { test::writeFile(dir_.path() / "ppp0" / "speed", value + "\n"); }
    Result<LinkStatistics> read(const std::string& interface = "ppp0") {
        return GetParam() ? reader_.read(interface) : readInterfaceStatistics(dir_.path(), interface);
    }
    test::TempDir dir_;
    InterfaceStatisticsReader reader_{dir_.path()};
};

INSTANTIATE_TEST_SUITE_P(OneOffAndKeptOpen, InterfaceStatisticsTest, ::testing::Bool());

// Each counter a different number, so a swapped mapping shows.
TEST_P(InterfaceStatisticsTest, EachFieldComesFromItsCounter) {
    put("rx_bytes", "5000000000");  // past 2^32
    put("tx_bytes", "2");
    put("rx_packets", "3");
    put("tx_packets", "4");
    put("rx_crc_errors", "5");
    put("rx_frame_errors", "6");
    put("rx_over_errors", "7");
    put("rx_fifo_errors", "8");
    put("rx_length_errors", "9");
    put("tx_aborted_errors", "10");
    put("tx_carrier_errors", "11");
    put("rx_errors", "1000");  // no field of its own
    const auto s = read();
    ASSERT_TRUE(s.ok()) << s.error().text;
    EXPECT_EQ(s->bytesReceived, 5'000'000'000u);
    EXPECT_EQ(s->bytesSent, 2u);
    EXPECT_EQ(s->framesReceived, 3u);
    EXPECT_EQ(s->framesSent, 4u);
    EXPECT_EQ(s->crcErrors, 5u);
    EXPECT_EQ(s->framingErrors, 6u);
    EXPECT_EQ(s->bufferOverrunErrors, 7u);
    EXPECT_EQ(s->hardwareOverrunErrors, 8u);
    EXPECT_EQ(s->alignmentErrors, 9u);
    EXPECT_EQ(s->timeoutErrors, 21u);
    EXPECT_EQ(s->bitsPerSecond, 0u);  // a ppp interface has no speed
    EXPECT_EQ(s->inputCompressionRatio, 0u);
    EXPECT_EQ(s->outputCompressionRatio, 0u);
    EXPECT_EQ(s->connectDurationMs, 0u);
}

TEST_P(InterfaceStatisticsTest, TheByteCountsMustBeReadableTheOthersReadZero) {
    put("rx_bytes", "100");
    EXPECT_FALSE(read().ok()) << "no tx_bytes";
    put("tx_bytes", "many");
    const auto garbage = read();
    ASSERT_FALSE(garbage.ok());
    EXPECT_EQ(garbage.error().code, EINVAL);
    put("tx_bytes", " 50\t");
    put("rx_crc_errors", "12x");
    const auto s = read();
    ASSERT_TRUE(s.ok()) << s.error().text;
    EXPECT_EQ(s->bytesSent, 50u);
    EXPECT_EQ(s->crcErrors, 0u);   // unreadable
    EXPECT_EQ(s->framesSent, 0u);  // missing
}

TEST_P(InterfaceStatisticsTest, TheSpeedInBitsPerSecond) {
    put("rx_bytes", "1");
    put("tx_bytes", "1");
    struct Case {
        const char* speed;
        std::uint32_t bitsPerSecond;
    };
    for (const Case& c : {Case{"100", 100'000'000u}, Case{"4294", 4'294'000'000u}, Case{"-1", 0u}, Case{"0", 0u},
                          Case{"10000", std::numeric_limits<std::uint32_t>::max()}}) {
        putSpeed(c.speed);
        const auto s = read();
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(s->bitsPerSecond, c.bitsPerSecond) << c.speed;
    }
}

TEST_P(InterfaceStatisticsTest, OnlyPlainInterfaceNamesAreRead) {
    put("rx_bytes", "1");
    put("tx_bytes", "1");
    fs::create_directories(dir_.path() / "statistics");
    test::writeFile(dir_.path() / "statistics" / "rx_bytes", "1\n");
    test::writeFile(dir_.path() / "statistics" / "tx_bytes", "1\n");
    const auto none = read("");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code, ENODEV);
    for (const char* bad : {".", "..", "../ppp0", "ppp0/..", "ppp 0", "ppp0:1", "an-interface-name-too-long"}) {
        EXPECT_FALSE(read(bad).ok()) << bad;
        EXPECT_FALSE(isValidInterfaceName(bad)) << bad;
    }
    EXPECT_FALSE(read("eth9").ok()) << "no such interface";
    EXPECT_TRUE(isValidInterfaceName("ppp0"));
    EXPECT_TRUE(isValidInterfaceName("enp0s31f6-long"));
}

// The reader opens the files once per interface and reads the current values from them; a
// read that fails opens them anew, so files made again since (a redialled link) are found.
TEST(InterfaceStatisticsReaderTest, KeepsTheFilesOpenAndOpensThemAgainAfterAFailure) {
    test::TempDir dir;
    auto put = [&](const std::string& interface, const std::string& name, const std::string& value) {
        fs::create_directories(dir.path() / interface / "statistics");
        test::writeFile(dir.path() / interface / "statistics" / name, value + "\n");
    };
    put("ppp0", "rx_bytes", "10");
    put("ppp0", "tx_bytes", "20");
    InterfaceStatisticsReader reader(dir.path());
    for (const std::string value : {"11", "12", "13"}) {
        put("ppp0", "rx_bytes", value);  // rewritten in place, as the kernel's value changes
        const auto s = reader.read("ppp0");
        ASSERT_TRUE(s.ok()) << s.error().text;
        EXPECT_EQ(std::to_string(s->bytesReceived), value);
    }
    EXPECT_EQ(reader.openCount(), 1u);

    put("ppp1", "rx_bytes", "1");
    put("ppp1", "tx_bytes", "2");
    ASSERT_TRUE(reader.read("ppp1").ok());
    EXPECT_EQ(reader.openCount(), 2u);
    ASSERT_TRUE(reader.read("ppp0").ok());
    EXPECT_EQ(reader.openCount(), 3u);

    // A count that cannot be read: opened once more at once, and again at the next read, where
    // a file made anew (another inode, as a new interface's) is the one read.
    put("ppp0", "tx_bytes", "gone");
    EXPECT_FALSE(reader.read("ppp0").ok());
    EXPECT_EQ(reader.openCount(), 4u);
    const fs::path fresh = dir.path() / "ppp0" / "statistics" / "tx_bytes.new";
    test::writeFile(fresh, "30\n");
    fs::rename(fresh, dir.path() / "ppp0" / "statistics" / "tx_bytes");
    const auto again = reader.read("ppp0");
    ASSERT_TRUE(again.ok()) << again.error().text;
    EXPECT_EQ(again->bytesSent, 30u);
    EXPECT_EQ(reader.openCount(), 5u);
}

TEST(InterfaceBaselineTest, CountersFromTheBaselineAndAfterARestart) {
    LinkStatistics base;
    base.bytesReceived = 1000;
    base.bytesSent = 500;
    base.crcErrors = 2;
    base.timeoutErrors = 4;
    LinkStatistics now;
    now.bytesReceived = 1500;
    now.bytesSent = 100;  // below its baseline: the interface was made again, counting from 0
    now.crcErrors = 2;
    now.timeoutErrors = 9;
    now.connectDurationMs = 7000;
    now.bitsPerSecond = 64000;
    const LinkStatistics s = minusBaseline(now, base);
    EXPECT_EQ(s.bytesReceived, 500u);
    EXPECT_EQ(s.bytesSent, 100u);
    EXPECT_EQ(s.crcErrors, 0u);
    EXPECT_EQ(s.timeoutErrors, 5u);
    EXPECT_EQ(s.connectDurationMs, 7000u);  // neither the duration nor the speed is a counter
    EXPECT_EQ(s.bitsPerSecond, 64000u);
}

}  // namespace
}  // namespace quibnet
