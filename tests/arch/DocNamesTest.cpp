// docs/ARCHITECTURE.md names files, folders and classes in backticks. This test holds each such
// name to the tree, so the description never sends a reader to a file that moved or a class that
// was never written.
//
// Which backticked tokens are checked, and how (classify() below, and its table test):
//  - A path: letters, digits and _ . + - between slashes, not starting with '/' or '-', and
//    either holding a '/' or ending in a source extension (.h .cpp .sh .py .cmake .txt .tsv .md
//    .service). It must name a file or folder relative to the repository root or to src/ (as the
//    include lines spell them: `platform/Result.h`); without an extension it may also name a
//    source pair by its stem (`src/link/LinkSupervisor` for LinkSupervisor.h/.cpp). Not checked:
//    paths in the build trees (first folder build, build-<anything> or generated) and
//    paths in capitals only (settings keys such as RAS/BACKEND, the program's own files such as
//    LOGFILES/YYYYMMDD.LOG).
//  - A name: a PascalCase identifier holding a lower-case letter (`CMonitor`, `Paths`), maybe with
//    template arguments (`Result<T>`) or a member (`MonitorView::hasWindow`: the part before the
//    :: is checked). It must be declared under src/ or tests/fakes/ as a type (class, struct,
//    union or enum with its body, or `using NAME =`), or, for the operations the design names in
//    PascalCase (`TrackIpAddress`), as a function: the name followed by '(' in code, with
//    comments and string literals left out; or be the stem of a source file there, a module
//    named after its main class (`ProfileStore` for base/ProfileStore.h).
//  - Nothing else: text with a space (commands: `make test`), calls with parentheses (`run()`),
//    names in capitals (settings keys and constants: `MYIPURL`, `O_APPEND`), camelCase functions
//    and members, targets and test names (`quibnet_core`), options, system paths (`/proc/...`,
//    `$XDG_CONFIG_HOME/...`), globs (`src/*/ui/`) and the contents of fenced code blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Kind { Path, Name, Unchecked };

struct Classified {
    Kind kind;
    std::string subject;  // the path without its trailing '/', or the bare name
};

bool isIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool isPathChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '+' || c == '-' || c == '/';
}

bool hasSourceExtension(std::string_view fileName) {
    static const char* const kExtensions[] = {".h", ".cpp", ".sh", ".py", ".cmake", ".txt", ".tsv", ".md", ".service"};
    for (const char* ext : kExtensions) {
        const std::string_view e(ext);
        // A stem before the extension: `.h` alone is an extension, not a file.
        if (fileName.size() > e.size() && fileName.ends_with(e)) {
            return true;
        }
    }
    return false;
}

bool hasLowerCase(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); });
}

Classified classify(std::string_view token) {
    if (token.empty()) {
        return {Kind::Unchecked, ""};
    }
    // Paths.
    if (std::all_of(token.begin(), token.end(), isPathChar) && token.front() != '/' && token.front() != '-' &&
        token.find("//") == std::string_view::npos) {
        std::string_view path = token;
        while (path.ends_with('/')) {
            path.remove_suffix(1);
        }
        const auto lastSlash = path.rfind('/');
        const std::string_view fileName = lastSlash == std::string_view::npos ? path : path.substr(lastSlash + 1);
        if (token.find('/') != std::string_view::npos || hasSourceExtension(fileName)) {
            const std::string_view first = path.substr(0, path.find('/'));
            const bool buildTree = first == "build" || first.starts_with("build-") || first == "generated";
            if (buildTree || !hasLowerCase(path)) {
                return {Kind::Unchecked, ""};
            }
            return {Kind::Path, std::string(path)};
        }
    }
    // Names: Head, Head<...>, Head::member.
    std::size_t end = 0;
    while (end < token.size() && isIdentifierChar(token[end])) {
        ++end;
    }
    const std::string_view head = token.substr(0, end);
    std::string_view rest = token.substr(end);
    if (head.empty() || !std::isupper(static_cast<unsigned char>(head.front())) || !hasLowerCase(head) ||
        head.find('_') != std::string_view::npos) {
        return {Kind::Unchecked, ""};
    }
    if (rest.starts_with('<')) {
        const auto close = rest.find('>');
        if (close == std::string_view::npos ||
            rest.substr(1, close - 1).find_first_of("<>") != std::string_view::npos) {
            return {Kind::Unchecked, ""};
        }
        rest.remove_prefix(close + 1);
    }
    if (rest.starts_with("::")) {
        rest.remove_prefix(2);
        if (rest.starts_with('~')) {
            rest.remove_prefix(1);
        }
        if (rest.empty() || !std::all_of(rest.begin(), rest.end(), isIdentifierChar)) {
            return {Kind::Unchecked, ""};
        }
        rest = {};
    }
    return rest.empty() ? Classified{Kind::Name, std::string(head)} : Classified{Kind::Unchecked, ""};
}

