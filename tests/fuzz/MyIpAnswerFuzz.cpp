// Fuzz target for the my-ip page's answer in router/LAN mode: the address taken from it, which
// every notification publishes, and the event line that shows an answer that is not one.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "base/FormatText.h"
#include "link/LinkSupervisor.h"
#include "platform/IpAddress.h"

namespace {

using namespace quibnet;
using fuzz::check;

std::string_view trimmedFirstLine(std::string_view answer) {
    std::string_view line = answer.substr(0, answer.find('\n'));
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!line.empty() && blank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && blank(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> address = publicAddressOf(answer);
    if (address) {
        // What is published must be the address itself: four decimal numbers in their usual
        // form, nothing around or after it, and the whole first line of the answer.
        check(address->size() >= 7 && address->size() <= 15, "an address of impossible length", *address);
        check(address->find_first_not_of("0123456789.") == std::string::npos, "an address with other characters",
              *address);
        in_addr parsed{};
        check(::inet_pton(AF_INET, address->c_str(), &parsed) == 1, "not an IPv4 address", *address);
        const std::optional<IpAddress> ip = IpAddress::parse(*address);
        check(ip && ip->isV4() && ip->text() == *address, "an address not in its usual form", *address);
        check(*address == trimmedFirstLine(answer), "the address is not the answer's first line", *address);
    } else {
        // The answer shown instead, cut for the event list.
        const std::string shown = cutToChars(answer, kMyIpAnswerLogChars);
        check(fuzz::utf8Chars(shown) <= kMyIpAnswerLogChars, "a shown answer longer than its cap", shown);
        check(answer.starts_with(shown) && fuzz::cutsCleanly(answer, shown.size()), "a shown answer cut badly", shown);
    }
    return 0;
}
