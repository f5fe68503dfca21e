/*
 * Checks an object that writes one line with the wall clock time to a stream when its window is
 * first exposed, and a factory that makes it only on request from the environment. The time
 * written is held between two readings of the same clock.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <cstdint>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>

#include "app/ui/FirstExposeMark.h"

namespace quibnet {
namespace {

// Nanoseconds since the epoch. The seconds are widened to 64 bits before multiplying:
// 1'700'000'000 s gives 1.7e18, below the limit of about 9.2e18.
std::int64_t realtimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

TEST(FirstExposeMarkTest, OneLineWithTheRealtimeClockAtTheFirstExposeOnly) {
    QWidget other;
    QWidget window;
    std::ostringstream out;
    const FirstExposeMark mark(window, out);

    other.show();  // another window's expose is not the mark
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    EXPECT_EQ(out.str(), "");

    const std::int64_t before = realtimeNow();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::int64_t after = realtimeNow();
    std::smatch match;
    // Kept in a variable because the match holds iterators into it.
    const std::string text = out.str();
    ASSERT_TRUE(std::regex_match(text, match, std::regex("quibnet-bench: shown ([0-9]+)\n"))) << text;
    const std::int64_t shown = std::stoll(match[1].str());
    EXPECT_GE(shown, before);
    EXPECT_LE(shown, after);

    window.hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(out.str(), text) << "once only";
}

TEST(FirstExposeMarkTest, OnlyWhenTheEnvironmentAsksForIt) {
    QWidget window;
    std::ostringstream out;
    struct Case {
        const char* value;  // nullptr: unset
        bool made;
    };
    for (const Case& c : {Case{nullptr, false}, Case{"0", false}, Case{"yes", false}, Case{"1", true}}) {
        if (c.value == nullptr) {
            qunsetenv(FirstExposeMark::kEnvironmentVariable);
        } else {
            qputenv(FirstExposeMark::kEnvironmentVariable, c.value);
        }
        EXPECT_EQ(FirstExposeMark::fromEnvironment(window, out) != nullptr, c.made) << (c.value ? c.value : "unset");
    }
    // The environment belongs to the whole process, so later tests must not inherit the value.
    qunsetenv(FirstExposeMark::kEnvironmentVariable);
}

}  // namespace
}  // namespace quibnet
