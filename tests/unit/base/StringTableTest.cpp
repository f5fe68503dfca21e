/*
 * Checks the string table compiled into the program against resources/strings.tsv, the file it is
 * generated from. tsv() parses that file with code of its own and table() gives the compiled
 * result, so the tests compare two separate readings of one source. expectTexts pins selected
 * texts through both tr() and the raw entries. One test scans the sources under src for requests
 * the table cannot meet, and the last ones run the generator itself on small tables in temporary
 * directories. The parsed lines are shared by the tests; they are filled once and then only read.
 */
#include "base/StringTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

// One data line of resources/strings.tsv, read independently of the build-time generator.
struct TsvLine {
    int lineNo = 0;
    // Entry number of the French text. The English text has base + 1, a third text base + 2.
    int base = 0;
    std::string name;
    std::string french;
    // An absent column and an empty one differ: without the column the entry is French-only and
    // takes one number, with it the entry takes a block of ten.
    std::optional<std::string> english;
    std::optional<std::string> third;
};

// Taking the backslash and the next character in one step matters: two backslashes followed by n
// become one backslash and the letter n, not a line feed. A backslash at the very end stays.
// Unknown escapes give the bare character here; the generator is the one that refuses them.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

const std::vector<TsvLine>& tsv() {
    // The lambda runs on the first call only, so the file is read once and the returned reference
    // stays valid for all tests.
    static const std::vector<TsvLine> lines = [] {
        std::vector<TsvLine> out;
        std::istringstream in(test::readFile(test::sourceDir() / "resources" / "strings.tsv"));
        std::string raw;
        int lineNo = 0;
        while (std::getline(in, raw)) {
            ++lineNo;
            if (raw.empty() || raw[0] == '#') {
                continue;
            }
            std::vector<std::string> f;
            std::size_t start = 0;
            // Each turn stores the field that ends at a tab; the push_back after the loop adds the
            // remainder, which no tab follows. Empty fields are kept, so a line ending in a tab
            // gives an empty last column, not a missing one.
            for (std::size_t tab; (tab = raw.find('\t', start)) != std::string::npos; start = tab + 1) {
                f.push_back(raw.substr(start, tab - start));
            }
            f.push_back(raw.substr(start));
            TsvLine line;
            line.lineNo = lineNo;
            line.base = f.size() > 0 ? std::atoi(f[0].c_str()) : 0;
            line.name = f.size() > 1 ? f[1] : "";
            line.french = f.size() > 2 ? unescape(f[2]) : "";
            if (f.size() > 3) {
                line.english = unescape(f[3]);
            }
            if (f.size() > 4) {
                line.third = unescape(f[4]);
            }
            out.push_back(line);
        }
        return out;
    }();
    return lines;
}

const StringTable& table() {
    return StringTable::builtIn();
}

TEST(StringTable, CompiledTableMatchesTheTsvLineByLine) {
    ASSERT_FALSE(tsv().empty()) << "resources/strings.tsv could not be read";
    // The sizes must agree before the loop, since one index serves both lists; the ASSERT ends the
    // test here instead of letting it read past the shorter one.
    ASSERT_EQ(table().bases().size(), tsv().size());
    EXPECT_EQ(kStringBaseCount, static_cast<int>(tsv().size()));
    for (std::size_t i = 0; i < tsv().size(); ++i) {
        const TsvLine& line = tsv()[i];
        SCOPED_TRACE("strings.tsv line " + std::to_string(line.lineNo) + " base " + std::to_string(line.base));
        EXPECT_EQ(table().bases()[i], line.base);
        EXPECT_TRUE(table().hasBase(line.base));
        ASSERT_NE(table().entry(line.base), nullptr);
        EXPECT_EQ(*table().entry(line.base), line.french);
        if (line.english) {
            ASSERT_NE(table().entry(line.base + 1), nullptr);
            EXPECT_EQ(*table().entry(line.base + 1), *line.english);
        } else {
            // A French-only entry has no English text: the next entry is empty or starts the next block.
            const bool nextIsOwnText = table().entry(line.base + 1) != nullptr && !table().hasBase(line.base + 1);
            // Both cases occur: after 101 there is no entry 102, and after 103 comes entry 104,
            // which exists but is a base itself.
            EXPECT_FALSE(nextIsOwnText);
        }
        EXPECT_EQ(table().third(StringId{line.base}), line.third.value_or(""));
    }
}

