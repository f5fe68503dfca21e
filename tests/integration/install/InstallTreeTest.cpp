// `cmake --install` of this build into a DESTDIR of the build tree (staged once per test run by the
// CTest fixture integration_install.stage), under a prefix that only the install is given (the
// build was configured for another), as a package build stages its tree. The staged
// programs then run from there: they must find the support library and the keyring helper of
// their own tree, also once the tree is moved elsewhere, and hand --headless over to the daemon
// beside them. The staged desktop entry, metainfo and user unit name the installed programs and
// pass their validators.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "ProgramRun.h"
#include "common/DaemonRun.h"
#include "common/Process.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds for a sanitizer build on a loaded two-core machine; the usual run takes a fraction.
constexpr auto kStartLimit = 30s;
constexpr auto kStopLimit = 20s;

// A prefix of the install alone (the build was configured for /usr/local), and the DESTDIR where
// the test ...integration_install.stage has staged the tree under it.
constexpr const char* kPrefix = QUIBNET_STAGE_PREFIX;
constexpr const char* kDestdir = QUIBNET_STAGE_DESTDIR;

bool hasGui() {
    return !std::string(QUIBNET_GUI_BUILT_PATH).empty();
}

bool hasGraphViewer() {
    return !std::string(QUIBGFX_BUILT_PATH).empty();
}

// A folder of the layout below the prefix ("bin", "lib/quibnet", ...), as the build was told it.
fs::path underPrefix(const std::string& dir) {
    return fs::path(dir).is_absolute() ? fs::path(dir) : fs::path(kPrefix) / dir;
}

const fs::path kBinDir = underPrefix(QUIBNET_INSTALL_BINDIR);
const fs::path kPrivateDir = underPrefix(QUIBNET_INSTALL_PRIVATEDIR);
const fs::path kDataDir = underPrefix(QUIBNET_INSTALL_DATADIR);
const fs::path kManDir = underPrefix(QUIBNET_INSTALL_MANDIR);
const fs::path kUserUnitDir = underPrefix(QUIBNET_INSTALL_USERUNITDIR);

// The line of a key in a text file ("Exec=..."), without the key; nullopt when it has none.
std::optional<std::string> valueOf(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

// The files of a mapped program or library in a process (the last column of /proc/PID/maps).
std::set<std::string> mappedFiles(pid_t pid) {
    std::istringstream in(test::readFile("/proc/" + std::to_string(pid) + "/maps"));
    std::set<std::string> files;
    for (std::string line; std::getline(in, line);) {
        const auto slash = line.find('/');
        if (slash != std::string::npos) {
            files.insert(line.substr(slash));
        }
    }
    return files;
}

class InstallTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        destdir_ = kDestdir;
        ASSERT_TRUE(fs::exists(staged(kBinDir / "quibnetd")))
            << destdir_ << " holds no staged tree: the test integration_install.stage makes it (ctest runs it first)";
    }

    // A path of the installed tree as staged in the DESTDIR.
    fs::path staged(const fs::path& installed) const { return destdir_ / installed.relative_path(); }

    // The staged daemon, run in an environment of the test's own in a fresh app folder.
    std::unique_ptr<test::Process> startStagedDaemon(const fs::path& daemon, const std::string& name) {
        const fs::path home = scratch_ / (name + "-app");
        for (const char* setting :
             {"MISCELLANEOUS/LANGUAGE=1", "MISCELLANEOUS/CHECKUPDATES=0", "MISCELLANEOUS/CHECKUSERS=0"}) {
            const test::ProgramRun set = test::runToEnd(scratch_.path(), name + "-set",
                                                        {daemon.string(), "--home", home.string(), "--set", setting},
                                                        test::isolatedDaemonEnvironment(scratch_.path()));
            EXPECT_EQ(set.status, 0) << set.err;
        }
        test::Process::Options options;
        options.argv = {daemon.string(), "--home", home.string()};
        options.env = test::isolatedDaemonEnvironment(scratch_.path());
        options.outFile = scratch_ / (name + ".out");
        options.errFile = scratch_ / (name + ".err");
        return std::make_unique<test::Process>(std::move(options));
    }

    // Waits for the start-up line that tells how the key was loaded: it follows the support
    // library's load, and the keyring helper's answer (or the failure to run it) is in it.
    std::string waitForKeyLine(test::Process& daemon, const std::string& name) const {
        const fs::path out = scratch_ / (name + ".out");
        std::string line;
        test::waitUntil(
            [&] {
                std::istringstream in(test::readFile(out));
                for (std::string text; std::getline(in, text);) {
                    if (text.find("Password key: ") != std::string::npos) {
                        line = text;
                        return true;
                    }
                }
                return !daemon.running();
            },
            kStartLimit);
        return line;
    }

    void stop(test::Process& daemon, const std::string& name) const {
        daemon.signal(SIGTERM);
        EXPECT_EQ(daemon.wait(kStopLimit), 0) << test::readFile(scratch_ / (name + ".err"));
    }

    test::TempDir scratch_;
    fs::path destdir_;
};