TEST(DocNamesClassifier, TellsPathsAndNamesFromWhatIsNotChecked) {
    struct {
        const char* token;
        Kind kind;
        const char* subject;
    } cases[] = {
        // Paths: from the root or from src/, files, folders and source stems.
        {"src/platform/Dialer.h", Kind::Path, "src/platform/Dialer.h"},
        {"platform/SecretKeyStore.h", Kind::Path, "platform/SecretKeyStore.h"},
        {"src/link/LinkSupervisor", Kind::Path, "src/link/LinkSupervisor"},
        {"tests/fakes/", Kind::Path, "tests/fakes"},
        {"bench/cpu_vs_vnstat.sh", Kind::Path, "bench/cpu_vs_vnstat.sh"},
        {"CMakeLists.txt", Kind::Path, "CMakeLists.txt"},
        {"quibnetd.service", Kind::Path, "quibnetd.service"},
        {".ci/run", Kind::Path, ".ci/run"},
        // Not paths of the repository.
        {"build-asan/", Kind::Unchecked, ""},
        {"build-fuzz/", Kind::Unchecked, ""},
        {"generated/StringIds.h", Kind::Unchecked, ""},
        {"LOGFILES/YYYYMMDD.LOG", Kind::Unchecked, ""},
        {"RAS/BACKEND", Kind::Unchecked, ""},
        {"/sys/class/net/IF/statistics", Kind::Unchecked, ""},
        {"$XDG_CONFIG_HOME/quibnet/secret.key", Kind::Unchecked, ""},
        {"~/.local/share/quibnet", Kind::Unchecked, ""},
        {"src/*/ui/", Kind::Unchecked, ""},
        {".h", Kind::Unchecked, ""},
        {".quibnet.lock", Kind::Unchecked, ""},
        {"libquibnet_support.so", Kind::Unchecked, ""},
        {"Quibnet.LOG", Kind::Unchecked, ""},
        {"asan.", Kind::Unchecked, ""},
        {"arch.core_has_no_qt", Kind::Unchecked, ""},
        // Names: types, with template arguments or a member, and PascalCase operations.
        {"CMonitor", Kind::Name, "CMonitor"},
        {"Paths", Kind::Name, "Paths"},
        {"Result<T>", Kind::Name, "Result"},
        {"MonitorView::hasWindow", Kind::Name, "MonitorView"},
        {"Clock::sleepFor", Kind::Name, "Clock"},
        {"TrackIpAddress", Kind::Name, "TrackIpAddress"},
        // Not names of ours.
        {"MYIPURL", Kind::Unchecked, ""},
        {"CLOCK_BOOTTIME", Kind::Unchecked, ""},
        {"O_APPEND", Kind::Unchecked, ""},
        {"QUIBNET_BENCH_MARK=1", Kind::Unchecked, ""},
        {"hasWindow", Kind::Unchecked, ""},
        {"run()", Kind::Unchecked, ""},
        {"send(fn, stop)", Kind::Unchecked, ""},
        {"make test", Kind::Unchecked, ""},
        {"quibnet --headless", Kind::Unchecked, ""},
        {"--set-secret", Kind::Unchecked, ""},
        {"-Wall -Wextra", Kind::Unchecked, ""},
        {"quibnet_core", Kind::Unchecked, ""},
        {"unit_<area>", Kind::Unchecked, ""},
        {"std::atomic<ConnHandle>", Kind::Unchecked, ""},
        {"str::k<Name>", Kind::Unchecked, ""},
        {"keys::k...", Kind::Unchecked, ""},
        {"~CMonitor", Kind::Unchecked, ""},
        {"Type=simple", Kind::Unchecked, ""},
        {"{QNS1}", Kind::Unchecked, ""},
        {"", Kind::Unchecked, ""},
    };
    for (const auto& c : cases) {
        const Classified got = classify(c.token);
        EXPECT_EQ(got.kind, c.kind) << c.token;
        EXPECT_EQ(got.subject, c.subject) << c.token;
    }
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The backticked spans of a Markdown text, outside fenced code blocks. A span may run over a line
// break, which counts as a space.
std::vector<std::string> backticked(const std::string& markdown) {
    std::string prose;
    std::istringstream lines(markdown);
    bool fenced = false;
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find_first_not_of(' ');
        if (first != std::string::npos && line.compare(first, 3, "```") == 0) {
            fenced = !fenced;
            continue;
        }
        if (!fenced) {
            prose += line;
            prose += ' ';
        }
    }
    std::vector<std::string> spans;
    for (std::size_t open = prose.find('`'); open != std::string::npos;) {
        const std::size_t close = prose.find('`', open + 1);
        if (close == std::string::npos) {
            break;
        }
        spans.push_back(prose.substr(open + 1, close - open - 1));
        open = prose.find('`', close + 1);
    }
    return spans;
}

