/*
 * Checks that resetSchedules sets the five scheduling keys to 0 in the settings file it is given.
 * One test starts from a filled file and compares the whole text afterwards, so neighbouring keys,
 * sections and CRLF line ends must come through unchanged. The other starts without a file and
 * reads the order of the writes from the positions of the keys in the text.
 */
#include "link/Scheduler.h"

#include <gtest/gtest.h>

#include <string>

#include "base/SettingsKeys.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

TEST(ResetSchedules, ClearsTheFiveSchedulingKeysAndNothingElse) {
    test::TempDir tmp;
    const auto ini = tmp / "QUIBNET.INI";
    test::writeFile(ini,
                    "[MISCELLANEOUS]\r\nLANGUAGE=0\r\nACTION=2\r\nACTIONTIME=30\r\nDECOTIME=15\r\n"
                    "OFFNETWORK=1\r\nOFFREASON=3\r\nATOMICTIME=1\r\n[RAS]\r\nSELECTED=Line\r\n");
    resetSchedules(ini);
    EXPECT_EQ(test::readFile(ini),
              "[MISCELLANEOUS]\r\nLANGUAGE=0\r\nACTION=0\r\nACTIONTIME=0\r\nDECOTIME=0\r\n"
              "OFFNETWORK=0\r\nOFFREASON=0\r\nATOMICTIME=1\r\n[RAS]\r\nSELECTED=Line\r\n");
}

TEST(ResetSchedules, WritesTheKeysInOrderIntoANewFile) {
    test::TempDir tmp;
    const auto ini = tmp / "QUIBNET.INI";
    resetSchedules(ini);
    // New keys go at the end of their section, so the file shows the order of the writes.
    const std::string text = test::readFile(ini);
    std::size_t previous = 0;
    for (const keys::Key* key : {&keys::kMiscAction, &keys::kMiscActionTime, &keys::kMiscDecoTime,
                                 &keys::kMiscOffNetwork, &keys::kMiscOffReason}) {
        // The newline in front and the "=0" behind tie the match to a whole line, so ACTION is not
        // found inside ACTIONTIME.
        const std::size_t at = text.find("\n" + std::string(key->name) + "=0\r\n");
        ASSERT_NE(at, std::string::npos) << key->name << " in " << text;
        EXPECT_GT(at, previous) << key->name;
        previous = at;
        EXPECT_EQ(keys::readText(ini, *key), "0");
    }
}

}  // namespace
}  // namespace quibnet
