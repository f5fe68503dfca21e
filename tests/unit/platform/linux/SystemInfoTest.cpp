/*
 * Checks SystemInfoLinux by handing it a SystemInfoSources whose file lists, sysfs folder, pppd
 * search path, bus switch and interface callback point at test data instead of the host. Each such
 * test starts from fixtureSources, changes the one source it is about, builds the object from it
 * and compares the result. The platform line still begins with the running kernel's uname, so its
 * expected text is computed at run time. One test leaves the fixtures aside and lists the real
 * interfaces, checking only what holds on a Linux host with loopback.
 */
#include "platform/linux/SystemInfoLinux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/utsname.h>

#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

// Fixtures are found from the source tree, so the tests do not depend on the working directory.
fs::path dataDir() {
    return test::sourceDir() / "tests" / "data";
}

using InterfaceList = std::vector<std::pair<unsigned, std::string>>;

// With no search path and the bus switched off, both routes to a dial-up service start closed; a
// test that expects one must open it itself.
SystemInfoSources fixtureSources(InterfaceList interfaces) {
    SystemInfoSources sources;
    sources.osReleaseFiles = {dataDir() / "os-release" / "etc-os-release",
                              dataDir() / "os-release" / "usr-lib-os-release"};
    sources.sysClassNet = dataDir() / "sysfs-net";
    sources.pppdSearchPath = {};
    sources.querySystemBus = false;
    // The lambda owns the list and returns a copy on each call, so it stays valid after this
    // function returns and repeated listings agree.
    sources.listInterfaces = [interfaces = std::move(interfaces)]() -> Result<InterfaceList> { return interfaces; };
    return sources;
}

// Ends in a blank so that the caller can append the pretty name directly. The machine field of
// uname is not part of the line.
std::string unameStart() {
    struct utsname names {};
    EXPECT_EQ(::uname(&names), 0);
    return std::string(names.sysname) + " " + names.release + " " + names.version + " ";
}

TEST(SystemInfoTest, PrettyNameFollowsShellQuoting) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // Quotes and backslashes decide the result: single quotes keep \n as two characters, double
    // quotes turn \$ into $, and an opening quote without its partner stays in the value. A later
    // assignment replaces an earlier one, and a key must match whole, so PRETTY_NAMES does not
    // count.
    const std::vector<Case> cases = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted \\n kept'\n", "Single quoted \\n kept"},
        {"PRETTY_NAME=Unquoted\n", "Unquoted"},
        {"PRETTY_NAME=\"Escapes \\\"in\\\" \\\\ \\$HOME\"\n", "Escapes \"in\" \\ $HOME"},
        {"# PRETTY_NAME=\"commented\"\nNAME=x\n", std::nullopt},
        {"NAME=x\r\nPRETTY_NAME=\"CRLF file\"\r\n", "CRLF file"},
        {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"last wins\"\n", "last wins"},
        {"  PRETTY_NAME = \"blanks around\"  \n", "blanks around"},
        {"PRETTY_NAMES=\"other key\"\nXPRETTY_NAME=y\n", std::nullopt},
        {"PRETTY_NAME=\"no final newline\"", "no final newline"},
        {"PRETTY_NAME=\"unbalanced\n", "\"unbalanced"},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prettyNameOf(c.text), c.expected) << c.text;
    }
}

// A missing first file leads to the next one, but a first file without the key ends the search and
// gives "Linux".
TEST(SystemInfoTest, PlatformLineIsUnameThenPrettyName) {
    struct Case {
        const char* name;
        std::vector<fs::path> files;
        std::string prettyName;
    };
    const fs::path osr = dataDir() / "os-release";
    const std::vector<Case> cases = {
        {"etc first", {osr / "etc-os-release", osr / "usr-lib-os-release"}, "Debian GNU/Linux 12 (bookworm)"},
        {"usr/lib when etc is missing", {osr / "missing", osr / "usr-lib-os-release"}, "Fallback OS 1.0 \"LTS\""},
        // The first file that exists is the one; its lack of a name is not made up elsewhere.
        {"no PRETTY_NAME", {osr / "no-pretty-name", osr / "usr-lib-os-release"}, "Linux"},
        {"neither file", {osr / "missing", osr / "missing-too"}, "Linux"},
    };
    for (const Case& c : cases) {
        SystemInfoSources sources = fixtureSources({});
        sources.osReleaseFiles = c.files;
        EXPECT_EQ(SystemInfoLinux(sources).platformLine(), unameStart() + c.prettyName) << c.name;
    }
    // An empty pretty name must not leave a blank at the end of the line.
    EXPECT_EQ(formatPlatformLine("Linux", "6.1.0", "#1 SMP", ""), "Linux 6.1.0 #1 SMP");
}