TEST(StringTable, BasesAreSortedUniqueAndTheirBlocksNeverOverlap) {
    std::set<std::string> names;
    const std::regex pascalCase("[A-Z][A-Za-z0-9]*");
    for (std::size_t i = 0; i < tsv().size(); ++i) {
        const TsvLine& line = tsv()[i];
        EXPECT_TRUE(names.insert(line.name).second) << "name " << line.name << " is used twice";
        EXPECT_TRUE(std::regex_match(line.name, pascalCase)) << line.name;
        if (i == 0) {
            continue;
        }
        const TsvLine& prev = tsv()[i - 1];
        // A base with English text reserves ten numbers, a French-only one just its own: after 104
        // the next base is 114 at the earliest, after 103 it may be 104. As prevEnd lies above
        // prev.base, the comparison also proves the order and rules out duplicates.
        const int prevEnd = prev.base + (prev.english ? 10 : 1);
        EXPECT_GE(line.base, prevEnd) << "base " << line.base << " falls within the entries of base " << prev.base;
    }
}

TEST(StringTable, EveryBaseHasBothTextsExceptTheTwoFrenchOnlyEntries) {
    std::vector<int> frenchOnly;
    for (const TsvLine& line : tsv()) {
        SCOPED_TRACE("base " + std::to_string(line.base));
        EXPECT_FALSE(line.french.empty());
        if (!line.english) {
            frenchOnly.push_back(line.base);
            continue;
        }
        EXPECT_FALSE(line.english->empty());
        // "*" fills the language slots that have no text, so a real text must not come out as one.
        EXPECT_NE(table().text(StringId{line.base}, kLanguageFrench), "*");
        EXPECT_NE(table().text(StringId{line.base}, kLanguageEnglish), "*");
    }
    // Bases are collected in file order. A new French-only line fails here until its base is added
    // to this list.
    EXPECT_EQ(frenchOnly, (std::vector<int>{101, 103}));
}

// The base is written out beside the constant so that renumbering a line of strings.tsv is noticed
// even if its texts stay the same.
struct TextCase {
    StringId id;
    int base;
    const char* french;
    const char* english;
};

// Looks up each text twice, by tr() with a language and by its entry number, so a failure shows
// whether the lookup or the stored text is off. An ASSERT here leaves only this helper: the
// remaining cases are skipped, but the calling test goes on.
void expectTexts(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        SCOPED_TRACE("base " + std::to_string(c.base));
        EXPECT_EQ(c.id.base, c.base);
        EXPECT_EQ(tr(c.id, kLanguageFrench), c.french);
        EXPECT_EQ(tr(c.id, kLanguageEnglish), c.english);
        ASSERT_NE(table().entry(c.base), nullptr);
        ASSERT_NE(table().entry(c.base + 1), nullptr);
        EXPECT_EQ(*table().entry(c.base), c.french);
        EXPECT_EQ(*table().entry(c.base + 1), c.english);
    }
}

TEST(StringTable, LanguageSchemeExamples) {
    expectTexts({
        {str::kConnect, 434, "Connecter", "Connect"},
        {str::kConnectionUpFor, 654, "Connexion up depuis", "Connection has been up for"},
        {str::kRasApiNotFound, 735, "RASAPI32.DLL non trouvée", "RASAPI32.DLL was not found"},
        {str::kSecondsBeforeStarting, 1367, "secondes d'attente avant démarrage", "seconds before starting"},
        {str::kUsedLanguage, 1801, "Langue utilisée", "Used language"},
    });
}

