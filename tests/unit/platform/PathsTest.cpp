/*
 * Checks how the folder for the program's files is chosen, created, and accepted or refused. Most
 * tests fill a PathEnvironment by hand and pass it to resolveAppPaths, which gives either the
 * folder with the file paths in it or an error with a text and a code; the last test fills one
 * from the real process. The files, links and modes are real ones below a temporary folder. The
 * current folder, the umask and the environment variables belong to the whole process, so whatever
 * a test changes there has to be put back.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

// Keeps the permission bits together with setuid, setgid and sticky, and drops the file type, so a
// mode such as 01777 can be compared whole. A failed stat is reported by EXPECT, because
// GoogleTest's ASSERT cannot be used in a function that returns a value; the zeroed struct then
// makes the result 0.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Every case runs in a fresh folder that is also the current folder, for the relative values;
// the current folder is restored afterwards.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousCwd_ = fs::current_path();
        fs::current_path(tmp_.path());
    }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time tmp_ goes away.
    void TearDown() override { fs::current_path(previousCwd_); }

    test::TempDir tmp_;
    fs::path previousCwd_;
};

// An absent value is a variable that is not set, and "" is one that is set but empty. The two are
// kept apart here to show that both lead to the next source in line.
struct EnvCase {
    const char* name;
    std::optional<std::string> homeOverride, quibnetHome, xdgDataHome, home;
    std::string expectedDir;  // "" for an error; in every value "@" stands for the case's folder
};

// The sources are tried in the order override, QUIBNET_HOME, XDG_DATA_HOME, HOME. The first two
// name the folder itself, while "/quibnet" is added to the third and "/.local/share/quibnet" to
// the last. No folder named in a case exists beforehand, so missing parents have to be created as
// well.
TEST_F(PathsTest, ChoosesAndCreatesTheAppDirectory) {
    const std::vector<EnvCase> cases = {
        {"override wins over everything", "@/cli", "@/qh", "@/xdg", "@/home", "@/cli"},
        {"QUIBNET_HOME wins over XDG and HOME", std::nullopt, "@/qh", "@/xdg", "@/home", "@/qh"},
        {"empty override is unset", "", "@/qh", std::nullopt, "@/home", "@/qh"},
        {"empty QUIBNET_HOME is unset", std::nullopt, "", "@/xdg", "@/home", "@/xdg/quibnet"},
        {"absolute XDG_DATA_HOME", std::nullopt, std::nullopt, "@/xdg", "@/home", "@/xdg/quibnet"},
        {"XDG_DATA_HOME unset", std::nullopt, std::nullopt, std::nullopt, "@/home", "@/home/.local/share/quibnet"},
        {"XDG_DATA_HOME empty", std::nullopt, std::nullopt, "", "@/home", "@/home/.local/share/quibnet"},
        {"XDG_DATA_HOME relative is ignored", std::nullopt, std::nullopt, "xdg", "@/home",
         "@/home/.local/share/quibnet"},
        {"relative override counts from the current folder", "rel/dir", std::nullopt, std::nullopt, "@/home",
         "@/rel/dir"},
        {"trailing separators and dots are cleaned", std::nullopt, "@/a/./b/../qh//", std::nullopt, std::nullopt,
         "@/a/qh"},
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
        {"only a relative XDG_DATA_HOME", std::nullopt, std::nullopt, "xdg", std::nullopt, ""},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own subfolder so one case's folders do not satisfy the next.
        const fs::path caseDir = tmp_.path() / std::to_string(&c - cases.data());
        fs::create_directory(caseDir);
        fs::current_path(caseDir);
        auto rel = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
            // A value without a leading "@" passes unchanged, which keeps "xdg" and "rel/dir"
            // relative and leaves empty and unset ones as they are.
            if (!v || v->rfind('@', 0) != 0)
                return v;
            // Joined as strings because the path operator "/" would let the absolute "/qh" replace
            // the case's folder. It also hands over "/a/./b/../qh//" uncleaned, so the cleaning is
            // left to resolveAppPaths.
            return caseDir.string() + v->substr(1);
        };
        PathEnvironment env;
        env.homeOverride = rel(c.homeOverride);
        env.quibnetHome = rel(c.quibnetHome);
        env.xdgDataHome = rel(c.xdgDataHome);
        env.home = rel(c.home);
        env.executable = "/opt/quibnet/bin/quibnet";

        const Result<AppPaths> paths = resolveAppPaths(env);
        if (c.expectedDir.empty()) {
            ASSERT_FALSE(paths.ok());
            EXPECT_NE(paths.error().text.find("HOME"), std::string::npos) << paths.error().text;
            continue;
        }
        ASSERT_TRUE(paths.ok()) << paths.error().text;
        const fs::path expected = *rel(c.expectedDir);
        EXPECT_EQ(paths->appDir, expected);
        EXPECT_TRUE(fs::is_directory(expected));
        EXPECT_EQ(modeOf(expected), 0700u);
        EXPECT_EQ(paths->programDir, fs::path("/opt/quibnet/bin"));
        EXPECT_EQ(paths->settingsIni, expected / "QUIBNET.INI");
        EXPECT_EQ(paths->checksIni, expected / "CHECKS.INI");
        EXPECT_EQ(paths->ipPageTemplate, expected / "Quibnet.HTML");
        EXPECT_EQ(paths->eventLog, expected / "Quibnet.LOG");
    }
}

TEST_F(PathsTest, ExistingFolderKeepsItsModeAndIsReusedOnTheNextStart) {
    const fs::path dir = tmp_.path() / "existing";
    fs::create_directory(dir);
    ::chmod(dir.c_str(), 0750);
    PathEnvironment env;
    env.quibnetHome = dir.string();
    // The second round stands for the next start. The mode stays 0750 both times: 0700 is for a
    // folder that the program creates, not for one it finds.
    for (int start = 0; start < 2; ++start) {
        const Result<AppPaths> paths = resolveAppPaths(env);
        ASSERT_TRUE(paths.ok()) << paths.error().text;
        EXPECT_EQ(paths->appDir, dir);
        EXPECT_EQ(modeOf(dir), 0750u);
    }
}

TEST_F(PathsTest, RestrictiveUmaskStillGivesAUsableFolder) {
    // This mask would turn a new folder's 0700 into 0500, in which its owner could create no file.
    // The 0700 expected below therefore cannot come from the creation mode alone; it has to be set
    // afterwards.
    const mode_t previous = ::umask(0277);
    PathEnvironment env;
    env.quibnetHome = (tmp_.path() / "masked").string();
    const Result<AppPaths> paths = resolveAppPaths(env);
    ::umask(previous);
    // Comes after the umask is restored, because a failing ASSERT leaves the test at once and
    // would pass the mask on to later tests.
    ASSERT_TRUE(paths.ok()) << paths.error().text;
    EXPECT_EQ(modeOf(tmp_.path() / "masked"), 0700u);
}

TEST_F(PathsTest, PathThatIsNotAFolderFailsWithAReadableText) {
    test::writeFile(tmp_.path() / "plain", "x");
    struct Case {
        const char* name;
        fs::path dir;
    };
    const std::vector<Case> cases = {
        {"the folder itself is a file", tmp_.path() / "plain"},
        {"a parent is a file", tmp_.path() / "plain" / "below"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathEnvironment env;
        env.homeOverride = c.dir.string();
        const Result<AppPaths> paths = resolveAppPaths(env);
        ASSERT_FALSE(paths.ok());
        // The text names the folder that was asked for, even when the file in the way is its
        // parent.
        EXPECT_NE(paths.error().text.find(c.dir.string()), std::string::npos) << paths.error().text;
        EXPECT_EQ(paths.error().code, ENOTDIR) << paths.error().text;
    }
    EXPECT_EQ(test::readFile(tmp_.path() / "plain"), "x");
}

// Whoever may write the folder may choose the settings (LAUNCHCONN runs a program as the user).
TEST_F(PathsTest, AFolderOthersMayWriteToIsRefusedWithItsName) {
    // A folder is refused when its group (0020) or others (0002) may write to it: 0770 has the
    // first bit, 0757 the second, 0755 neither. The sticky bit of 01777 changes nothing, as it
    // limits who may delete files but not who may add them.
    const struct {
        mode_t mode;
        bool accepted;
    } cases[] = {{0700, true}, {0755, true}, {0750, true}, {0770, false}, {0757, false}, {0777, false}, {01777, false}};
    for (const auto& c : cases) {
        // to_string writes the mode in decimal, so 0700 shows up as "448" in the trace and in the
        // folder's name.
        SCOPED_TRACE(std::to_string(c.mode));
        const fs::path dir = tmp_.path() / ("mode-" + std::to_string(c.mode));
        fs::create_directory(dir);
        // Set explicitly because the mode of a new folder depends on the umask. It is fatal, since
        // the case means nothing with another mode.
        ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
        PathEnvironment env;
        env.homeOverride = dir.string();
        const Result<AppPaths> paths = resolveAppPaths(env);
        EXPECT_EQ(paths.ok(), c.accepted);
        if (!paths.ok()) {
            EXPECT_NE(paths.error().text.find("The folder " + dir.string() + " may be written by other users"),
                      std::string::npos)
                << paths.error().text;
            EXPECT_NE(paths.error().text.find("chmod go-w"), std::string::npos);
            EXPECT_EQ(paths.error().code, EPERM);
        }
        EXPECT_EQ(modeOf(dir), c.mode) << "left as it was";
    }
}

TEST_F(PathsTest, APlantedLinkOrOddFileInTheFolderIsRefusedWithItsName) {
    for (const char* name : {kSettingsFileName, kChecksFileName, kIpPageFileName, kEventLogFileName, ".quibnet.lock"}) {
        // Each of the five names is tried as four kinds, in a folder of its own, so exactly one
        // odd entry can be the cause of a refusal.
        for (const char* kind : {"link", "dangling link", "folder", "fifo"}) {
            SCOPED_TRACE(std::string(name) + " as a " + kind);
            const fs::path dir = tmp_.path() / (std::string(name) + "-" + kind);
            fs::create_directory(dir);
            ::chmod(dir.c_str(), 0700);
            const fs::path file = dir / name;
            const std::string k = kind;
            if (k == "link") {
                test::writeFile(tmp_.path() / "bashrc", "x");
                fs::create_symlink(tmp_.path() / "bashrc", file);
            } else if (k == "dangling link") {
                // A check that follows links would find no file here and take the name for free,
                // and a later write would then create the link's target. The link itself has to be
                // looked at.
                fs::create_symlink(tmp_.path() / "nowhere", file);
            } else if (k == "folder") {
                fs::create_directory(file);
            } else {
                // Opening a fifo for reading normally waits for a writer, so a check that simply
                // opened the file would hang here.
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            }
            PathEnvironment env;
            env.homeOverride = dir.string();
            const Result<AppPaths> paths = resolveAppPaths(env);
            ASSERT_FALSE(paths.ok());
            // rfind from position 0 tests for a beginning: the message must start with the full
            // path of the file at fault.
            EXPECT_EQ(paths.error().text.rfind(file.string() + " is ", 0), 0U) << paths.error().text;
        }
    }
    // The program's own files are fine, and so is anything else of the user's.
    const fs::path dir = tmp_.path() / "fine";
    fs::create_directory(dir);
    test::writeFile(dir / kSettingsFileName, "[A]\r\n");
    fs::create_symlink("/etc/hostname", dir / "notes-link");
    PathEnvironment env;
    env.homeOverride = dir.string();
    EXPECT_TRUE(resolveAppPaths(env).ok());
}

TEST_F(PathsTest, AFolderOrFileOfAnotherUserIsRefusedWithItsName) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder or a file to another user takes root";
    }
    constexpr uid_t kNobody = 65534;
    const fs::path theirs = tmp_.path() / "theirs";
    fs::create_directory(theirs);
    ::chmod(theirs.c_str(), 0700);
    // The mode is already 0700, so the owner is the one thing left to refuse.
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    PathEnvironment env;
    env.quibnetHome = theirs.string();
    Result<AppPaths> paths = resolveAppPaths(env);
    ASSERT_FALSE(paths.ok());
    EXPECT_EQ(paths.error().text, "The folder " + theirs.string() +
                                      " belongs to another user (uid 65534): Quibnet keeps its files only in a "
                                      "folder of your own");

    const fs::path ours = tmp_.path() / "ours";
    fs::create_directory(ours);
    ::chmod(ours.c_str(), 0700);
    test::writeFile(ours / kSettingsFileName, "[MISCELLANEOUS]\r\nLAUNCHCONN=/tmp/x\r\n");
    // This time the folder is the user's own and the settings file alone has another owner, so the
    // files need a check separate from the folder's.
    ASSERT_EQ(::chown((ours / kSettingsFileName).c_str(), kNobody, kNobody), 0);
    env.quibnetHome = ours.string();
    paths = resolveAppPaths(env);
    ASSERT_FALSE(paths.ok());
    EXPECT_EQ(paths.error().text, (ours / kSettingsFileName).string() +
                                      " belongs to another user (uid 65534): Quibnet uses only files of your own "
                                      "(remove it)");
}

TEST_F(PathsTest, FromProcessReadsTheEnvironmentAndTheExecutable) {
    const char* names[] = {"QUIBNET_HOME", "XDG_DATA_HOME", "HOME"};
    // Optional, so that a variable which was not set is removed again at the end and not left
    // behind as an empty one.
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* v = std::getenv(name);
        // Copies the text at once, because the pointer from getenv may no longer be valid after
        // the setenv calls below.
        saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("QUIBNET_HOME", "/q/home", 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/users/me", 1);

    const PathEnvironment env = PathEnvironment::fromProcess("/from/cli");

    // Restores the variables before the first expectation, so the real HOME is back whatever the
    // checks find.
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) {
            ::setenv(names[i], saved[i]->c_str(), 1);
        } else {
            ::unsetenv(names[i]);
        }
    }
    EXPECT_EQ(env.homeOverride, std::optional<std::string>("/from/cli"));
    EXPECT_EQ(env.quibnetHome, std::optional<std::string>("/q/home"));
    EXPECT_EQ(env.xdgDataHome, std::nullopt);
    EXPECT_EQ(env.home, std::optional<std::string>("/users/me"));
    // On Linux this link points to the running program, here the test binary itself.
    EXPECT_EQ(env.executable, fs::read_symlink("/proc/self/exe"));
}

}  // namespace
}  // namespace quibnet
