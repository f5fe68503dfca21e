// Fuzz target for the text of /proc/net/route, read when no netlink socket can be had: the name
// of the default route's interface.
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/linux/RouteTableLinux.h"

namespace {

using namespace quibnet;
using fuzz::check;

// Whether name is the first field of a line after the heading whose destination and mask are
// 0.0.0.0.
bool firstFieldOfADefaultLine(std::string_view text, const std::string& name) {
    std::istringstream lines{std::string(text)};
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string first, destination, gateway, flags, refs, use, metric, mask;
        if (fields >> first >> destination >> gateway >> flags >> refs >> use >> metric >> mask && first == name &&
            destination == "00000000" && mask == "00000000") {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> name = defaultRouteOfProcNetRoute(text);
    if (name) {
        check(!name->empty() && name->find_first_of(std::string_view(" \t\n\v\f\r\0", 7)) == std::string::npos,
              "an interface name with blanks", *name);
        check(firstFieldOfADefaultLine(text, *name), "a name that is no default route's", *name);
    }
    return 0;
}