// The two texts of a base need not mirror each other: 1377 is "Normal" in both languages, and the
// French of 1498 says more than the English. A change to one of these texts in strings.tsv has to
// be repeated here.
TEST(StringTable, EventLinesAndQuestionsOfTheMainWindow) {
    expectTexts({
        {str::kSystemStop, 1861, "Arrêt du système", "System stop"},
        {str::kQuibnetStop, 1871, "Arrêt de Quibnet", "Quibnet stop"},
        {str::kPerfsTimerOn, 1297, "Timer perfs démarré", "Perfs timer ON"},
        {str::kStatsTimerOn, 1277, "Timer stats démarré", "Stats timer ON"},
        {str::kPerfsTimerOff, 1307, "Timer perfs arrêté", "Perfs timer OFF"},
        {str::kRasNotConnected, 1217, "RAS non connecté", "Remote access service not connected"},
        {str::kRasConnected, 1227, "RAS connecté avec succès", "RAS successfully connected"},
        {str::kConfirmExit, 705, "Etes-vous sûr de vouloir quitter Quibnet?", "Are you sure you want to exit Quibnet?"},
        {str::kAlwaysVisible, 745, "Toujours visible", "Always visible"},
        {str::kNormal, 1377, "Normal", "Normal"},
        {str::kAskCheckUpdates, 1488, "Voulez-vous vérifier les mises à jour de Quibnet à chaque démarrage?",
         "Do you want to check updates of Quibnet each time it starts?"},
        {str::kAskCountUsers, 1498,
         "Voulez-vous incrémenter le compteur d'utilisateurs enregistrés de Quibnet à chaque nouveau démarrage "
         "quotidien? Cette connexion ne transfère aucune information. Seule une URL sur le site de Quibnet est "
         "contactée, ce qui incrémente de 1 le nombre d'utilisateurs en cours.",
         "Do you want to increment the number of registered users of Quibnet each time it starts daily?"},
        {str::kIpAddressCopied, 2081, "Votre adresse IP a été copiée vers le presse-papiers",
         "Your IP address has been successfully copied to the clipboard"},
        {str::kIpAddressCopyFailed, 2091, "Echec de la copie de votre adresse IP vers le presse-papiers",
         "Failed to copy your IP address to the clipboard"},
        {str::kConfirmForceDnsUpdate, 2272,
         "Etes-vous sûr de vouloir mettre à jour DynDNS / No-IP? Chez certains fournisseurs, refaire une mise à jour "
         "avec la même adresse IP peut être considéré comme du SPAM.",
         "Are you sure you want to update DynDNS / No-IP? For some providers, updating your domain with the same IP "
         "address may be regarded as SPAM."},
    });
}

// From 424 to 504 the bases lie ten apart, so these blocks touch: 433 is the last slot of kShowGui
// and 434 the French text of kConnect.
TEST(StringTable, TrayMenuTexts) {
    expectTexts({
        {str::kShowGui, 424, "Interface Quibnet", "Quibnet GUI"},
        {str::kConnect, 434, "Connecter", "Connect"},
        {str::kDisconnect, 444, "Déconnecter", "Disconnect"},
        {str::kSetup, 454, "Configuration", "Setup"},
        {str::kStatistics, 464, "Statistiques", "Statistics"},
        {str::kBandwidthUsageMenu, 474, "Utilisation de la bande passante", "Bandwidth usage"},
        {str::kNetstat, 484, "Netstat", "Netstat"},
        {str::kAbout, 494, "A propos de...", "About..."},
        {str::kExitQuibnet, 504, "Quitter Quibnet", "Exit Quibnet"},
        {str::kCopyIpAddress, 2071, "Copier mon adresse IP vers le presse-papiers",
         "Copy my IP address to the clipboard"},
        {str::kForceDnsUpdate, 2242, "Forcer la mise à jour DNS", "Force DNS updates"},
        {str::kForceFtpUpdate, 2252, "Forcer la mise à jour FTP", "Force FTP update"},
        {str::kForceIpMail, 2262, "Forcer l'envoi de l'IP Mail", "Force IP Mail notification"},
        {str::kSynchronizeClock, 2452, "Synchroniser l'horloge système", "Synchronize system time"},
    });
}

