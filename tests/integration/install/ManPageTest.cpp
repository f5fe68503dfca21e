// Each program's manual page has an entry under OPTIONS for every option that the program's
// --help prints, and none for an option it does not take; its SYNOPSIS names every option of the
// usage lines; its FILES name every file the sources name, and its ENVIRONMENT every variable
// they read; and man renders it without a warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

struct Program {
    std::string name;
    fs::path built;
};

std::vector<Program> programs() {
    std::vector<Program> list{{"quibnetd", QUIBNETD_BUILT_PATH}};
    if (!std::string(QUIBNET_GUI_BUILT_PATH).empty()) {
        list.push_back({"quibnet", QUIBNET_GUI_BUILT_PATH});
    }
    return list;
}

fs::path manPageOf(const Program& program) {
    return test::sourceDir() / "resources/man" / (program.name + ".1");
}

// A short form that the usage does not list but both programs take.
const std::set<std::string> kUnlistedAliases = {"-h"};

// Every option word of a text: "--home", "--set-secret", "-h"; not the hyphens inside words
// ("dial-up") or paths.
std::set<std::string> optionsIn(const std::string& text) {
    static const std::regex option(R"((^|[\s\[|(,"])(--?[a-z][a-z0-9]*(-[a-z0-9]+)*))");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
        found.insert((*it)[2].str());
    }
    return found;
}

// A roff line as it reads: \- is a hyphen; font changes, \& and \c leave nothing.
std::string plainRoff(const std::string& line) {
    static const std::regex escapes(R"(\\f[BIRP]|\\&|\\c)");
    std::string text = std::regex_replace(line, escapes, "");
    for (std::string::size_type at = 0; (at = text.find("\\-", at)) != std::string::npos;) {
        text.replace(at, 2, "-");
    }
    return text;
}

struct ManPage {
    std::set<std::string> entries;            // the options that tag an entry (.TP) under OPTIONS
    std::set<std::string> synopsis;           // the options named in SYNOPSIS
    std::map<std::string, std::string> text;  // each section's text as it reads
};

ManPage readManPage(const fs::path& file) {
    std::istringstream in(test::readFile(file));
    ManPage page;
    std::string section;
    bool tagNext = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH ", 0) == 0) {
            section = line.substr(4);
            tagNext = false;
            continue;
        }
        const std::string text = plainRoff(line);
        page.text[section] += text + "\n";
        if (section == "SYNOPSIS") {
            const std::set<std::string> options = optionsIn(text);
            page.synopsis.insert(options.begin(), options.end());
        } else if (section == "OPTIONS") {
            if (line == ".TP") {
                tagNext = true;
            } else if (tagNext) {
                const std::set<std::string> options = optionsIn(text);
                page.entries.insert(options.begin(), options.end());
                tagNext = false;
            }
        }
    }
    return page;
}

// The usage lines of --help: from "Usage:" to the first empty line.
std::string usageLines(const std::string& help) {
    const auto end = help.find("\n\n");
    return help.substr(0, end);
}

TEST(ManPageTest, EveryOptionOfTheHelpHasAnEntryAndEveryEntryIsAnOption) {
    const test::TempDir scratch;
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        const test::ProgramRun help = test::runToEnd(scratch.path(), program.name + "-help",
                                                     {program.built.string(), "--help"}, {{"DISPLAY", std::nullopt}});
        ASSERT_EQ(help.status, 0) << help.err;
        const std::set<std::string> helpOptions = optionsIn(help.out);
        ASSERT_TRUE(helpOptions.count("--help") == 1 && helpOptions.count("--home") == 1) << help.out;

        const fs::path file = manPageOf(program);
        ASSERT_TRUE(fs::exists(file)) << file;
        const ManPage page = readManPage(file);
        for (const std::string& option : helpOptions) {
            EXPECT_EQ(page.entries.count(option), 1U)
                << file.filename().string() << " has no entry under OPTIONS for " << option;
        }
        for (const std::string& option : page.entries) {
            EXPECT_TRUE(helpOptions.count(option) == 1 || kUnlistedAliases.count(option) == 1)
                << file.filename().string() << " documents " << option << ", which " << program.name
                << " --help does not list";
        }
        for (const std::string& option : optionsIn(usageLines(help.out))) {
            EXPECT_EQ(page.synopsis.count(option), 1U)
                << file.filename().string() << "'s SYNOPSIS does not name " << option;
        }
        // The aliases are real: each prints the same usage.
        for (const std::string& alias : kUnlistedAliases) {
            const test::ProgramRun run =
                test::runToEnd(scratch.path(), program.name + "-alias", {program.built.string(), alias});
            EXPECT_EQ(run.status, 0) << alias << ": " << run.err;
            EXPECT_EQ(run.out, help.out) << alias;
        }
    }
}

// What the sources under src/ name: the files of the app folder, the key's folder and the program's
// own folder (the constants k...FileName and k...FolderName), and the environment variables read
// (getenv and its wrappers env...() and environment...(), the constants k...EnvVar and
// k...Variable). A name that only the windows use (src/*/ui/, src/platform/qt/, src/main/gui*)
// concerns the tray program alone.
struct SourceNames {
    std::map<std::string, bool> files;      // name -> only the tray program's
    std::map<std::string, bool> variables;  // name -> only the tray program's
};

