#include "base/FormatText.h"

#include <gtest/gtest.h>

namespace quibnet {
namespace {

TEST(SelectPublicAddressTest, ChangeTimeRecordIsDayFirstWithLe) {
    CalendarTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 7;
    t.hour = 9;
    t.minute = 5;
    t.second = 1;
    EXPECT_EQ(formatAddressChangeTime(t), "Le 07/03/2026 @ 09:05:01");
}

}  // namespace
}  // namespace quibnet
