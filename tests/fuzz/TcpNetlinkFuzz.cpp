// Fuzz target for the kernel's sock_diag dump of the TCP table: the rows read from its
// datagrams (NetlinkFraming.h), which must also read back the same from the /proc text.
#include <cstdint>
#include <span>
#include <vector>

#include "FuzzSupport.h"
#include "NetlinkFraming.h"
#include "TcpTableText.h"
#include "platform/linux/TcpTableLinux.h"

namespace {

using namespace quibnet;
using fuzz::check;

constexpr std::uint32_t kSequence = 1;
// A row's message: the netlink header and an inet_diag_msg.
constexpr std::size_t kRowMessageBytes = 16 + 72;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::vector<std::uint8_t>> datagrams = fuzz::datagramsOf(fuzz::Input(data, size));
    TcpDiagScan scan(kSequence);
    std::size_t bytes = 0;
    TcpDiagScan::Step step = TcpDiagScan::Step::More;
    for (const std::vector<std::uint8_t>& datagram : datagrams) {
        bytes += datagram.size();
        step = scan.feed(std::span<const std::uint8_t>(datagram.data(), datagram.size()));
        if (step != TcpDiagScan::Step::More) {
            break;
        }
    }
    if (step == TcpDiagScan::Step::Failed) {
        check(scan.error() > 0, "a failed dump without an errno");
    }
    const std::vector<TcpRow>& rows = scan.rows();
    check(rows.size() <= bytes / kRowMessageBytes, "more rows than messages");
    for (const TcpRow& row : rows) {
        check(row.localAddress.family == row.remoteAddress.family, "a row of two families");
        if (row.localAddress.isV4()) {
            for (std::size_t i = 4; i < 16; ++i) {
                check(row.localAddress.bytes[i] == 0 && row.remoteAddress.bytes[i] == 0,
                      "an IPv4 row with bytes beyond its address");
            }
        }
        check(row.kernelState >= 0 && row.kernelState <= 255, "a state the kernel cannot send");
    }
    // Both ways of reading the table agree on every row.
    for (const IpAddress::Family family : {IpAddress::Family::V4, IpAddress::Family::V6}) {
        std::vector<TcpRow> expected;
        for (const TcpRow& row : rows) {
            if (row.localAddress.family == family) {
                expected.push_back(row);
            }
        }
        check(parseProcNetTcp(fuzz::procNetTcpText(rows, family), family) == expected,
              "the /proc text of the rows reads otherwise");
    }
    return 0;
}