bool trayProgramOnly(const fs::path& file) {
    const std::string path = file.generic_string();
    return path.find("/ui/") != std::string::npos || path.find("/platform/qt/") != std::string::npos ||
           file.filename().string().rfind("gui", 0) == 0;
}

void addName(std::map<std::string, bool>& names, const std::string& name, bool trayOnly) {
    const auto [at, added] = names.emplace(name, trayOnly);
    if (!added) {
        at->second = at->second && trayOnly;
    }
}

SourceNames namesInSources() {
    static const std::regex fileName(R"re(\bk\w*(FileName|FolderName)\s*=\s*"([^"]+)")re");
    static const std::regex variable(
        R"re(\b(getenv|qgetenv|env\w*|environment\w*|qEnvironmentVariable\w*)\(\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
    static const std::regex variableConstant(R"re(\bk\w*(EnvVar|Variable)\s*=\s*"([A-Za-z_][A-Za-z0-9_]*)")re");
    SourceNames names;
    for (const auto& entry : fs::recursive_directory_iterator(test::sourceDir() / "src")) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) {
            continue;
        }
        const std::string text = test::readFile(entry.path());
        const bool trayOnly = trayProgramOnly(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), fileName); it != std::sregex_iterator(); ++it) {
            addName(names.files, (*it)[2].str(), trayOnly);
        }
        for (const std::regex* pattern : {&variable, &variableConstant}) {
            for (auto it = std::sregex_iterator(text.begin(), text.end(), *pattern); it != std::sregex_iterator();
                 ++it) {
                addName(names.variables, (*it)[2].str(), trayOnly);
            }
        }
    }
    return names;
}

TEST(ManPageTest, FilesAndEnvironmentNameEveryFileAndVariableOfTheSources) {
    const SourceNames names = namesInSources();
    // The scan itself: a few names it must find, one of the tray program's alone among them.
    for (const char* file : {"QUIBNET.INI", "Quibnet.LOG", "LOGFILES", "secret.key", "libquibnet_support.so"}) {
        EXPECT_EQ(names.files.count(file), 1U) << file;
    }
    for (const char* variable : {"QUIBNET_HOME", "XDG_DATA_HOME", "SSL_CERT_FILE", "DISPLAY"}) {
        EXPECT_EQ(names.variables.count(variable), 1U) << variable;
    }
    ASSERT_EQ(names.variables.count("DISPLAY"), 1U);
    EXPECT_TRUE(names.variables.at("DISPLAY"));
    EXPECT_FALSE(names.variables.at("QUIBNET_HOME"));

    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        const bool trayProgram = program.name == "quibnet";
        ManPage page = readManPage(manPageOf(program));
        const std::string& files = page.text["FILES"];
        const std::string& environment = page.text["ENVIRONMENT"];
        for (const auto& [file, trayOnly] : names.files) {
            if (trayProgram || !trayOnly) {
                EXPECT_NE(files.find(file), std::string::npos) << "FILES does not name " << file;
            }
        }
        for (const auto& [name, trayOnly] : names.variables) {
            if (trayProgram || !trayOnly) {
                const std::regex word("(^|[^A-Za-z0-9_])" + name + "([^A-Za-z0-9_]|$)");
                EXPECT_TRUE(std::regex_search(environment, word)) << "ENVIRONMENT does not name " << name;
            }
        }
    }
}

TEST(ManPageTest, TheOptionReaderFindsOptionsAndNothingElse) {
    EXPECT_EQ(optionsIn("  --set-secret SECTION/KEY read a password (--resolve: with) [--home DIR] | --help -h"),
              (std::set<std::string>{"--set-secret", "--resolve", "--home", "--help", "-h"}));
    EXPECT_TRUE(optionsIn("a dial-up link, $XDG_DATA_HOME/quibnet, 5 by default, -1 meaning").empty());
    EXPECT_EQ(plainRoff(R"(.BR \-\-help ", " \-h)"), R"(.BR --help ", " -h)");
    EXPECT_EQ(optionsIn(plainRoff(R"(.BI \-\-set\-secret " SECTION" / KEY)")), (std::set<std::string>{"--set-secret"}));
}

TEST(ManPageTest, ManRendersEachPageWithoutAWarning) {
    const fs::path man = test::toolPath("man");
    ASSERT_FALSE(man.empty()) << "man is missing: scripts/install-deps.sh installs man-db";
    const test::TempDir scratch;
    std::vector<Program> pages = programs();
    if (!std::string(QUIBGFX_BUILT_PATH).empty()) {
        pages.push_back({"quibgfx", QUIBGFX_BUILT_PATH});
    }
    for (const Program& program : pages) {
        SCOPED_TRACE(program.name);
        // The check lintian makes of a package's manual pages.
        const test::ProgramRun run = test::runToEnd(
            scratch.path(), program.name + "-man",
            {man.string(), "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", manPageOf(program).string()},
            {{"LC_ALL", "C.UTF-8"}, {"MANROFFSEQ", ""}, {"MANWIDTH", "80"}});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(run.out.empty());
    }
}

}  // namespace
}  // namespace quibnet