TEST_F(InstallTreeTest, TheTreeHoldsTheProgramsInBinTheirOwnFilesInThePrivateFolderAndTheDesktopFiles) {
    struct Expected {
        fs::path path;
        bool executable;
    };
    std::vector<Expected> expected = {
        {kBinDir / "quibnetd", true},
        {kPrivateDir / "libquibnet_support.so", false},
        {kPrivateDir / "quibnet-keyring", true},
        {kManDir / "man1/quibnetd.1", false},
        {kUserUnitDir / "quibnetd.service", false},
    };
    if (hasGui()) {
        expected.push_back({kBinDir / "quibnet", true});
        expected.push_back({kManDir / "man1/quibnet.1", false});
        expected.push_back({kDataDir / "applications/quibnet.desktop", false});
        expected.push_back({kDataDir / "metainfo/org.quibnet.quibnet.metainfo.xml", false});
        expected.push_back({kDataDir / "icons/hicolor/scalable/apps/quibnet.svg", false});
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const std::string folder = std::to_string(size) + "x" + std::to_string(size);
            expected.push_back({kDataDir / "icons/hicolor" / folder / "apps/quibnet.png", false});
        }
    }
    if (hasGraphViewer()) {
        expected.push_back({kBinDir / "quibgfx", true});
        expected.push_back({kManDir / "man1/quibgfx.1", false});
    }

    std::set<fs::path> wanted;
    for (const Expected& file : expected) {
        SCOPED_TRACE(file.path.string());
        wanted.insert(file.path);
        struct stat st {};
        ASSERT_EQ(::stat(staged(file.path).c_str(), &st), 0) << "not installed";
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ((st.st_mode & S_IXUSR) != 0, file.executable);
        EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0U) << "writable by others";
    }
    // Nothing else: no helper or library left in bin, nothing outside the prefix.
    std::set<fs::path> installed;
    for (const auto& entry : fs::recursive_directory_iterator(destdir_)) {
        if (!entry.is_directory()) {
            installed.insert(fs::path("/") / entry.path().lexically_relative(destdir_));
        }
    }
    EXPECT_EQ(installed, wanted);
}