// These texts hold what a careless trim, quoting or formatting step would damage: a leading blank,
// double quotes, a plus sign, and a %u that must stay unexpanded.
TEST(StringTable, TextsWithLeadingSpacesQuotesAndFormatsSurviveTheBuild) {
    expectTexts({
        {str::kOffNetworkEnabled, 2422, " (\"OffNetwork\" activé)", " (\"OffNetwork\" enabled)"},
        {str::kDoubleClickWhois, 1448, "(Double-clic = WhoIs)", "(Double-click = \"WhoIs\")"},
        {str::kClockOffsetTooLarge, 1619, "Différence de + d'1 h. Faites un réglage manuel.",
         "More than 1h offset. Set system time manually"},
        {str::kStartSearch, 2101, "Lancer la recherche", "Search !!!"},
        {str::kDaysUnit, 614, "j", "d"},
    });
    EXPECT_EQ(table().third(str::kEzTrack), "EZTrack (%u)");
}

// A French-only entry has no language slots, so the language must not be added to its base: 103 +
// 1 would give entry 104, the French text of another base. Unknown languages get the same text
// too, not the placeholder.
TEST(StringTable, FrenchOnlyEntriesIgnoreTheLanguage) {
    for (int language : {kLanguageFrench, kLanguageEnglish, 2, 7, -1}) {
        EXPECT_EQ(tr(str::kAboutMenuItem, language), "&A propos de Quibnet...") << language;
        EXPECT_EQ(tr(str::kSocketsInitFailed, language), "Echec de l'initialisation des sockets Windows.") << language;
    }
    EXPECT_EQ(str::kAboutMenuItem.base, 101);
    EXPECT_EQ(str::kSocketsInitFailed.base, 103);
    EXPECT_EQ(table().entry(102), nullptr);
    EXPECT_FALSE(table().hasBase(102));
    ASSERT_NE(table().entry(104), nullptr);  // the block that follows starts right after
    EXPECT_EQ(*table().entry(104), "Serveur SMTP (émission mails)");
}

TEST(StringTable, OtherLanguagesGetThePlaceholderOrTheThirdText) {
    for (const TsvLine& line : tsv()) {
        if (!line.english) {
            continue;
        }
        SCOPED_TRACE("base " + std::to_string(line.base));
        const StringId id{line.base};
        // Each block with English text has all ten entries, even where nothing is translated. Of
        // slots 2 to 9 only slot 2 may hold a text.
        for (int k = 2; k <= 9; ++k) {
            const std::string* e = table().entry(line.base + k);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(*e, k == 2 && line.third ? *line.third : "*");
            EXPECT_EQ(table().text(id, k), *e);
        }
        // A language outside 0 to 9 must not be added to the base: for 424, language 10 would
        // reach 434 and show "Connecter".
        for (int language : {-1, -5, 10, 11, 1000}) {
            EXPECT_EQ(table().text(id, language), "*") << language;
        }
        // third() reports a missing text as an empty string, whereas text() gives the placeholder
        // for the same slot.
        if (!line.third) {
            EXPECT_EQ(table().third(id), "");
        }
    }
    EXPECT_EQ(table().text(str::kEzTrack, 2), "EZTrack (%u)");
    EXPECT_EQ(table().text(str::kEzTrack, 3), "*");
}

