#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "traffic/TrafficFigures.h"
#include "traffic/TrafficSampler.h"

namespace quibnet {

// The texts of the traffic sample, built from the figures and the clock alone, in the language
// given (0 French, 1 English).

// The tray tooltip holds at most 63 characters (the classic 64-character buffer).
inline constexpr std::size_t kTrayTooltipMaxChars = 63;

// The system line (control 1047): "The system's been running for 3 d 4 h 5 m 6 s", then the
// countdown of a pending scheduled action (actionDeadline not 0; a kind without a text gives an
// empty one) and the low-traffic mark when OFFNETWORK is on. sinceBootMs counts suspend too
// (CLOCK_BOOTTIME), so the days go on past 49.7 days. A deadline already passed shows 0 s.
std::string systemLineText(int language, std::int64_t sinceBootMs, std::time_t now, std::time_t actionDeadline,
                           int actionKind, bool offNetwork);

// The connection line (control 1048): "Connection has been up for 0 d 1 h 2 m 3 s", then the
// countdown of a pending disconnection (decoDeadline not 0).
std::string connectionLineText(int language, std::uint64_t connectDurationMs, std::time_t now,
                               std::time_t decoDeadline);

// The tray tooltip of the dial-up path: the connection line without the countdown, then the
// public address in brackets, cut to kTrayTooltipMaxChars characters (never inside a UTF-8
// sequence).
std::string trayTooltipText(int language, std::uint64_t connectDurationMs, std::string_view address);

// The download line (control 1049): "1520 bytes received/s (max = 6230 bytes/s) (812 kilobytes
// received)", and the upload line (control 1050) with the sent figures.
std::string downloadLineText(int language, const TrafficFigures& figures);
std::string uploadLineText(int language, const TrafficFigures& figures);

// The event line of the low-traffic rule, the same in both languages.
std::string lowTrafficLineText(const LowTrafficSums& sums);

}  // namespace quibnet
