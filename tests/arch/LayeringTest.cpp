// Dependencies between the folders of src/ point one way:
//
//   main -> app -> subsystems (link, traffic, notify, tools, sntp, web, config) -> base -> platform
//
// A subsystem never includes app/ or another subsystem (the timeout socket that the mail client
// shares with the tools is the one exception), base never includes a subsystem, and nothing that
// is not a window includes a window. The rule table below is the one docs/ARCHITECTURE.md shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "IncludeScan.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

const std::set<std::string> kSubsystems = {"link", "traffic", "notify", "tools", "sntp", "web", "config"};

// The room of a file, from its path below src/: "app", "app/ui", "base", "platform",
// "platform/qt", "link", "link/ui", ..., "main", "support", "keyring".
std::string roomOf(const fs::path& relative) {
    std::vector<std::string> parts;
    for (const fs::path& part : relative.parent_path()) {
        parts.push_back(part.string());
    }
    if (parts.empty()) {
        return "";
    }
    if (parts.size() > 1 && (parts[1] == "ui" || (parts[0] == "platform" && parts[1] == "qt"))) {
        return parts[0] + "/" + parts[1];
    }
    return parts[0];
}

bool isWindowRoom(const std::string& room) {
    return room.ends_with("/ui") || room == "platform/qt";
}

// The subsystem or layer a room belongs to: "link/ui" is part of "link".
std::string layerOf(const std::string& room) {
    const auto slash = room.find('/');
    return slash == std::string::npos ? room : room.substr(0, slash);
}

// Whether a file in room `from` may include the project header `target` (a path below src/).
// Returns the reason it may not, or "" when it may.
std::string refusal(const std::string& from, const std::string& target) {
    const std::string to = roomOf(fs::path(target));
    if (to.empty()) {
        return "";  // a generated header of the build (StringIds.h)
    }
    const std::string fromLayer = layerOf(from);
    const std::string toLayer = layerOf(to);
    if (isWindowRoom(to) && !isWindowRoom(from) && !(from == "main")) {
        return "a file that is not a window includes a window";
    }
    if (fromLayer == "main") {
        return "";
    }
    if (toLayer == "main") {
        return "nothing includes the entry points";
    }
    // The support library and the keyring helper are programs of their own: they include only
    // themselves (the helper also the shape of the key it hands over), and the program includes
    // only their published interface.
    if (fromLayer == "support" || fromLayer == "keyring") {
        const bool keyShape = fromLayer == "keyring" && target == "platform/SecretKeyStore.h";
        return toLayer == fromLayer || keyShape ? "" : "the " + fromLayer + " program includes nothing of the program";
    }
    if (toLayer == "support") {
        return target == "support/QuibnetSupport.h" ? "" : "only the support library's interface is shared";
    }
    if (toLayer == "keyring") {
        return target == "keyring/KeyringProtocol.h" && from == "platform"
                   ? ""
                   : "only the key store speaks to the keyring helper";
    }
    if (fromLayer == "platform") {
        return toLayer == "platform" ? "" : "the platform layer includes nothing above it";
    }
    if (fromLayer == "base") {
        return toLayer == "base" || toLayer == "platform" ? "" : "base includes only itself and the platform";
    }
    if (kSubsystems.count(fromLayer) != 0) {
        if (toLayer == fromLayer || toLayer == "base" || toLayer == "platform") {
            return "";
        }
        if (fromLayer == "notify" && target == "tools/TimeoutSocket.h") {
            return "";  // the timeout socket is shared by the mail client and the tools
        }
        return toLayer == "app" ? "a subsystem includes the application" : "a subsystem includes another subsystem";
    }
    if (fromLayer == "app") {
        return "";  // the engine wires the subsystems together
    }
    return "a folder the layering does not know: add it to the rules";
}

TEST(Layering, RulesRefuseEveryUpwardOrSidewaysInclude) {
    struct Case {
        const char* from;
        const char* target;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"app", "link/LinkSupervisor.h", true},
        {"app", "base/ProfileStore.h", true},
        {"app", "app/ui/MonitorDlg.h", false},
        {"app/ui", "traffic/ui/TrafficWnd.h", true},
        {"app/ui", "platform/qt/QtTimerHost.h", true},
        {"link", "base/SettingsKeys.h", true},
        {"link", "platform/Dialer.h", true},
        {"link", "app/Monitor.h", false},
        {"link", "notify/DynDns.h", false},
        {"traffic", "traffic/ui/TrafficWnd.h", false},
        {"traffic/ui", "app/ui/QtTimerHost.h", false},
        {"traffic/ui", "platform/qt/QtTimerHost.h", true},
        {"traffic/ui", "traffic/TrafficGeometry.h", true},
        {"notify", "tools/TimeoutSocket.h", true},
        {"notify", "tools/Whois.h", false},
        {"tools", "notify/SmtpMail.h", false},
        {"sntp", "base/StringTable.h", true},
        {"config", "app/Monitor.h", false},
        {"base", "platform/Paths.h", true},
        {"base", "link/Scheduler.h", false},
        {"base", "app/Controls.h", false},
        {"platform", "base/ProfileStore.h", false},
        {"platform", "keyring/KeyringProtocol.h", true},
        {"platform/qt", "platform/MainThread.h", true},
        {"link", "support/QuibnetSupport.h", true},
        {"support", "base/FormatText.h", false},
        {"keyring", "platform/SecretKeyStore.h", true},
        {"keyring", "platform/Paths.h", false},
        {"platform", "support/QuibnetSupport.h", true},
        {"main", "app/ui/MonitorDlg.h", true},
        {"app", "main/Something.h", false},
        {"StringIds.h", "StringIds.h", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.from, c.target).empty(), c.allowed) << c.from << " -> " << c.target;
    }
}

TEST(Layering, NoFileOfSrcIncludesAgainstTheLayers) {
    const fs::path root = ARCH_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root)) << root;

    std::vector<std::string> offenders;
    std::size_t edges = 0;
    arch::forEachInclude(
        root, [](const fs::path&) { return true; },
        [&](const arch::IncludeLine& include) {
            // A quoted include that is not a path below src/ is the build's generated header.
            if (!include.quoted || include.target.find('/') == std::string::npos) {
                return;
            }
            ++edges;
            const std::string why = refusal(roomOf(include.relative), include.target);
            if (!why.empty()) {
                offenders.push_back("src/" + include.relative.string() + ":" + std::to_string(include.number) + ": " +
                                    include.target + " (" + why + ")");
            }
        });
    EXPECT_GT(edges, 100u);
    EXPECT_TRUE(offenders.empty()) << "includes against the layers:" << arch::listed(offenders);
}

}  // namespace
}  // namespace quibnet