TEST(StringTable, UnknownEntriesAndBasesGiveNothing) {
    EXPECT_EQ(table().entry(-1), nullptr);
    EXPECT_EQ(table().entry(0), nullptr);
    EXPECT_EQ(table().entry(985), nullptr);  // between two blocks eleven apart (975 and 986)
    EXPECT_EQ(table().entry(1000000), nullptr);
    EXPECT_FALSE(table().hasBase(435));  // inside a block, not a base
    // Entry 435 does exist and holds "Connect", but an id must name a base, so the lookup gives an
    // empty string and not that text.
    EXPECT_EQ(table().text(StringId{435}, 0), "");
    EXPECT_EQ(table().text(StringId{99999}, 1), "");
    EXPECT_EQ(table().third(StringId{99999}), "");
}

// Code asks for texts only through the generated constants. A constant that strings.tsv lacks fails to
// compile; this catches the same mistake in code that is not built yet (or in a comment that documents
// a call) and any attempt to ask the table for a bare number.
TEST(StringTable, SourcesAskOnlyForBasesTheTableHas) {
    std::set<std::string> names;
    for (const TsvLine& line : tsv()) {
        names.insert(line.name);
    }
    const fs::path src = test::sourceDir() / "src";
    ASSERT_TRUE(fs::is_directory(src));
    // The group captures what follows the k, because strings.tsv lists names without it: First
    // there becomes kFirst in the generated header.
    const std::regex constantUse(R"(\bstr::k([A-Za-z0-9_]+))");
    // Three forms are caught: an id built in place, tr( followed by a number, and an entry, text,
    // third or hasBase call on builtIn() with a number. tr({434 matches, tr(str::kConnect does
    // not.
    const std::regex bareNumber(R"(\bStringId\s*[\{\(]|\btr\s*\(\s*\{?\s*-?[0-9])"
                                R"(|builtIn\s*\(\s*\)\s*\.\s*(entry|text|third|hasBase)\s*\(\s*\{?\s*-?[0-9])");
    std::vector<std::string> problems;
    std::size_t filesScanned = 0;
    for (const auto& item : fs::recursive_directory_iterator(src)) {
        const std::string ext = item.path().extension().string();
        if (!item.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".cc")) {
            continue;
        }
        ++filesScanned;
        const std::string rel = fs::relative(item.path(), test::sourceDir()).string();
        const bool tableItself =
            rel == "src/base/StringTable.cpp" || rel == "src/app/StringTable.h" || rel == "src/app/StringTableData.h";
        std::istringstream in(test::readFile(item.path()));
        std::string text;
        for (int lineNo = 1; std::getline(in, text); ++lineNo) {
            // std::regex is slow: look closer only at lines that can hold a request to the table.
            const bool candidate = text.find("str::k") != std::string::npos ||
                                   text.find("StringId") != std::string::npos ||
                                   text.find("tr(") != std::string::npos || text.find("builtIn") != std::string::npos;
            if (!candidate) {
                continue;
            }
            // A line may name several constants, so the iterator walks all matches and not just
            // the first.
            for (std::sregex_iterator it(text.begin(), text.end(), constantUse), end; it != end; ++it) {
                if (names.count((*it)[1].str()) == 0) {
                    problems.push_back(rel + ":" + std::to_string(lineNo) + " asks for str::k" + (*it)[1].str() +
                                       ", which resources/strings.tsv does not define");
                }
            }
            if (!tableItself && std::regex_search(text, bareNumber)) {
                problems.push_back(rel + ":" + std::to_string(lineNo) +
                                   " asks the string table for a bare number; use a str::k... constant "
                                   "(add the text to resources/strings.tsv): " +
                                   text);
            }
        }
    }
    // Without this, a walk that finds no source file would pass with an empty list of problems.
    EXPECT_GT(filesScanned, 0u);
    std::string report;
    for (const std::string& p : problems) {
        report += p + "\n";
    }
    EXPECT_TRUE(problems.empty()) << report;
}

