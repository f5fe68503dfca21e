/*
 * Checks two text helpers with fixed inputs: one turns a calendar time into the address change
 * record, the other removes control characters from a text while keeping valid UTF-8.
 */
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

TEST(WithoutControlCharactersTest, DropsC0C1AndDeleteAndKeepsValidUtf8) {
    // Bytes that are not valid UTF-8 are taken one at a time as Latin-1: e9 becomes c3 a9, while
    // one that lands on a C1 control is dropped. So the cut sequence e2 82 gives c3 a2 and loses
    // its 82. A tab becomes a space. The C0 row passes its length, 9, because it holds a zero
    // byte.
    const struct {
        const char* name;
        std::string text, expected;
    } cases[] = {
        {"plain", "Address 198.51.100.23", "Address 198.51.100.23"},
        {"window title", "\x1b]0;owned\x07text", "]0;ownedtext"},
        {"clipboard write", "\x1b]52;c;ZWNobyBoaQ==\x1b\\x", "]52;c;ZWNobyBoaQ==\\x"},
        {"colour and cursor", "\x1b[31mred\x1b[0m\x1b[2J", "[31mred[0m[2J"},
        {"every C0", std::string("a\0\x01\x08\x0b\x0c\x0e\x1a\x1f", 9) + "b", "ab"},
        {"line breaks", "one\r\ntwo\rthree\n", "onetwothree"},
        {"tab", "a\tb", "a b"},
        {"delete",
         "a\x7f"
         "b",
         "ab"},
        {"C1 as UTF-8",
         "a\xc2\x9b"
         "31mb\xc2\x80\xc2\x9f"
         "c",
         "a31mbc"},
        {"8-bit CSI byte",
         "a\x9b"
         "31mb",
         "a31mb"},
        {"French and more", "d\xc3\xa9j\xc3\xa0 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0",
         "d\xc3\xa9j\xc3\xa0 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0"},
        {"Latin-1 byte", "caf\xe9", "caf\xc3\xa9"},
        {"cut sequence", "ab\xe2\x82", "ab\xc3\xa2"},
        {"overlong ESC",
         "a\xc0\x9b"
         "b",
         "a\xc3\x80"
         "b"},
        {"surrogate",
         "a\xed\xa0\x80"
         "b",
         "a\xc3\xad\xc2\xa0"
         "b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withoutControlCharacters(c.text), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quibnet
