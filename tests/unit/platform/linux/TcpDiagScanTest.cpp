// The TCP table's netlink dump read from datagrams built here byte for byte as the kernel lays
// them out (the dump against the real kernel is in tests/integration/nettools).
#include <gtest/gtest.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/linux/TcpTableLinux.h"

namespace quibnet {
namespace {

// The number the scans are told to expect; messages carrying another one yield no row.
constexpr std::uint32_t kSequence = 1;

// Builds one datagram message by message. Each call appends to bytes and returns the object, so
// calls chain in the order the scan will meet them.
class Datagram {
public:
    // Addresses are given in network byte order, 4 bytes for IPv4 and 16 for IPv6, which is also
    // the most the fields hold. A shorter one fills the front and the rest stays zero.
    Datagram& socket(int family, int state, const std::vector<std::uint8_t>& src, std::uint16_t sport,
                     const std::vector<std::uint8_t>& dst, std::uint16_t dport, std::uint32_t sequence = kSequence) {
        inet_diag_msg m{};
        m.idiag_family = static_cast<std::uint8_t>(family);
        m.idiag_state = static_cast<std::uint8_t>(state);
        m.id.idiag_sport = htons(sport);
        m.id.idiag_dport = htons(dport);
        std::memcpy(m.id.idiag_src, src.data(), src.size());
        std::memcpy(m.id.idiag_dst, dst.data(), dst.size());
        return message(SOCK_DIAG_BY_FAMILY, sequence, &m, sizeof m);
    }
    Datagram& done() {
        const std::int32_t zero = 0;
        return message(NLMSG_DONE, kSequence, &zero, sizeof zero);
    }
    // The value goes in unchanged. The kernel reports an errno negated, so a caller passes -EPERM
    // for a real failure.
    Datagram& errorField(int value) {
        nlmsgerr e{};
        e.error = value;
        return message(NLMSG_ERROR, kSequence, &e, sizeof e);
    }
    std::vector<std::uint8_t> bytes;

private:
    // nlmsg_len counts the 16-byte header and the body without padding, while the buffer grows by
    // that length rounded up to 4, so the next message starts aligned. A done message is 16 + 4 =
    // 20 bytes.
    Datagram& message(unsigned short type, std::uint32_t sequence, const void* body, std::size_t size) {
        nlmsghdr h{};
        h.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(size));
        h.nlmsg_type = type;
        h.nlmsg_flags = NLM_F_MULTI;
        h.nlmsg_seq = sequence;
        // Taken before the resize, as this is where the new header goes.
        const std::size_t at = bytes.size();
        bytes.resize(at + NLMSG_ALIGN(h.nlmsg_len), 0);
        std::memcpy(bytes.data() + at, &h, sizeof h);
        std::memcpy(bytes.data() + at + NLMSG_HDRLEN, body, size);
        return *this;
    }
};

const std::vector<std::uint8_t> kLoop4 = {127, 0, 0, 1};
const std::vector<std::uint8_t> kLoop6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

TEST(TcpDiagScan, RowsOfOurSequenceUntilDone) {
    Datagram first;
    // State 10 is a listening socket and 1 an established one. The second message carries sequence
    // 9.
    first.socket(AF_INET, 10, kLoop4, 22, {0, 0, 0, 0}, 0).socket(AF_INET, 1, kLoop4, 22, kLoop4, 51000, 9);
    Datagram second;
    second.socket(AF_INET6, 1, kLoop6, 443, kLoop6, 40000).done();
    TcpDiagScan scan(kSequence);
    // Without a done message the dump is unfinished, so the scan asks for more and keeps its rows
    // for the next feed.
    EXPECT_EQ(scan.feed(first.bytes), TcpDiagScan::Step::More);
    EXPECT_EQ(scan.feed(second.bytes), TcpDiagScan::Step::Done);
    ASSERT_EQ(scan.rows().size(), 2u) << "the message of another sequence is passed over";
    const TcpRow& listening = scan.rows()[0];
    EXPECT_EQ(listening.localAddress, IpAddress::v4(127, 0, 0, 1));
    EXPECT_EQ(listening.localPort, 22);
    EXPECT_EQ(listening.kernelState, 10);
    const TcpRow& v6 = scan.rows()[1];
    EXPECT_FALSE(v6.localAddress.isV4());
    EXPECT_EQ(v6.localAddress.text(), "::1");
    EXPECT_EQ(v6.remotePort, 40000);
}

TEST(TcpDiagScan, AnErrorFailsWithItsErrnoOrEproto) {
    // Only a negative field that can be negated is an errno. Zero and 5 are not negative, and
    // INT_MIN has no positive counterpart in an int, so all three become EPROTO.
    const std::pair<int, int> cases[] = {{-EPERM, EPERM}, {0, EPROTO}, {5, EPROTO}, {INT_MIN, EPROTO}};
    for (const auto& [field, expected] : cases) {
        SCOPED_TRACE(field);
        Datagram d;
        d.errorField(field);
        TcpDiagScan scan(kSequence);
        EXPECT_EQ(scan.feed(d.bytes), TcpDiagScan::Step::Failed);
        EXPECT_EQ(scan.error(), expected);
    }
}

// A length that runs past the datagram, or a last message whose length is not a multiple of 4,
// ends the datagram: nothing beyond it is read (the sanitizer build would see it).
TEST(TcpDiagScan, ALengthThatDoesNotFitEndsTheDatagram) {
    Datagram whole;
    whole.socket(AF_INET, 1, kLoop4, 22, kLoop4, 51000);
    // Only 21 bytes follow the whole message. A length of 21 fits, but rounded up to 24 it passes
    // the end; 4000 passes it outright.
    for (const std::uint32_t length : {std::uint32_t{21}, std::uint32_t{4000}}) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> bytes = whole.bytes;
        nlmsghdr h{};
        h.nlmsg_len = length;
        h.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        h.nlmsg_seq = kSequence;
        const std::size_t at = bytes.size();
        bytes.resize(at + 21, 0);
        std::memcpy(bytes.data() + at, &h, sizeof h);
        TcpDiagScan scan(kSequence);
        // resize may leave spare capacity behind the data. A fresh copy normally has none, so a
        // read past the end leaves the allocation and the sanitizer notices.
        EXPECT_EQ(scan.feed(std::vector<std::uint8_t>(bytes)), TcpDiagScan::Step::More);
        // The row read before the bad length is kept, and the scan does not fail.
        EXPECT_EQ(scan.rows().size(), 1u);
    }
}

}  // namespace
}  // namespace quibnet