TEST_F(InstallTreeTest, TheDesktopEntryAndTheUserUnitStartTheInstalledProgramsAndPassTheirValidators) {
    const fs::path unitFile = staged(kUserUnitDir / "quibnetd.service");
    const std::string unit = test::readFile(unitFile);
    // What `systemctl --user enable --now quibnetd` runs: the daemon of this install.
    EXPECT_EQ(valueOf(unit, "ExecStart"), (kBinDir / "quibnetd").string());
    EXPECT_EQ(valueOf(unit, "WantedBy"), "default.target");

    // systemd's own check of the unit, with its program where the staged tree has it.
    const fs::path analyze = test::toolPath("systemd-analyze");
    ASSERT_FALSE(analyze.empty()) << "systemd-analyze is missing";
    const fs::path runtimeDir = scratch_ / "runtime";
    fs::create_directory(runtimeDir);
    fs::permissions(runtimeDir, fs::perms::owner_all);
    const fs::path unitCopy = scratch_ / "quibnetd.service";
    std::string text = unit;
    text.replace(text.find((kBinDir / "quibnetd").string()), (kBinDir / "quibnetd").string().size(),
                 staged(kBinDir / "quibnetd").string());
    test::writeFile(unitCopy, text);
    const test::ProgramRun verify =
        test::runToEnd(scratch_.path(), "verify", {analyze.string(), "verify", "--user", unitCopy.string()},
                       {{"XDG_RUNTIME_DIR", runtimeDir.string()}, {"HOME", scratch_.path().string()}});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_EQ(verify.err, "");

    if (!hasGui()) {
        return;
    }
    const fs::path desktopFile = staged(kDataDir / "applications/quibnet.desktop");
    const std::string desktop = test::readFile(desktopFile);
    EXPECT_EQ(valueOf(desktop, "Exec"), (kBinDir / "quibnet").string());
    EXPECT_EQ(valueOf(desktop, "TryExec"), (kBinDir / "quibnet").string());
    EXPECT_EQ(valueOf(desktop, "Icon"), "quibnet");

    struct Validator {
        const char* tool;
        std::vector<std::string> arguments;
    };
    const Validator validators[] = {
        {"desktop-file-validate", {desktopFile.string()}},
        {"appstreamcli",
         {"validate", "--no-net", "--pedantic",
          staged(kDataDir / "metainfo/org.quibnet.quibnet.metainfo.xml").string()}},
    };
    for (const Validator& validator : validators) {
        SCOPED_TRACE(validator.tool);
        const fs::path tool = test::toolPath(validator.tool);
        ASSERT_FALSE(tool.empty()) << validator.tool << " is missing: scripts/install-deps.sh installs it";
        std::vector<std::string> argv{tool.string()};
        argv.insert(argv.end(), validator.arguments.begin(), validator.arguments.end());
        const test::ProgramRun run = test::runToEnd(scratch_.path(), validator.tool, argv);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        // desktop-file-validate prints only what is wrong; appstreamcli also its verdict.
        if (std::string(validator.tool) == "desktop-file-validate") {
            EXPECT_EQ(run.out + run.err, "");
        } else {
            EXPECT_EQ(run.out.find("W:"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("P:"), std::string::npos) << run.out;
        }
    }
}

TEST_F(InstallTreeTest, TheStagedProgramsRunFromTheTree) {
    const test::ProgramRun version =
        test::runToEnd(scratch_.path(), "version", {staged(kBinDir / "quibnetd").string(), "--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "Quibnet v" QUIBNET_VERSION_TEXT " build " + std::to_string(QUIBNET_BUILD_NUMBER) + "\n");
    if (hasGui()) {
        // No display: --help never needs one.
        const test::ProgramRun help =
            test::runToEnd(scratch_.path(), "help", {staged(kBinDir / "quibnet").string(), "--help"},
                           {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.out.rfind("Usage: quibnet [--home DIR] [--headless]\n", 0), 0U) << help.out;
    }
}

TEST_F(InstallTreeTest, TheStagedDaemonLoadsTheSupportLibraryAndRunsTheKeyringHelperOfItsTree) {
    const auto daemon = startStagedDaemon(staged(kBinDir / "quibnetd"), "daemon");
    const std::string keyLine = waitForKeyLine(*daemon, "daemon");
    ASSERT_FALSE(keyLine.empty()) << test::readFile(scratch_ / "daemon.out") << test::readFile(scratch_ / "daemon.err");

    const std::set<std::string> mapped = mappedFiles(daemon->pid());
    EXPECT_EQ(mapped.count(staged(kPrivateDir / "libquibnet_support.so").string()), 1U);
    EXPECT_EQ(
        std::count_if(mapped.begin(), mapped.end(),
                      [](const std::string& file) { return file.find("libquibnet_support") != std::string::npos; }),
        1);
    // The helper ran and answered that the test's session bus has no Secret Service; the key
    // store's own words for a helper it could not run or that said nothing are not there.
    EXPECT_NE(keyLine.find("the Secret Service is not available"), std::string::npos) << keyLine;
    EXPECT_EQ(keyLine.find("cannot run"), std::string::npos) << keyLine;
    EXPECT_EQ(keyLine.find("keyring helper"), std::string::npos) << keyLine;
    stop(*daemon, "daemon");
}

TEST_F(InstallTreeTest, AMovedTreeFindsItsOwnFilesWhereItNowIs) {
    // The daemon and its private folder copied elsewhere in the same layout, as a user may move
    // an unpacked tree; the keyring helper is left behind, so the key line names the path where
    // the moved daemon looked for it.
    const fs::path moved = scratch_ / "moved";
    const auto inMoved = [&](const fs::path& installed) { return moved / installed.lexically_relative(kPrefix); };
    fs::create_directories(inMoved(kBinDir));
    fs::create_directories(inMoved(kPrivateDir));
    fs::copy_file(staged(kBinDir / "quibnetd"), inMoved(kBinDir / "quibnetd"));
    fs::copy_file(staged(kPrivateDir / "libquibnet_support.so"), inMoved(kPrivateDir / "libquibnet_support.so"));

    const auto daemon = startStagedDaemon(inMoved(kBinDir / "quibnetd"), "moved");
    const std::string keyLine = waitForKeyLine(*daemon, "moved");
    ASSERT_FALSE(keyLine.empty()) << test::readFile(scratch_ / "moved.out") << test::readFile(scratch_ / "moved.err");
    EXPECT_EQ(mappedFiles(daemon->pid()).count(inMoved(kPrivateDir / "libquibnet_support.so").string()), 1U);
    EXPECT_NE(keyLine.find("cannot run " + inMoved(kPrivateDir / "quibnet-keyring").string()), std::string::npos)
        << keyLine;
    stop(*daemon, "moved");
}

TEST_F(InstallTreeTest, TheStagedTrayProgramHandsHeadlessOverToTheDaemonBesideIt) {
    if (!hasGui()) {
        GTEST_SKIP() << "the tray program is not built";
    }
    test::Process::Options options;
    options.argv = {staged(kBinDir / "quibnet").string(), "--headless", "--home", (scratch_ / "headless-app").string()};
    options.env = test::isolatedDaemonEnvironment(scratch_.path());
    options.outFile = scratch_ / "headless.out";
    options.errFile = scratch_ / "headless.err";
    test::Process process(std::move(options));
    const fs::path exe = "/proc/" + std::to_string(process.pid()) + "/exe";
    const fs::path daemon = staged(kBinDir / "quibnetd");
    EXPECT_TRUE(test::waitUntil(
        [&] {
            std::error_code ec;
            return fs::read_symlink(exe, ec) == daemon || !process.running();
        },
        kStartLimit));
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(exe, ec), daemon) << test::readFile(scratch_ / "headless.err");
    // Stopped once it runs (its stop signals are handled from then on).
    EXPECT_FALSE(waitForKeyLine(process, "headless").empty()) << test::readFile(scratch_ / "headless.err");
    stop(process, "headless");
}

}  // namespace
}  // namespace quibnet
