// The settings reader of LoadSettings, without an engine: each case is one settings file and
// what one field of the record reads from it.
#include "app/MonitorSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/SecretSettings.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

// Turns a numeric or bool field into decimal text, so that one table can compare fields of
// different types as strings. A bool arrives as 1 or 0, and the parameter is wide enough for
// 4294967295 to arrive without wrapping to a negative number.
std::string number(long long value) {
    return std::to_string(value);
}

// Joins a yes/no setting with its still-to-be-asked flag, so one expected string pins both:
// flags(false, true) gives "no, ask" and flags(true, false) gives "yes".
std::string flags(bool answer, bool ask) {
    return std::string(answer ? "yes" : "no") + (ask ? ", ask" : "");
}

TEST(ReadMonitorSettings, ReadsEachFieldWithItsDefaultAndItsRule) {
    struct Case {
        const char* what;
        std::string ini;
        // Picks the value to compare out of the record. A case may join two fields, as the action
        // kind and its minutes do in "2/0".
        std::function<std::string(const MonitorSettings&)> field;
        std::string expected;
    };
    // The three readers used by several cases are named here; a field read by a single case has
    // its lambda in the table.
    const auto delay = [](const MonitorSettings& s) { return number(s.startupDelaySeconds); };
    const auto updates = [](const MonitorSettings& s) { return flags(s.checkUpdates, s.askCheckUpdates); };
    const auto users = [](const MonitorSettings& s) { return flags(s.checkUsers, s.askCheckUsers); };
    const Case cases[] = {
        // CHECKRAS: its leading digits, after blanks; none is 0; too many digits stop at UINT_MAX.
        {"no CHECKRAS", "", delay, "0"},
        {"CHECKRAS 12abc", "[RAS]\r\nCHECKRAS=12abc\r\n", delay, "12"},
        {"CHECKRAS with a blank", "[RAS]\r\nCHECKRAS= 7\r\n", delay, "7"},
        {"CHECKRAS without digits", "[RAS]\r\nCHECKRAS=abc\r\n", delay, "0"},
        {"CHECKRAS negative", "[RAS]\r\nCHECKRAS=-5\r\n", delay, "0"},
        {"CHECKRAS oversized", "[RAS]\r\nCHECKRAS=99999999999\r\n", delay, "4294967295"},
        // Defaults of a file without the keys.
        {"language", "", [](const MonitorSettings& s) { return number(s.language); }, "1"},
        {"download capacity", "", [](const MonitorSettings& s) { return number(s.downBandwidth); }, "65536"},
        {"upload capacity", "", [](const MonitorSettings& s) { return number(s.upBandwidth); }, "16384"},
        {"FTP folder", "", [](const MonitorSettings& s) { return s.ftpDir; }, "/myip"},
        {"no NetBIOS statistics", "", [](const MonitorSettings& s) { return number(s.noNetBiosStats); }, "1"},
        // Values, the section names read case-insensitively.
        {"router/LAN", "[network]\r\nroutERLAN=1\r\n", [](const MonitorSettings& s) { return number(s.routerLan); },
         "1"},
        {"colour", "[COLORS]\r\nZONESTEXT=255\r\n", [](const MonitorSettings& s) { return number(s.zonesText); },
         "255"},
        {"RAS password in clear", "[RAS]\r\nPASSWORD=clear-secret\r\n",
         [](const MonitorSettings& s) { return s.rasPassword; }, "clear-secret"},
        {"action kind without a time", "[MISCELLANEOUS]\r\nACTION=2\r\n",
         [](const MonitorSettings& s) { return number(s.actionKind) + "/" + number(s.actionMinutes); }, "2/0"},
        // The two questions: unanswered while absent or -1, then the answer as a flag.
        {"updates absent", "", updates, "no, ask"},
        {"updates -1", "[MISCELLANEOUS]\r\nCHECKUPDATES=-1\r\n", updates, "no, ask"},
        {"updates 0", "[MISCELLANEOUS]\r\nCHECKUPDATES=0\r\n", updates, "no"},
        {"updates 5", "[MISCELLANEOUS]\r\nCHECKUPDATES=5\r\n", updates, "yes"},
        {"users 1", "[MISCELLANEOUS]\r\nCHECKUSERS=1\r\n", users, "yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps the settings of one case from reaching the next.
        test::TempDir dir;
        const auto ini = dir / "QUIBNET.INI";
        // The file is written even when the case has no text, so the cases with "" read an
        // existing empty file, not a missing one.
        test::writeFile(ini, c.ini);
        const SecretSettings secrets(ini, nullptr);
        EXPECT_EQ(c.field(readMonitorSettings(ini, secrets)), c.expected);
    }
}

// Sound and picture paths are checked against the disk while reading: a path is returned as
// written when its file exists and as an empty string when it does not.
TEST(ReadMonitorSettings, TakesThePictureAndTheSoundsOnlyWhenTheirFilesExist) {
    test::TempDir dir;
    const auto ini = dir / "QUIBNET.INI";
    // One character is enough, because the test needs the file to exist and not to be a playable
    // sound or a valid picture.
    test::writeFile(dir / "up.wav", "x");
    test::writeFile(dir / "back.bmp", "x");
    test::writeFile(ini, "[SOUNDS]\r\nCONNECT=" + (dir / "up.wav").string() +
                             "\r\nDISCONNECT=" + (dir / "gone.wav").string() +
                             "\r\n[MISCELLANEOUS]\r\nBITMAP=" + (dir / "back.bmp").string() + "\r\n");
    const SecretSettings secrets(ini, nullptr);
    const MonitorSettings s = readMonitorSettings(ini, secrets);
    EXPECT_EQ(s.soundConnect, (dir / "up.wav").string());
    // gone.wav is named in the settings but was never created, so the field reads as empty.
    EXPECT_EQ(s.soundDisconnect, "");
    // The settings give no path for this sound at all, which reads the same as a path to a missing
    // file.
    EXPECT_EQ(s.soundSaveStats, "");
    EXPECT_EQ(s.bitmapPath, (dir / "back.bmp").string());
}

}  // namespace
}  // namespace quibnet