TEST(DocNamesClassifier, BacktickedSpansSkipFencesAndRunOverLineBreaks) {
    const std::string markdown =
        "Uses `CMonitor` and `src/app/`.\n"
        "```\n"
        "`NotInProse` main -> app\n"
        "```\n"
        "A `long\n"
        "span` and ``.\n";
    EXPECT_EQ(backticked(markdown), (std::vector<std::string>{"CMonitor", "src/app/", "long span", ""}));
}

// Code without its comments and literals, so a name that is only mentioned is not taken as
// declared.
std::string codeOnly(const std::string& source) {
    std::string code;
    code.reserve(source.size());
    std::size_t i = 0;
    const std::size_t n = source.size();
    while (i < n) {
        const char c = source[i];
        if (c == '/' && i + 1 < n && source[i + 1] == '/') {
            i = source.find('\n', i);
            i = i == std::string::npos ? n : i;
        } else if (c == '/' && i + 1 < n && source[i + 1] == '*') {
            const auto end = source.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
            code += ' ';
        } else if (c == 'R' && i + 1 < n && source[i + 1] == '"' && (i == 0 || !isIdentifierChar(source[i - 1]))) {
            // R"delim( ... )delim"
            const auto paren = source.find('(', i + 2);
            const std::string closing = ")" + source.substr(i + 2, paren - (i + 2)) + "\"";
            const auto end = paren == std::string::npos ? std::string::npos : source.find(closing, paren);
            i = end == std::string::npos ? n : end + closing.size();
            code += "\"\"";
        } else if (c == '"' || (c == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(source[i - 1]))))) {
            // A literal; a quote after a digit is a digit separator (15'000).
            std::size_t j = i + 1;
            while (j < n && source[j] != c && source[j] != '\n') {
                j += source[j] == '\\' ? 2 : 1;
            }
            i = std::min(n, j + 1);
            code += c;
            code += c;
        } else {
            code += c;
            ++i;
        }
    }
    return code;
}

// What the sources declare: type names (with a body or as an alias), names used as functions, and
// the stems of the source files (a module is named after its main class: `ProfileStore`).
struct Declared {
    std::set<std::string> types;
    std::set<std::string> functions;
    std::set<std::string> modules;

    bool has(const std::string& name) const {
        return types.count(name) != 0 || functions.count(name) != 0 || modules.count(name) != 0;
    }
};

