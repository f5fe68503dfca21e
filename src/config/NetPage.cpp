/*
 * Converts between list positions and stored speeds, counting steps from one.
 */
#include "config/NetPage.h"

#include "base/FormatText.h"
#include "config/ConfigTexts.h"

namespace quibnet::config {

int bandwidthIndex(int bytesPerSecond) {
    // Integer division rounds down to a whole step: 40000 / 16384 is 2, giving index 1.
    const int index = bytesPerSecond / kBandwidthStepBytes - 1;
    return index >= 0 && index < kBandwidthEntries ? index : -1;
}

int bandwidthBytes(int index) {
    return (index + 1) * kBandwidthStepBytes;
}

std::string bandwidthText(int index) {
    return formatText(kBandwidthFormat, static_cast<unsigned>(index + 1) * kBandwidthStepKbits);
}

}  // namespace quibnet::config
