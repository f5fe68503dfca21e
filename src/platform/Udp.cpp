/*
 * Joins a numeric address and its port into one string.
 */
#include "platform/Udp.h"

namespace quibnet {

std::string endpointText(const UdpEndpoint& endpoint) {
    // Only IPv6 text contains colons; brackets keep the port's colon distinct.
    const bool v6 = endpoint.address.find(':') != std::string::npos;
    return (v6 ? "[" + endpoint.address + "]" : endpoint.address) + ":" + std::to_string(endpoint.port);
}

}  // namespace quibnet
