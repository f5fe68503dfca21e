/*
 * Turns sampled figures, durations and deadlines into the finished lines shown to the user. The
 * public functions hold no state: they choose the values and the optional parts, and the helpers
 * above them fetch the words in the requested language and fill one fixed format per kind of line.
 * Durations arrive in milliseconds and are cut to whole seconds before formatting. The argument
 * order in each helper must follow its format string, because the formats are positional.
 */
#include "traffic/TrafficTexts.h"

#include <cstdio>
#include <limits>

#include "base/FormatText.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"

namespace quibnet {

namespace {

// "<label> 3 d 4 h 5 m 6 s"
constexpr const char* kDurationFormat = "%s %u %s %u %s %u %s %u %s";
// " (<countdown text> 42 s)"
constexpr const char* kCountdownFormat = " (%s %u %s)";
// "<connection line> (<address>)"
constexpr const char* kTooltipFormat = "%s (%s)";
// "1520 bytes received/s (max = 6230 bytes/s) (812 kilobytes received)"
constexpr const char* kTrafficLineFormat = "%u %s %s/s (max = %u %s/s) (%u %s %s)";
constexpr const char* kLowTrafficFormat = "%u bytes download / %u bytes upload";

constexpr std::uint64_t kSecondsPerDay = 86400;

// The formats print with %u, so a 64-bit value has to be narrowed first. One that is too large
// sticks at the maximum instead of wrapping to a small, believable number.
unsigned asUnsigned(std::uint64_t value) {
    return value > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max()
                                                        : static_cast<unsigned>(value);
}

// Gives a view, not a C string. Callers that feed a %s copy it into a std::string first, since a
// view promises no terminating zero.
std::string_view text(StringId id, int language) {
    return StringTable::builtIn().text(id, language);
}

// Splits the seconds by division and remainder. For 273906: 273906 / 86400 = 3 days, 273906 / 3600
// = 76 and 76 % 24 = 4 hours, 4565 % 60 = 5 minutes, and 6 seconds are left.
std::string durationText(StringId label, int language, std::uint64_t seconds) {
    const std::string labelText(text(label, language));
    const std::string days(text(str::kDaysUnit, language));
    const std::string hours(text(str::kHoursUnit, language));
    const std::string minutes(text(str::kMinutesUnit, language));
    const std::string secs(text(str::kSecondsUnit, language));
    // Days are the one part without a modulo, so they alone can outgrow an unsigned and go through
    // asUnsigned.
    return formatText(kDurationFormat, labelText.c_str(), asUnsigned(seconds / kSecondsPerDay), days.c_str(),
                      static_cast<unsigned>(seconds / 3600 % 24), hours.c_str(),
                      static_cast<unsigned>(seconds / 60 % 60), minutes.c_str(), static_cast<unsigned>(seconds % 60),
                      secs.c_str());
}

std::string countdownText(std::string_view label, int language, std::time_t now, std::time_t deadline) {
    const std::string labelText(label);
    const std::string secs(text(str::kSecondsUnit, language));
    // The comparison comes before the subtraction: a negative difference cast to unsigned would
    // become a huge countdown.
    const std::uint64_t left = deadline > now ? static_cast<std::uint64_t>(deadline - now) : 0;
    return formatText(kCountdownFormat, labelText.c_str(), asUnsigned(left), secs.c_str());
}

std::string trafficLineText(int language, std::uint32_t perSec, std::uint32_t maxPerSec, std::uint32_t hourKB,
                            StringId direction) {
    const std::string bytes(text(str::kBytes, language));
    const std::string kilobytes(text(str::kKilobytes, language));
    const std::string way(text(direction, language));
    // The unit and the direction word each fill two places in the format, so both appear twice in
    // the list.
    return formatText(kTrafficLineFormat, static_cast<unsigned>(perSec), bytes.c_str(), way.c_str(),
                      static_cast<unsigned>(maxPerSec), bytes.c_str(), static_cast<unsigned>(hourKB), kilobytes.c_str(),
                      way.c_str());
}

}  // namespace

std::string systemLineText(int language, std::int64_t sinceBootMs, std::time_t now, std::time_t actionDeadline,
                           int actionKind, bool offNetwork) {
    // A negative uptime becomes 0 before the cast. The division drops the fraction: 1999 ms shows
    // as 1 s.
    const std::uint64_t seconds = sinceBootMs > 0 ? static_cast<std::uint64_t>(sinceBootMs) / 1000 : 0;
    std::string line = durationText(str::kSystemUpFor, language, seconds);
    // A deadline of 0 means nothing is pending, so the kind is looked at only when a deadline is
    // set.
    if (actionDeadline != 0) {
        std::string_view label;
        switch (actionKind) {
            case keys::kActionLogOff:
                label = text(str::kLogoffIn, language);
                break;
            case keys::kActionReboot:
                label = text(str::kRebootIn, language);
                break;
            case keys::kActionPowerOff:
                label = text(str::kPowerOffIn, language);
                break;
            default:
                break;  // an unknown kind counts down with an empty text
        }
        line += countdownText(label, language, now, actionDeadline);
    }
    // The mark is appended exactly as stored; no separator is added here.
    if (offNetwork) {
        line += text(str::kOffNetworkEnabled, language);
    }
    return line;
}

std::string connectionLineText(int language, std::uint64_t connectDurationMs, std::time_t now,
                               std::time_t decoDeadline) {
    // 3723000 ms gives 3723 s, which reads 0 d 1 h 2 m 3 s.
    std::string line = durationText(str::kConnectionUpFor, language, connectDurationMs / 1000);
    if (decoDeadline != 0) {
        line += countdownText(text(str::kDisconnectionIn, language), language, now, decoDeadline);
    }
    return line;
}

std::string trayTooltipText(int language, std::uint64_t connectDurationMs, std::string_view address) {
    const std::string line = durationText(str::kConnectionUpFor, language, connectDurationMs / 1000);
    const std::string where(address);
    // The cut is made on the finished text, so a long line loses the end of the address first and
    // keeps the duration.
    return cutToChars(formatText(kTooltipFormat, line.c_str(), where.c_str()), kTrayTooltipMaxChars);
}

std::string downloadLineText(int language, const TrafficFigures& figures) {
    return trafficLineText(language, figures.recvPerSec, figures.recvMaxPerSec, figures.hour.recvKB, str::kReceived);
}

std::string uploadLineText(int language, const TrafficFigures& figures) {
    return trafficLineText(language, figures.sentPerSec, figures.sentMaxPerSec, figures.hour.sentKB, str::kSent);
}

std::string lowTrafficLineText(const LowTrafficSums& sums) {
    // The rule fires only below 10000 bytes, so the 32-bit fields of the text always suffice.
    return formatText(kLowTrafficFormat, asUnsigned(sums.down), asUnsigned(sums.up));
}

}  // namespace quibnet
