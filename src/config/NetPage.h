#pragma once

#include <string>

// The Net page's bandwidth lists: 32 entries "%u kbits/s" for 128, 256, ... 4096, standing for
// 16384, 32768, ... 524288 bytes per second (so 16384 bytes per second is 128 kbit/s).
namespace quibnet::config {

inline constexpr int kBandwidthEntries = 32;
inline constexpr int kBandwidthStepBytes = 16384;     // bytes per second of one step
inline constexpr unsigned kBandwidthStepKbits = 128;  // the same in kbit/s, as the list shows it

// The entry a stored value (bytes per second) selects: value / 16384 - 1 in integer division;
// -1 (no entry) for a value outside the list, which saving then leaves as it was.
int bandwidthIndex(int bytesPerSecond);
// What saving an entry writes: (index + 1) x 16384.
int bandwidthBytes(int index);
std::string bandwidthText(int index);

}  // namespace quibnet::config
