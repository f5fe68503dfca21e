// The session's autostart entry: where it lives, what its Exec holds for every kind of path, and
// the Misc page writing it when checked and removing it when not.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/SettingsKeys.h"
#include "config/Autostart.h"
#include "config/ConfigPage.h"
#include "fakes/TestSupport.h"
#include "platform/Paths.h"

namespace quibnet::config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The two arguments stand for XDG_CONFIG_HOME and the home folder, each optional. An absolute
// first argument wins; otherwise the path is built from the home folder plus .config.
TEST(Autostart, TheEntryLivesInTheUsersConfigFolder) {
    EXPECT_EQ(autostartEntryPath("/x/config", "/home/jo"), fs::path("/x/config/autostart/quibnet.desktop"));
    EXPECT_EQ(autostartEntryPath(std::nullopt, "/home/jo"), fs::path("/home/jo/.config/autostart/quibnet.desktop"));
    // A relative or empty XDG_CONFIG_HOME is ignored.
    EXPECT_EQ(autostartEntryPath("rel/config", "/home/jo"), fs::path("/home/jo/.config/autostart/quibnet.desktop"));
    EXPECT_EQ(autostartEntryPath("", "/home/jo"), fs::path("/home/jo/.config/autostart/quibnet.desktop"));
    // With neither folder known the result is an empty path, not one relative to the current
    // folder.
    EXPECT_EQ(autostartEntryPath(std::nullopt, std::nullopt), fs::path());
}

TEST(Autostart, ExecHoldsThePathAsOneArgument) {
    struct Case {
        std::string path;
        std::string exec;
    };
    const Case cases[] = {
        {"/usr/bin/quibnet", "/usr/bin/quibnet"},
        {"/home/jo/my apps/quibnet", "\"/home/jo/my apps/quibnet\""},
        // Inside quotes \ " ` $ take a backslash, and the value's escape doubles every backslash.
        {"/opt/a$b/q", "\"/opt/a\\\\$b/q\""},
        {"/opt/it's/q", "\"/opt/it's/q\""},
        {"/opt/back\\slash/q", "\"/opt/back\\\\\\\\slash/q\""},
        {"/opt/100%/q", "\"/opt/100%%/q\""},
    };
    // For /opt/back\slash/q the one backslash becomes two inside the quotes, then four by the
    // value's escape. A percent sign is doubled instead, and an apostrophe needs the quotes but no
    // backslash.
    for (const Case& c : cases) {
        EXPECT_EQ(execArgument(c.path), c.exec) << c.path;
    }
    // The whole text is compared, so the order of the lines and the final newline count too.
    EXPECT_EQ(autostartEntryText("/usr/bin/quibnet"),
              "[Desktop Entry]\nType=Application\nName=Quibnet\nComment=Network link monitor\n"
              "Exec=/usr/bin/quibnet\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

TEST(Autostart, WrittenCheckedRemovedUncheckedAlsoWhenMissing) {
    test::TempDir dir;
    const fs::path ini = dir / kSettingsFileName;
    PageEnv env;
    env.settingsIni = ini;
    // Neither cfg nor autostart exists yet, so the first checked save has to create both folders.
    env.autostartFile = dir / "cfg" / "autostart" / "quibnet.desktop";
    // The space makes the page's own save go through the quoting seen in the Exec line below.
    env.executable = "/opt/Quibnet Test/bin/quibnet";
    const PageTable& misc = pageTable(PageId::Misc);

    // Unchecked while there is none: nothing to remove, no failure.
    PageValues values = loadPage(misc, env);
    EXPECT_FALSE(values.checks.at(1109));
    EXPECT_TRUE(savePage(misc, values, env).ok());
    EXPECT_FALSE(fs::exists(env.autostartFile));
    EXPECT_EQ(keys::readText(ini, keys::kMiscWinStart), "0");

    values.checks[1109] = true;
    EXPECT_TRUE(savePage(misc, values, env).ok());
    ASSERT_TRUE(fs::exists(env.autostartFile));
    EXPECT_THAT(test::readFile(env.autostartFile), HasSubstr("\nExec=\"/opt/Quibnet Test/bin/quibnet\"\n"));
    EXPECT_EQ(keys::readText(ini, keys::kMiscWinStart), "1");
    // A fresh load must show the box checked, so the state survives closing the page.
    EXPECT_TRUE(loadPage(misc, env).checks.at(1109));

    values.checks[1109] = false;
    EXPECT_TRUE(savePage(misc, values, env).ok());
    EXPECT_FALSE(fs::exists(env.autostartFile));
    EXPECT_EQ(keys::readText(ini, keys::kMiscWinStart), "0");
}

TEST(Autostart, AnEntryThatCannotBeWrittenIsSaidInTheUsersLanguage) {
    test::TempDir dir;
    PageEnv env;
    env.settingsIni = dir / kSettingsFileName;
    // A plain file in the place of a parent folder makes creating the folders below it fail,
    // whatever rights the user has.
    test::writeFile(dir / "blocker", "a file where the folder should be");
    env.autostartFile = dir / "blocker" / "autostart" / "quibnet.desktop";
    env.executable = "/usr/bin/quibnet";
    // 0 selects French. Without this key the page would load in English and the expected text
    // would not match.
    ASSERT_TRUE(keys::write(env.settingsIni, keys::kMiscLanguage, "0"));
    PageValues values = loadPage(pageTable(PageId::Misc), env);
    values.checks[1109] = true;
    const SaveReport report = savePage(pageTable(PageId::Misc), values, env);
    ASSERT_EQ(report.problems.size(), 1u);
    // The sentence is translated, while the cause appended after the colon stays in English.
    EXPECT_THAT(report.problems[0], HasSubstr("Le démarrage avec la session n'a pas pu être réglé : cannot create"));

    // Here the folder is writable, so the failure comes from the path of the program alone.
    EXPECT_FALSE(writeAutostartEntry(dir / "a.desktop", "/opt/x=y/quibnet").ok()) << "'=' has no place in Exec";
}

}  // namespace
}  // namespace quibnet::config
