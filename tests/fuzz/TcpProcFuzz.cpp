// Fuzz target for the text of /proc/net/tcp and tcp6, read when the kernel refuses the netlink
// dump. The input is one byte choosing the family, then the text.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "TcpTableText.h"
#include "platform/linux/TcpTableLinux.h"

namespace {

using namespace quibnet;
using fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const IpAddress::Family family = (input.byte() & 1) != 0 ? IpAddress::Family::V6 : IpAddress::Family::V4;
    const std::string_view text = input.rest();
    const std::vector<TcpRow> rows = parseProcNetTcp(text, family);

    // At most one row per line after the heading.
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    check(rows.size() < lines, "more rows than lines", text);
    for (const TcpRow& row : rows) {
        check(row.localAddress.family == family && row.remoteAddress.family == family, "a row of the other family");
        check(row.kernelState >= 0 && row.kernelState <= 255, "a state of more than two hex digits");
    }
    // The rows written back in the kernel's own form read the same.
    check(parseProcNetTcp(fuzz::procNetTcpText(rows, family), family) == rows, "the rows do not read back", text);
    return 0;
}
