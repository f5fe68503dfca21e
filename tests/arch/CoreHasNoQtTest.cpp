// The engine builds without Qt: no source outside the windows (*/ui), the platform's Qt adapters
// (platform/qt) and the GUI entry point (src/main/gui*) includes a Qt header, and nothing quibnet_core links or
// compiles with is Qt.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <link.h>

#include "IncludeScan.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Whether the target of an #include is Qt's (or a window's, which is Qt by definition).
bool isQtInclude(const std::string& target) {
    const fs::path path(target);
    const std::string file = path.filename().string();
    std::vector<std::string> parts;
    for (const fs::path& part : path) {
        parts.push_back(part.string());
    }
    static const std::regex kClassHeader("Q[A-Za-z0-9_]*");  // QString, QObject, QtCore: no extension
    static const std::regex kModuleDir("Qt[A-Za-z0-9]+");    // QtCore/qglobal.h, QtWidgets/QWidget
    // Qt's lowercase headers look like any library's, so only the common ones and qt*.h count.
    static const std::regex kLowerHeader("qt[a-z0-9_-]*\\.h");  // qtconfig.h, qtcoreglobal.h
    static const std::set<std::string> kLowerQtHeaders = {
        "qglobal.h", "qobject.h", "qstring.h", "qcoreapplication.h", "qapplication.h", "qwidget.h",
        "qtimer.h",  "qthread.h", "qdebug.h",  "qbytearray.h",       "qvariant.h",
    };

    for (const std::string& part : parts) {
        const std::string p = lower(part);
        if (p == "qt5" || p == "qt6" || p == "qt" || p == "ui") {
            return true;
        }
    }
    if (parts.size() > 1 && std::regex_match(parts.front(), kModuleDir)) {
        return true;
    }
    if (std::regex_match(file, kClassHeader)) {
        return true;
    }
    if (std::regex_match(file, kLowerHeader) || kLowerQtHeaders.count(file) != 0) {
        return true;
    }
    // Files Qt's tools generate: moc output and uic forms.
    return file.starts_with("moc_") || file.ends_with(".moc") || (file.starts_with("ui_") && file.ends_with(".h"));
}

TEST(CoreHasNoQt, MatcherRecognisesQtIncludes) {
    struct Case {
        const char* target;
        bool qt;
    };
    const std::vector<Case> cases = {
        {"QString", true},
        {"QtCore", true},
        {"QtWidgets/QWidget", true},
        {"QtCore/qglobal.h", true},
        {"qglobal.h", true},
        {"qtconfig.h", true},
        {"qt6/QtCore/QObject", true},
        {"x86_64-linux-gnu/qt6/QtGui/QIcon", true},
        {"platform/qt/QtMainThread.h", true},
        {"MonitorDlg.moc", true},
        {"moc_MonitorDlg.cpp", true},
        {"ui_About.h", true},
        {"queue", false},
        {"quadmath.h", false},
        {"app/Quibnet.h", false},
        {"base/EventLog.h", false},
        {"platform/Paths.h", false},
        {"systemd/sd-bus.h", false},
        {"curl/curl.h", false},
        {"build/quiet.h", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isQtInclude(c.target), c.qt) << c.target;
    }
}

// Files that may use Qt: anything under a folder named ui, the Qt adapters of the platform
// interfaces (platform/qt), and the GUI entry point.
bool mayUseQt(const fs::path& relative) {
    for (const fs::path& part : relative.parent_path()) {
        if (part == "ui") {
            return true;
        }
    }
    if (relative.parent_path() == fs::path("platform") / "qt") {
        return true;
    }
    const auto first = relative.begin();
    return first != relative.end() && *first == "main" && relative.filename().string().starts_with("gui");
}

TEST(CoreHasNoQt, NoSourceOutsideTheWindowsIncludesAQtHeader) {
    const fs::path root = ARCH_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root)) << root;

    std::vector<std::string> offenders;
    const std::size_t scanned = arch::forEachInclude(
        root, [](const fs::path& relative) { return !mayUseQt(relative); },
        [&](const arch::IncludeLine& include) {
            if (isQtInclude(include.target)) {
                offenders.push_back("src/" + include.relative.string() + ":" + std::to_string(include.number) + ": " +
                                    include.line);
            }
        });
    EXPECT_GT(scanned, 0u);
    EXPECT_TRUE(offenders.empty()) << "Qt headers included outside */ui, platform/qt and src/main/gui*:"
                                   << arch::listed(offenders);
}

// What CMake gives the core: its link libraries, and the include folders and definitions it
// compiles with (these last two gather the usage requirements of every target it links, so a
// Qt target reached through another library shows up there too).
TEST(CoreHasNoQt, CoreTargetLinksAndCompilesWithNoQt) {
    std::ifstream in(ARCH_LINK_LIST);
    ASSERT_TRUE(in) << ARCH_LINK_LIST;
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    ASSERT_NE(text.find("links:"), std::string::npos) << text;

    std::vector<std::string> hits;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ';')) {
        const std::string l = lower(item);
        if (l.find("qt5") != std::string::npos || l.find("qt6") != std::string::npos ||
            l.find("libqt") != std::string::npos || l.find("qt_core_lib") != std::string::npos ||
            l.find("qt_widgets_lib") != std::string::npos || l.find("qt_gui_lib") != std::string::npos) {
            hits.push_back(item);
        }
    }
    std::ostringstream list;
    for (const std::string& h : hits) {
        list << "\n  " << h;
    }
    EXPECT_TRUE(hits.empty()) << "quibnet_core reaches Qt:" << list.str();
}

// This program links the core alone, with every library on its link line kept: no Qt library
// may be loaded into it.
TEST(CoreHasNoQt, AProgramLinkingTheCoreLoadsNoQtLibrary) {
    std::vector<std::string> loaded;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name != nullptr && *info->dlpi_name != '\0') {
                static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            }
            return 0;
        },
        &loaded);
    ASSERT_FALSE(loaded.empty());
    for (const std::string& object : loaded) {
        const std::string name = fs::path(object).filename().string();
        EXPECT_FALSE(name.starts_with("libQt")) << object;
    }
}

}  // namespace
}  // namespace quibnet