void collect(const std::string& code, Declared& declared) {
    struct Word {
        std::string text;
        std::size_t end;
    };
    std::vector<Word> words;
    for (std::size_t i = 0; i < code.size();) {
        if (isIdentifierChar(code[i]) && !std::isdigit(static_cast<unsigned char>(code[i]))) {
            std::size_t j = i;
            while (j < code.size() && isIdentifierChar(code[j])) {
                ++j;
            }
            words.push_back({code.substr(i, j - i), j});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(code[i]))) {
            while (i < code.size() && isIdentifierChar(code[i])) {
                ++i;
            }
        } else {
            ++i;
        }
    }
    auto nextChar = [&](std::size_t from) {
        const auto at = code.find_first_not_of(" \t\r\n", from);
        return at == std::string::npos ? std::string_view() : std::string_view(code).substr(at);
    };
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string& word = words[w].text;
        const std::string_view after = nextChar(words[w].end);
        if (after.starts_with('(')) {
            declared.functions.insert(word);
        }
        if (word == "using" && w + 1 < words.size() && nextChar(words[w + 1].end).starts_with('=')) {
            declared.types.insert(words[w + 1].text);
        }
        if (word == "class" || word == "struct" || word == "union" || word == "enum") {
            std::size_t k = w + 1;
            if (word == "enum" && k < words.size() && (words[k].text == "class" || words[k].text == "struct")) {
                ++k;
            }
            if (k >= words.size()) {
                continue;
            }
            std::string_view next = nextChar(words[k].end);
            if (k + 1 < words.size() && words[k + 1].text == "final" && next.starts_with("final")) {
                next = nextChar(words[k + 1].end);
            }
            // A body or a base list (enum: an underlying type) makes it a definition.
            if (next.starts_with('{') || (next.starts_with(':') && !next.starts_with("::"))) {
                declared.types.insert(words[k].text);
            }
        }
    }
}

TEST(DocNamesClassifier, DeclarationsAreDefinitionsAliasesAndFunctionsInCode) {
    Declared d;
    collect(codeOnly("class Fwd;\n"
                     "class Kept final : public Base {};\n"
                     "struct Plain { int x; };\n"
                     "enum class Colour : int { Red };\n"
                     "template <class T>\nclass Result {\n};\n"
                     "using Alias = int;\n"
                     "void LoadSettings(int a);\n"
                     "// class InAComment {};  Mentioned();\n"
                     "const char* text = \"class InAString {} Quoted()\";\n"
                     "int n = 15'000; char q = '\\'';\n"
                     "auto raw = R\"x(class InRaw {})x\"; void After();\n"),
            d);
    EXPECT_EQ(d.types, (std::set<std::string>{"Kept", "Plain", "Colour", "Result", "Alias"}));
    EXPECT_TRUE(d.functions.count("LoadSettings"));
    EXPECT_TRUE(d.functions.count("After"));
    EXPECT_FALSE(d.functions.count("Mentioned"));
    EXPECT_FALSE(d.functions.count("Quoted"));
}

Declared declaredUnder(const std::vector<fs::path>& roots) {
    Declared declared;
    for (const fs::path& root : roots) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const fs::path& p = entry.path();
            if (entry.is_regular_file() && (p.extension() == ".h" || p.extension() == ".cpp")) {
                collect(codeOnly(readText(p)), declared);
                declared.modules.insert(p.stem().string());
            }
        }
    }
    return declared;
}

bool pathExists(const fs::path& repo, const std::string& path) {
    for (const fs::path& base : {repo, repo / "src"}) {
        const fs::path p = base / path;
        if (fs::exists(p)) {
            return true;
        }
        if (!p.has_extension() && (fs::exists(p.string() + ".h") || fs::exists(p.string() + ".cpp"))) {
            return true;
        }
    }
    return false;
}

TEST(DocNames, EveryFileAndClassTheArchitectureNamesExists) {
    const fs::path repo = ARCH_REPO_DIR;
    const std::string doc = readText(repo / "docs" / "ARCHITECTURE.md");
    ASSERT_FALSE(doc.empty()) << "cannot read docs/ARCHITECTURE.md";
    const Declared declared = declaredUnder({repo / "src", repo / "tests" / "fakes"});

    int paths = 0;
    int names = 0;
    std::set<std::string> seen;
    for (const std::string& token : backticked(doc)) {
        if (!seen.insert(token).second) {
            continue;
        }
        const Classified c = classify(token);
        if (c.kind == Kind::Path) {
            ++paths;
            EXPECT_TRUE(pathExists(repo, c.subject))
                << "`" << token << "`: no such file or folder from the repository root or src/";
        } else if (c.kind == Kind::Name) {
            ++names;
            EXPECT_TRUE(declared.has(c.subject))
                << "`" << token << "`: no type, function or file " << c.subject << " under src/ or tests/fakes/";
        }
    }
    // The doc names dozens of each; far fewer means the reading above went wrong.
    EXPECT_GE(paths, 20);
    EXPECT_GE(names, 40);
}

}  // namespace
