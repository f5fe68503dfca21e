/*
 * Checks, character for character, the English and French status lines built from uptimes, pending
 * deadlines and traffic figures. The functions get the current time and all their figures as
 * arguments, so no clock or sampler is needed and the results are the same on each run. The system
 * line is driven by a table; the connection line, the tray tooltip and the traffic lines have a
 * test each.
 */
#include "traffic/TrafficTexts.h"

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "base/StringTable.h"

namespace quibnet {
namespace {

// 24 * 3600 * 1000 milliseconds, typed as 64-bit so that products such as 60 * kDayMs
// (5,184,000,000) do not overflow.
constexpr std::int64_t kDayMs = 86'400'000;
// 3 days, 4 hours, 5 minutes, 6 seconds and a bit.
constexpr std::int64_t kUpMs = 3 * kDayMs + (4 * 3600 + 5 * 60 + 6) * 1000 + 999;
// A fixed present passed to the functions; a deadline of kNow + 42 must therefore read as 42 s.
constexpr std::time_t kNow = 1'700'000'000;

struct SystemCase {
    const char* name;
    int language;
    std::int64_t sinceBootMs;
    // 0 means that no action is pending, and the countdown is left out.
    std::time_t actionDeadline;
    // Picks the word in the countdown: 0 logoff, 1 reboot, 2 power off. Another value gives an
    // empty word but keeps the seconds, as in "( 5 s)".
    int actionKind;
    bool offNetwork;
    const char* expected;
};

// Durations are cut to whole seconds, not rounded: the 999 ms at the end of kUpMs vanish, and 999
// ms after boot is still 0 s. When both notes apply, the countdown comes before the OffNetwork
// one.
const SystemCase kSystemCases[] = {
    {"English", kLanguageEnglish, kUpMs, 0, 0, false, "The system's been running for 3 d 4 h 5 m 6 s"},
    {"French", kLanguageFrench, kUpMs, 0, 0, false, "Système up depuis 3 j 4 h 5 m 6 s"},
    // Time since boot is 64-bit: no wrap at 49.7 days.
    {"SixtyDays", kLanguageEnglish, 60 * kDayMs + 1000, 0, 0, false, "The system's been running for 60 d 0 h 0 m 1 s"},
    {"JustBooted", kLanguageEnglish, 999, 0, 0, false, "The system's been running for 0 d 0 h 0 m 0 s"},
    {"LogoffPending", kLanguageEnglish, kUpMs, kNow + 42, 0, false,
     "The system's been running for 3 d 4 h 5 m 6 s (Logoff in 42 s)"},
    {"RebootPending", kLanguageFrench, kUpMs, kNow + 600, 1, false,
     "Système up depuis 3 j 4 h 5 m 6 s (Redémarrage dans 600 s)"},
    {"PowerOffPending", kLanguageEnglish, kUpMs, kNow + 1, 2, false,
     "The system's been running for 3 d 4 h 5 m 6 s (Power off in 1 s)"},
    {"UnknownKindHasNoText", kLanguageEnglish, kUpMs, kNow + 5, 7, false,
     "The system's been running for 3 d 4 h 5 m 6 s ( 5 s)"},
    // The stats tick fires a deadline up to 15 s late: meanwhile the countdown stays at 0.
    {"DeadlinePassedShowsZero", kLanguageEnglish, kUpMs, kNow - 9, 2, false,
     "The system's been running for 3 d 4 h 5 m 6 s (Power off in 0 s)"},
    {"OffNetwork", kLanguageEnglish, kUpMs, 0, 0, true,
     "The system's been running for 3 d 4 h 5 m 6 s (\"OffNetwork\" enabled)"},
    {"OffNetworkAfterCountdownFrench", kLanguageFrench, kUpMs, kNow + 42, 0, true,
     "Système up depuis 3 j 4 h 5 m 6 s (Déloggage dans 42 s) (\"OffNetwork\" activé)"},
};

class SystemLine : public ::testing::TestWithParam<SystemCase> {};

TEST_P(SystemLine, Reads) {
    const SystemCase& c = GetParam();
    EXPECT_EQ(systemLineText(c.language, c.sinceBootMs, kNow, c.actionDeadline, c.actionKind, c.offNetwork),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, SystemLine, ::testing::ValuesIn(kSystemCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The duration is 3,723,500 ms: 1 h 2 m 3 s with the half second dropped. A deadline of 0 leaves
// out the bracket, and one 90 s ahead adds it.
TEST(ConnectionLine, CountsTheConnectDurationAndThePendingDisconnection) {
    const std::uint64_t up = (1 * 3600 + 2 * 60 + 3) * 1000 + 500;
    EXPECT_EQ(connectionLineText(kLanguageEnglish, up, kNow, 0), "Connection has been up for 0 d 1 h 2 m 3 s");
    EXPECT_EQ(connectionLineText(kLanguageFrench, up, kNow, kNow + 90),
              "Connexion up depuis 0 j 1 h 2 m 3 s (Déconnexion dans 90 s)");
    EXPECT_EQ(connectionLineText(kLanguageEnglish, up, kNow, kNow + 90),
              "Connection has been up for 0 d 1 h 2 m 3 s (Disconnection in 90 s)");
}

TEST(TrayTooltip, AddsTheAddressWithoutTheCountdownAndStopsAt63Characters) {
    const std::uint64_t up = (1 * 3600 + 2 * 60 + 3) * 1000;
    // 51 characters: whole.
    EXPECT_EQ(trayTooltipText(kLanguageFrench, up, "82.64.123.201"),
              "Connexion up depuis 0 j 1 h 2 m 3 s (82.64.123.201)");
    // 65 characters: the last two go.
    const std::uint64_t longUp = (123 * 86'400ULL + 86'399) * 1000;
    const std::string english = trayTooltipText(kLanguageEnglish, longUp, "192.168.100.200");
    EXPECT_EQ(english, "Connection has been up for 123 d 23 h 59 m 59 s (192.168.100.20");
    EXPECT_LE(english.size(), kTrayTooltipMaxChars);
    const std::string empty = trayTooltipText(kLanguageEnglish, 0, "");
    EXPECT_EQ(empty, "Connection has been up for 0 d 0 h 0 m 0 s ()");
}

// The figures are set by hand and need not agree with each other, as the lines just print them.
// 4,294,967,295 is the largest 32-bit value and would come out as -1 if it were formatted as
// signed.
TEST(TrafficLines, ReadLikeTheExample) {
    TrafficFigures f;
    f.recvPerSec = 1520;
    f.recvMaxPerSec = 6230;
    f.hour.recvKB = 812;
    f.sentPerSec = 4'294'967'295u;
    f.sentMaxPerSec = 4'294'967'295u;
    f.hour.sentKB = 4'294'967'295u;
    EXPECT_EQ(downloadLineText(kLanguageEnglish, f),
              "1520 bytes received/s (max = 6230 bytes/s) (812 kilobytes received)");
    EXPECT_EQ(downloadLineText(kLanguageFrench, f),
              "1520 octets reçus/s (max = 6230 octets/s) (812 kilo-octets reçus)");
    EXPECT_EQ(uploadLineText(kLanguageEnglish, f),
              "4294967295 bytes sent/s (max = 4294967295 bytes/s) (4294967295 kilobytes sent)");
}

}  // namespace
}  // namespace quibnet