TEST(SystemInfoTest, AdaptersComeFromSysfsInTheKernelsOrder) {
    // The gaps in the numbering (3, 5, 9, 12) tell the kernel's index apart from the position in
    // the list: enp3s0 is fourth but must report 5.
    const SystemInfoLinux info(
        fixtureSources({{1, "lo"}, {2, "eth0"}, {3, "wlan0"}, {5, "enp3s0"}, {9, "ppp0"}, {12, "gone0"}}));
    const auto adapters = info.adapters();
    ASSERT_TRUE(adapters.ok()) << adapters.error().text;
    struct Expected {
        std::string description;
        unsigned index;
        std::optional<std::uint64_t> speed;
        std::optional<unsigned> mtu;
    };
    // An unreadable value leaves its field empty and keeps the adapter in the list; it is not an
    // error for the whole call. 2500 Mb/s becomes 2500000000, which no longer fits a signed 32-bit
    // integer.
    const std::vector<Expected> expected = {
        {"lo", 1, std::nullopt, 65536},              // speed unreadable (the kernel says EINVAL)
        {"eth0 (e1000e)", 2, 1000000000ULL, 1500},   // Mb/s to bits per second
        {"wlan0 (iwlwifi)", 3, std::nullopt, 1500},  // -1: speed unknown
        {"enp3s0", 5, 2500000000ULL, std::nullopt},  // a device without driver; MTU not a number
        {"ppp0", 9, std::nullopt, 1492},             // virtual: no device folder
        {"gone0", 12, std::nullopt, std::nullopt},   // vanished between listing and reading
    };
    // The loop below indexes both lists, so a difference in length has to stop the test here.
    ASSERT_EQ(adapters->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const AdapterInfo& a = (*adapters)[i];
        EXPECT_EQ(a.description, expected[i].description) << i;
        EXPECT_EQ(a.index, expected[i].index) << i;
        EXPECT_EQ(a.speedBitsPerSecond, expected[i].speed) << i;
        EXPECT_EQ(a.mtu, expected[i].mtu) << i;
        // The name is the description up to its first blank: "eth0 (e1000e)" gives "eth0". For
        // "lo" find returns npos and substr keeps the whole text.
        EXPECT_EQ(a.name, expected[i].description.substr(0, expected[i].description.find(' '))) << i;
    }
}

// A failed listing fails the whole call and keeps its code, unlike an unreadable sysfs value.
TEST(SystemInfoTest, AdapterListingErrorsAreReturned) {
    SystemInfoSources sources = fixtureSources({});
    sources.listInterfaces = []() -> Result<InterfaceList> { return Error{"Cannot list", 24}; };
    const auto adapters = SystemInfoLinux(sources).adapters();
    ASSERT_FALSE(adapters.ok());
    EXPECT_EQ(adapters.error().code, 24);
}

TEST(SystemInfoTest, RealInterfacesAreSortedByIndexAndIncludeLoopback) {
    const auto interfaces = systemInterfaces();
    ASSERT_TRUE(interfaces.ok()) << interfaces.error().text;
    ASSERT_FALSE(interfaces->empty());
    bool loopback = false;
    for (std::size_t i = 0; i < interfaces->size(); ++i) {
        if (i > 0) {
            // Strictly less, so a repeated index fails as well as a wrong order.
            EXPECT_LT((*interfaces)[i - 1].first, (*interfaces)[i].first);
        }
        loopback = loopback || (*interfaces)[i].second == "lo";
    }
    EXPECT_TRUE(loopback);

    const auto adapters = SystemInfoLinux().adapters();
    ASSERT_TRUE(adapters.ok());
    // The interfaces are listed twice, so the equal count relies on none being added or removed in
    // between.
    ASSERT_EQ(adapters->size(), interfaces->size());
    for (const AdapterInfo& a : *adapters) {
        // Only loopback is checked for values, because the other adapters differ from host to
        // host.
        if (a.description == "lo") {
            EXPECT_TRUE(a.mtu.has_value());
            EXPECT_FALSE(a.speedBitsPerSecond.has_value());
        }
    }
}

TEST(SystemInfoTest, DialUpServiceIsAnExecutablePppdInTheSearchPath) {
    test::TempDir tmp;
    const fs::path empty = tmp / "empty";
    const fs::path plain = tmp / "plain";
    const fs::path exec = tmp / "exec";
    const fs::path dir = tmp / "dir";
    // In the last entry pppd is itself a folder. Folders normally carry execute bits, so a check
    // of permissions alone would accept it.
    for (const fs::path& p : {empty, plain, exec, dir / "pppd"}) {
        fs::create_directories(p);
    }
    test::writeFile(plain / "pppd", "#!/bin/sh\n");
    // chmod sets the mode outright, so the umask has no say in whether a file counts as
    // executable.
    ASSERT_EQ(::chmod((plain / "pppd").c_str(), 0644), 0);
    test::writeFile(exec / "pppd", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((exec / "pppd").c_str(), 0755), 0);

    struct Case {
        const char* name;
        std::vector<fs::path> search;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"nothing to search", {}, false},
        {"no pppd", {empty}, false},
        {"not executable", {plain}, false},
        {"a folder named pppd", {dir}, false},
        {"found in a later folder", {empty, plain, exec}, true},
    };
    for (const Case& c : cases) {
        SystemInfoSources sources = fixtureSources({});
        sources.pppdSearchPath = c.search;
        const SystemInfoLinux info(sources);
        // The bus is off in these sources, so both answers must follow the search path alone.
        EXPECT_EQ(info.pppdInstalled(), c.expected) << c.name;
        EXPECT_EQ(info.dialUpServiceAvailable(), c.expected) << c.name;
    }
}

TEST(SystemInfoTest, AMissingSystemBusMeansNoNetworkManager) {
    test::TempDir tmp;
    // The socket path lies in a fresh temporary folder where nothing listens, so connecting fails
    // whether or not the host runs a system bus.
    const std::string address = "unix:path=" + (tmp / "no-bus-here").string();
    ASSERT_EQ(::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1), 0);
    SystemInfoSources sources = fixtureSources({});
    sources.querySystemBus = true;
    const SystemInfoLinux info(sources);
    // EXPECT lets the test go on after a failure, so the variable is still removed at the end and
    // does not reach later tests. The search path is empty, which leaves the bus as the only
    // possible source of a dial-up service.
    EXPECT_FALSE(info.networkManagerOnSystemBus());
    EXPECT_FALSE(info.dialUpServiceAvailable());
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace quibnet