// status stays -1 if the pipe could not be opened; otherwise it is what pclose returns, where 0
// means a normal end with exit code 0. output holds stdout and stderr together.
struct GeneratorRun {
    int status;
    std::string output;
};

// Runs the build-time generator of the table on a table of the test's own.
GeneratorRun runGenerator(const test::TempDir& dir, const std::string& tsvText) {
    test::writeFile(dir / "strings.tsv", tsvText);
    const fs::path generator = test::binaryDir() / "resources" / "quibnet_strgen";
    const std::string command =
        generator.string() + " " + (dir / "strings.tsv").string() + " " + (dir / "out").string() + " 2>&1";
    GeneratorRun run{-1, ""};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buf[512];
    // Reads to the end of the output before pclose, so that the generator is not cut off while it
    // still writes. Lines longer than the buffer arrive in pieces and are joined again.
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
        run.output += buf;
    }
    run.status = ::pclose(pipe);
    return run;
}

// Base 104 with English covers 104 to 113, so 113 is refused where 114 would do. "10x" must be
// refused as a whole, though atoi would read 10. The byte E9 before a tab is not valid UTF-8. An
// empty English column is an error too: a French-only line leaves the column out.
TEST(StringTableGenerator, RefusesTablesThatCodeCouldMisread) {
    struct Case {
        const char* what;
        std::string tsv;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"duplicate base", "104\tA\tx\ty\n104\tB\tx\ty\n", "listed twice"},
        {"overlapping blocks", "104\tA\tx\ty\n113\tB\tx\ty\n", "inside the entries of base 104"},
        {"unsorted", "114\tA\tx\ty\n104\tB\tx\ty\n", "out of order"},
        {"name not PascalCase", "104\tlowerCase\tx\ty\n", "PascalCase"},
        {"duplicate name", "104\tA\tx\ty\n114\tA\tx\ty\n", "used twice"},
        {"unknown escape", "104\tA\tx\\qy\ty\n", "unknown escape"},
        {"empty English", "104\tA\tx\t\n", "empty English"},
        {"missing texts", "104\tA\n", "expected BASE"},
        {"not UTF-8", "104\tA\tx\xE9\ty\n", "UTF-8"},
        {"bad base", "10x\tA\tx\ty\n", "not a positive decimal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const GeneratorRun run = runGenerator(dir, c.tsv);
        EXPECT_NE(run.status, 0);
        // A non-zero status would also fit a generator that never started (-1); the message shows
        // that the intended rule refused the table.
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(dir / "out" / "StringIds.h"));
    }
}

TEST(StringTableGenerator, WritesConstantsAndEscapedTexts) {
    test::TempDir dir;
    // The comment and the blank line must not count, which the 3 below confirms. 101 and 103 leave
    // out the English column, so their generated rows end in nullptr; 104 has a third text as
    // well.
    const GeneratorRun run = runGenerator(dir,
                                          "# comment\n\n"
                                          "101\tFirst\tseul\n"
                                          "103\tSecond\tseul aussi\n"
                                          "104\tThird\t\"é\"\\\\\\n\tq\tz\n");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string ids = test::readFile(dir / "out" / "StringIds.h");
    EXPECT_NE(ids.find("inline constexpr StringId kFirst{101};"), std::string::npos) << ids;
    EXPECT_NE(ids.find("inline constexpr StringId kThird{104};"), std::string::npos) << ids;
    EXPECT_NE(ids.find("kStringBaseCount = 3;"), std::string::npos) << ids;
    const std::string data = test::readFile(dir / "out" / "StringTableData.cpp");
    EXPECT_NE(data.find(R"({101, "First", "seul", nullptr, nullptr})"), std::string::npos) << data;
    // The French text: a quote, an accented letter, a quote, a backslash, a line feed.
    EXPECT_NE(data.find(R"({104, "Third", "\"\303\251\"\\\n", "q", "z"})"), std::string::npos) << data;
}

}  // namespace
}  // namespace quibnet
