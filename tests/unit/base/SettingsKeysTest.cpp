/*
 * Checks the catalogue of settings keys and the functions that read, write and validate their
 * values. The first tests walk kAllSettingsKeys and hold each entry to rules that tie its text
 * default, number default, kind and range together. The next ones try acceptsValue and numberedKey
 * on fixed inputs, without a file. The last ones use a QUIBNET.INI in a temporary directory of
 * their own, so no state passes between tests.
 */
#include "base/SettingsKeys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fakes/TestSupport.h"

namespace quibnet::keys {
namespace {

// Folds letters for the duplicate check below. The cast to unsigned char is needed because
// std::toupper has undefined behaviour for a negative char, which a byte above 127 can be.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Names match without regard to case: two constants for one key would read and write the
// same value under two names, and one of them would be a stale default.
TEST(SettingsKeys, EveryKeyIsListedOnceAndItsDefaultsAgree) {
    // The store is part of the tuple, so the same section and name may stand once in each store;
    // only a repeat within one store fails.
    std::set<std::tuple<Store, std::string, std::string>> seen;
    for (const Key& key : kAllSettingsKeys) {
        SCOPED_TRACE(std::string(key.section) + "/" + std::string(key.name));
        EXPECT_FALSE(key.section.empty());
        EXPECT_FALSE(key.name.empty());
        EXPECT_TRUE(seen.emplace(key.store, upper(key.section), upper(key.name)).second) << "listed twice";

        // A numeric default text must be the decimal text of the number default, and a non-zero
        // number default must have one.
        int parsed = 0;
        const char* end = key.defaultText.data() + key.defaultText.size();
        // from_chars skips no blanks and takes no plus sign, and ptr == end demands that the whole
        // text was used. "200" parses to 200 and must equal defaultInt; "/myip" or an empty text
        // is not numeric, so defaultInt must be 0.
        const auto [ptr, ec] = std::from_chars(key.defaultText.data(), end, parsed);
        const bool numeric = !key.defaultText.empty() && ec == std::errc() && ptr == end;
        if (numeric) {
            EXPECT_EQ(parsed, key.defaultInt);
        } else {
            EXPECT_EQ(key.defaultInt, 0);
        }
    }
}

// Every number of the settings file has its form, and its default is a value of that form (the
// two start-up answers excepted: their -1 means "not answered yet", which nobody writes).
TEST(SettingsKeys, EveryNumberHasARangeThatHoldsItsDefault) {
    for (const Key& key : kAllSettingsKeys) {
        SCOPED_TRACE(std::string(key.section) + "/" + std::string(key.name));
        if (key.store != Store::Settings) {
            EXPECT_EQ(key.kind, ValueKind::Text);
            continue;
        }
        int parsed = 0;
        const char* end = key.defaultText.data() + key.defaultText.size();
        const auto [ptr, ec] = std::from_chars(key.defaultText.data(), end, parsed);
        const bool numeric = !key.defaultText.empty() && ec == std::errc() && ptr == end;
        // Comparing two bools covers both directions: a numeric default under ValueKind::Text
        // fails just as a numeric kind does with a default such as "auto".
        EXPECT_EQ(numeric, key.kind != ValueKind::Text) << "a number without a form, or a form without a number";
        if (key.kind == ValueKind::Text) {
            continue;
        }
        EXPECT_LE(key.minValue, key.maxValue);
        if (!sameKey(key, kMiscCheckUpdates) && !sameKey(key, kMiscCheckUsers)) {
            EXPECT_TRUE(acceptsValue(key, key.defaultText));
        }
    }
}

// Several rows sit on both sides of a limit: 16777215 passes, 16777216 fails. 2147483648 does not
// fit a 32-bit int and must be refused rather than wrap into range. A text key takes blanks, an
// equals sign or nothing at all, but no line feed, which would split the one line of an INI entry.
TEST(SettingsKeys, ANumberIsAcceptedOnlyInDecimalWithinItsRange) {
    const struct {
        Key key;
        std::string value;
        bool accepted;
    } cases[] = {
        {kMiscLanguage, "0", true},
        {kMiscLanguage, "1", true},
        {kMiscLanguage, "English", false},
        {kMiscLanguage, "2", false},
        {kMiscLanguage, "-1", false},
        {kMiscLanguage, "", false},
        {kMiscLanguage, " 1", false},
        {kMiscLanguage, "1 ", false},
        {kMiscLanguage, "+1", false},
        {kMiscSplashWindow, "1", true},
        {kMiscSplashWindow, "yes", false},
        {kColorsButtonsText, "-1", true},
        {kColorsButtonsText, "16777215", true},
        {kColorsButtonsText, "16777216", false},
        {kColorsButtonsText, "-2", false},
        {kColorsButtonsText, "0xFF0000", false},
        {kColorsTransparency, "255", true},
        {kColorsTransparency, "256", false},
        {kNetworkNicIndex, "2147483647", true},
        {kNetworkNicIndex, "2147483648", false},
        {kNetworkNicIndex, "99999999999999999999", false},
        {kMiscAction, "2", true},
        {kMiscAction, "3", false},
        {kMiscOffReason, "3", true},
        {kPerfsDownBandwidth, "0", false},
        {kTrafficLeft, "-1200", true},
        {kRasCheckRas, "12abc", false},
        {kRasCheckRas, "86400", true},
        {kRasCheckRas, "86401", false},
        {kRasSelected, "My ISP = fast", true},
        {kRasSelected, "", true},
        {kRasSelected, "a\nb", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(acceptsValue(c.key, c.value), c.accepted) << c.key.name << "=" << c.value;
    }
}

TEST(SettingsKeys, NumberedKeys) {
    // The index follows the name in plain decimal, without padding.
    EXPECT_EQ(numberedKey(kRasEntry, 0), "ENTRY0");
    EXPECT_EQ(numberedKey(kRasEntry, 10), "ENTRY10");
}

// What a first run sees before anything is written.
TEST(SettingsKeys, AMissingFileGivesTheDefaults) {
    test::TempDir tmp;
    // Only the path is made, not the file, which forces each read below to fall back on the key's
    // default.
    const auto ini = tmp / "QUIBNET.INI";
    const std::vector<std::pair<Key, int>> numbers = {
        {kMiscLanguage, 1},           {kMiscSplashWindow, 1},      {kMiscTrafficWindow, 1},
        {kMiscDecoTime, 0},           {kMiscActionTime, 0},        {kColorsButtonsText, -1},
        {kColorsZonesBackground, -1}, {kColorsTransparency, 200},  {kPerfsDownBandwidth, 65536},
        {kPerfsUpBandwidth, 16384},   {kNetworkNoNetBiosStats, 1}, {kMiscCheckUpdates, -1},
    };
    for (const auto& [key, expected] : numbers) {
        EXPECT_EQ(readNumber(ini, key), expected) << key.name;
    }
    const std::vector<std::pair<Key, std::string>> texts = {
        {kRasSelected, ""},          {kConfigDir, "/myip"}, {kConfigOwner, "Owner"},
        {kConfigFile, "myip.html"},  {kRasBackend, "auto"}, {kMiscSntpServer, "pool.ntp.org"},
        {kCheckIpAddress, "<NULL>"},
    };
    for (const auto& [key, expected] : texts) {
        EXPECT_EQ(readText(ini, key), expected) << key.name;
    }
    EXPECT_FALSE(std::filesystem::exists(ini));
}

// The loader and the pages spell some names differently; one constant reads both spellings.
TEST(SettingsKeys, OtherSpellingsOfANameReadTheSameKey) {
    test::TempDir tmp;
    const auto ini = tmp / "QUIBNET.INI";
    // The lines end in CR LF, so the text value matches only if the reader drops the CR as well.
    test::writeFile(ini,
                    "[PERFS]\r\nDOWNBANDWIDTH=32768\r\n[Colors]\r\nButtonsText=255\r\n"
                    "[Miscellaneous]\r\nLanguage=0\r\nsntpserver=time.example\r\n");
    EXPECT_EQ(readNumber(ini, kPerfsDownBandwidth), 32768);
    EXPECT_EQ(readNumber(ini, kColorsButtonsText), 255);
    EXPECT_EQ(readNumber(ini, kMiscLanguage), 0);
    EXPECT_EQ(readText(ini, kMiscSntpServer), "time.example");

    // The file spells the section [PERFS]. The write must find it and replace 32768; a second
    // section added as [Perfs] would be found by the search below.
    ASSERT_TRUE(writeNumber(ini, kPerfsDownBandwidth, 49152));
    EXPECT_EQ(readNumber(ini, kPerfsDownBandwidth), 49152);
    EXPECT_EQ(test::readFile(ini).find("Perfs"), std::string::npos) << "the existing section is reused";
}

}  // namespace
}  // namespace quibnet::keys
