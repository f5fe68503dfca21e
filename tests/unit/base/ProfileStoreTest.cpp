/*
 * Tests reading and writing of INI files through functions that take the path on each call and
 * keep no object between calls. Most tests are tables: a row gives the file's bytes before, the
 * call, and the value or exact bytes expected after, each in a fresh temporary folder. A later
 * group looks at the file on disk: its mode, links, owner and inode, and temporaries left behind.
 * The last group runs threads and forked processes against one file, and kills a writer at random
 * moments, to check that readers find a whole file and that no key is lost.
 */
#include "base/ProfileStore.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/TestSupport.h"

namespace quibnet::profile {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::readFile;
using test::TempDir;
using test::writeFile;

constexpr const char* kFileName = "QUIBNET.INI";

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

// Looks in the folder itself, not below it, for names ending in ".tmp". Tests use it after a write
// to see that no temporary stayed behind.
std::vector<std::string> tempFilesIn(const fs::path& dir) {
    std::vector<std::string> temps;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".tmp")) {
            temps.push_back(name);
        }
    }
    return temps;
}

// Keeps the permission bits along with setuid, setgid and sticky, and drops the file type.
mode_t modeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// ---------------------------------------------------------------------------------------------
// Reading

struct ReadCase {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    std::string section;
    std::string key;
    std::string defaultValue;
    std::string expected;
};

// A read returns at most 259 bytes and does not split a UTF-8 character to get there, so these
// values put characters of different lengths across that limit. They have to stay above the tables
// that use them: globals in one source file are initialised in the order they are defined.
const std::string kLongAscii = repeat('a', 300);
const std::string kTwoByteAtLimit = repeat('a', 258) + "\xC3\xA9" + "z";               // "é" spans bytes 258..259
const std::string kThreeByteAtLimit = repeat('a', 257) + "\xE2\x82\xAC" + "z";         // "€" spans 257..259
const std::string kFourByteEndsAtLimit = repeat('a', 255) + "\xF0\x9F\x98\x80" + "z";  // ends at 258: kept
const std::string kInvalidAtLimit = repeat('a', 258) + "\x80\x80\x80\x80";             // stray continuation bytes

// Section and key names match without regard to case, and the first matching key wins even across
// repeated sections. One pair of equal outer quotes is removed, and that happens before the cut at
// 259 bytes. A key that is present but empty reads as empty, not as the default. A header without
// its closing bracket ends the section before it, and keys below it belong to none. A zero byte
// ends the value but not the line after it; those rows need the s suffix to keep their text beyond
// the zero.
const std::vector<ReadCase> kReadCases = {
    {"MissingFile", std::nullopt, "A", "K", "dflt", "dflt"},
    // The default loses its trailing spaces, as with the classic functions; leading spaces and
    // other blanks stay.
    {"DefaultLosesTrailingSpaces", std::nullopt, "A", "K", "default  ", "default"},
    {"DefaultOfMissingKeyLosesTrailingSpaces", "[A]\r\nJ=1\r\n", "A", "K", " dflt \t  ", " dflt \t"},
    {"AllBlankDefaultReadsEmpty", "[A]\r\n", "A", "K", "   ", ""},
    {"MissingSection", "[B]\r\nK=1\r\n", "A", "K", "dflt", "dflt"},
    {"MissingKey", "[A]\r\nJ=1\r\n", "A", "K", "dflt", "dflt"},
    {"EmptyFile", "", "A", "K", "dflt", "dflt"},
    {"CrLfFile", "[A]\r\nK=v\r\n", "A", "K", "", "v"},
    {"LfFile", "[A]\nK=v\n", "A", "K", "", "v"},
    {"NoFinalLineEnd", "[A]\nK=v", "A", "K", "", "v"},
    {"SectionCaseIgnored", "[Colors]\r\nK=1\r\n", "COLORS", "K", "", "1"},
    {"KeyCaseIgnored", "[A]\r\nButtonsText=1\r\n", "A", "BUTTONSTEXT", "", "1"},
    {"BlanksAroundNames", "  [ A ]  \r\n\t K \t= v\r\n", "A", "K", "", "v"},
    {"BlanksAroundValue", "[A]\r\nK=  \t v w \t \r\n", "A", "K", "", "v w"},
    {"BlanksInQueryDropped", "[A]\r\nK=v\r\n", " A ", " K ", "", "v"},
    {"FirstDuplicateKeyWins", "[A]\r\nK=first\r\nk=second\r\n", "A", "K", "", "first"},
    {"DuplicateSectionsAreOne", "[A]\r\nX=1\r\n[B]\r\nY=b\r\n[a]\r\nY=2\r\n", "A", "Y", "", "2"},
    {"FirstKeyAcrossDuplicateSections", "[A]\r\nY=1\r\n[A]\r\nY=2\r\n", "A", "Y", "", "1"},
    {"DoubleQuotesDropped", "[A]\r\nK=\"  v \"\r\n", "A", "K", "", "  v "},
    {"SingleQuotesDropped", "[A]\r\nK='v'\r\n", "A", "K", "", "v"},
    {"MismatchedQuotesKept", "[A]\r\nK=\"v'\r\n", "A", "K", "", "\"v'"},
    {"LoneQuoteKept", "[A]\r\nK=\"\r\n", "A", "K", "", "\""},
    {"EmptyQuotes", "[A]\r\nK=\"\"\r\n", "A", "K", "dflt", ""},
    {"EmptyValueIsNotMissing", "[A]\r\nK=\r\n", "A", "K", "dflt", ""},
    {"EqualsInValue", "[A]\r\nK=a=b\r\n", "A", "K", "", "a=b"},
    {"TextAfterBracketIgnored", "[A] ; note\r\nK=v\r\n", "A", "K", "", "v"},
    {"SemicolonComment", "[A]\r\n;K=c\r\n", "A", "K", "dflt", "dflt"},
    {"HashComment", "[A]\r\n  #K=c\r\n", "A", "K", "dflt", "dflt"},
    {"LineWithoutEqualsIsNoKey", "[A]\r\nK\r\n", "A", "K", "dflt", "dflt"},
    {"EmptyKeyNameIsNoKey", "[A]\r\n=v\r\n", "A", "", "dflt", "dflt"},
    {"KeysBeforeFirstSectionUnread", "K=v\r\n[A]\r\n", "", "K", "dflt", "dflt"},
    {"EmptySectionNameUnread", "[]\r\nK=v\r\n", "", "K", "dflt", "dflt"},
    {"UnclosedBracketEndsSection", "[A]\r\nX=1\r\n[B\r\nY=2\r\n", "A", "Y", "dflt", "dflt"},
    {"KeysBeforeUnclosedBracketStay", "[A]\r\nX=1\r\n[B\r\nY=2\r\n", "A", "X", "", "1"},
    {"SectionAfterUnclosedBracket", "[B\r\nY=2\r\n[C]\r\nZ=3\r\n", "C", "Z", "", "3"},
    {"NulEndsValue", "[A]\r\nK=ab\0cd\r\nL=2\r\n"s, "A", "K", "", "ab"},
    {"LineAfterNulRead", "[A]\r\nK=ab\0cd\r\nL=2\r\n"s, "A", "L", "", "2"},
    {"NulInHeaderBreaksIt", "[A]\r\n[B\0]\r\nK=1\r\n"s, "A", "K", "dflt", "dflt"},
    {"Utf8BomSkipped", "\xEF\xBB\xBF[A]\r\nK=v\r\n", "A", "K", "", "v"},
    {"BinaryLineBetweenKeys", "[A]\r\n\x01\xFF\xFE\x80[=]\x7F\r\nK=v\r\n", "A", "K", "", "v"},
    {"LoneCrInsideLine", "[A]\rX=1\nK=v\n", "A", "K", "", "v"},
    {"Utf8Value", "[A]\r\nK=\xC3\xA9t\xC3\xA9\r\n", "A", "K", "", "\xC3\xA9t\xC3\xA9"},
    {"CutAt259", "[A]\r\nK=" + kLongAscii + "\r\n", "A", "K", "", repeat('a', 259)},
    {"CutBeforeTwoByteSequence", "[A]\r\nK=" + kTwoByteAtLimit + "\r\n", "A", "K", "", repeat('a', 258)},
    {"CutBeforeThreeByteSequence", "[A]\r\nK=" + kThreeByteAtLimit + "\r\n", "A", "K", "", repeat('a', 257)},
    {"FourByteSequenceEndingAtLimit", "[A]\r\nK=" + kFourByteEndsAtLimit + "\r\n", "A", "K", "",
     repeat('a', 255) + "\xF0\x9F\x98\x80"},
    {"InvalidUtf8CutAtLimit", "[A]\r\nK=" + kInvalidAtLimit + "\r\n", "A", "K", "", repeat('a', 258) + "\x80"},
    {"QuotesDroppedBeforeCut", "[A]\r\nK=\"" + kLongAscii + "\"\r\n", "A", "K", "", repeat('a', 259)},
    {"DefaultCutAt259", std::nullopt, "A", "K", kLongAscii, repeat('a', 259)},
    {"MegabyteLineThenKey", "[A]\r\nX=" + repeat('x', 1 << 20) + "\r\nK=v\r\n", "A", "K", "", "v"},
    {"MegabyteGarbageThenSection", repeat('\x01', 1 << 20) + "\n[A]\nK=v\n", "A", "K", "", "v"},
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, ReturnsValueOrDefault) {
    const ReadCase& c = GetParam();
    TempDir dir;
    const fs::path file = dir / kFileName;
    if (c.content) {
        writeFile(file, *c.content);
    }
    EXPECT_EQ(readString(file, c.section, c.key, c.defaultValue), c.expected);
    // Reading must leave the bytes alone, even where the file has mixed line ends, a BOM or
    // garbage.
    if (c.content) {
        EXPECT_EQ(readFile(file), *c.content) << "a read changed the file";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A text read whole and walked key by key gives what the reads give: the first key of the name,
// by the same line, section, quote and length rules.
TEST_P(ProfileRead, ForEachKeyAgreesWithTheRead) {
    const ReadCase& c = GetParam();
    std::optional<std::string> first;
    // The cast to unsigned char matters: file text may hold bytes above 0x7F, and passing tolower
    // a negative char is undefined.
    const auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& ch : out) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        return out;
    };
    // The query's blanks are dropped as the reads drop them.
    const std::size_t from = std::min(c.key.find_first_not_of(' '), c.key.size());
    // For " K " the first and last non-blank are both at 1, which gives a length of 1 and "K".
    // With an empty key the second search finds nothing, npos + 1 wraps to 0, and the result is
    // empty. The min above keeps the start within the string, so substr does not throw.
    const std::string wanted = lower(c.key.substr(from, c.key.find_last_not_of(' ') + 1 - from));
    // A missing file is walked as an empty text, which calls the lambda for no key.
    forEachKey(c.content.value_or(""), c.section, [&](std::string_view name, std::string_view value) {
        // Keeps the first match, as the reads do. An empty wanted name is left out because a line
        // like "=v" counts as no key for the reads.
        if (!first && !wanted.empty() && lower(name) == wanted) {
            // Copied into a string because the text given to forEachKey is a temporary that ends
            // with the call, and a view into it would not outlive that.
            first = std::string(value);
        }
    });
    if (first) {
        EXPECT_EQ(*first, c.expected);
        return;
    }
    // A key the walk does not find is one the read answers with its default.
    TempDir dir;
    const fs::path file = dir / kFileName;
    if (c.content) {
        writeFile(file, *c.content);
    }
    // Uses a default of its own and not the row's, so an answer that came from the file cannot be
    // mistaken for the default.
    EXPECT_EQ(readString(file, c.section, c.key, "(no such key)"), "(no such key)");
}

struct IntCase {
    const char* name;
    std::optional<std::string> value;  // nullopt: no key
    int expected;
};

// Reads an optional sign and the digits right after it, and stops at the first other character:
// "12abc" is 12 and "0x10" is 0. Numbers too large wrap to 32 bits: 99999999999 less 23 times
// 4294967296 is 1215752191. A key without a number gives 0; the default is for a missing key.
const std::vector<IntCase> kIntCases = {
    {"Plain", "42", 42},
    {"Negative", "-1", -1},
    {"PlusSign", "+7", 7},
    {"LeadingNumber", "12abc", 12},
    {"NoNumber", "abc", 0},
    {"Empty", "", 0},
    {"SignOnly", "-", 0},
    {"BlankAfterSign", "- 5", 0},
    {"HexIsNotRead", "0x10", 0},
    {"Quoted", "'5'", 5},
    {"Blanks", "  8  ", 8},
    {"UnsignedAllOnes", "4294967295", -1},
    {"JustPastIntMax", "2147483648", INT_MIN},
    {"PastThirtyTwoBits", "99999999999", 1215752191},
    {"MissingKeyGivesDefault", std::nullopt, -77},
};

class ProfileReadInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(ProfileReadInt, TakesLeadingNumber) {
    const IntCase& c = GetParam();
    TempDir dir;
    const fs::path file = dir / kFileName;
    // The row without a value still writes section A with another key, so it tests a missing key
    // and not a missing section or file.
    writeFile(file, c.value ? "[A]\r\nK=" + *c.value + "\r\n" : "[A]\r\nJ=1\r\n");
    EXPECT_EQ(readInt(file, "A", "K", -77), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileReadInt, ::testing::ValuesIn(kIntCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileReadIntMissing, FileAndSectionGiveDefault) {
    TempDir dir;
    EXPECT_EQ(readInt(dir / kFileName, "A", "K", 65536), 65536);
    writeFile(dir / kFileName, "[B]\r\nK=1\r\n");
    EXPECT_EQ(readInt(dir / kFileName, "A", "K", 16384), 16384);
}

// ---------------------------------------------------------------------------------------------
// Writing: each case is an operation on a file and the exact bytes it leaves.

using Operation = std::function<bool(const fs::path&)>;

// The builders below take their strings by value and the lambdas copy them, so an operation stored
// in the table still owns its names when the test runs it much later.
Operation write(std::string section, std::string key, std::string value) {
    return [=](const fs::path& f) { return writeString(f, section, key, value); };
}
Operation eraseKey(std::string section, std::string key) {
    return [=](const fs::path& f) { return deleteKey(f, section, key); };
}
Operation eraseSection(std::string section) {
    return [=](const fs::path& f) { return deleteSection(f, section); };
}

struct WriteCase {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    Operation operation;
    bool result;
    std::optional<std::string> after;  // nullopt: still no file
};

// Only the line that changes is rewritten: it gets CRLF and "K=v" without blanks around the name,
// while its key keeps the spelling in the file and other lines keep their own ends. A new key goes
// after the last key of the first section of that name, ahead of trailing comments and blank
// lines. Deleting, unlike replacing, takes out each occurrence. Deleting something absent succeeds
// and changes nothing. A name or value that could not be read back as one line, such as one with a
// line break, returns false and leaves the file as it was.
const std::vector<WriteCase> kWriteCases = {
    // Writing a value
    {"CreatesMissingFile", std::nullopt, write("RAS", "LOGIN", "me"), true, "[RAS]\r\nLOGIN=me\r\n"},
    {"EmptyFileGetsNoBlankLine", "", write("A", "K", "v"), true, "[A]\r\nK=v\r\n"},
    {"ReplacesInPlaceKeepingEverythingElse", "; top\n[A]\nx = 1\n# note\ny=2\n[B]\nx=3\n", write("A", "X", "9"), true,
     "; top\n[A]\nx=9\r\n# note\ny=2\n[B]\nx=3\n"},
    {"ReplacementKeepsKeySpelling", "[colors]\r\nButtonsText=1\r\n", write("COLORS", "BUTTONSTEXT", "2"), true,
     "[colors]\r\nButtonsText=2\r\n"},
    {"ReplacesFirstDuplicateOnly", "[A]\r\nK=1\r\nK=2\r\n", write("A", "K", "3"), true, "[A]\r\nK=3\r\nK=2\r\n"},
    {"ReplacesKeyFoundInLaterDuplicateSection", "[A]\r\nX=1\r\n[B]\r\n[A]\r\nK=1\r\n", write("a", "k", "2"), true,
     "[A]\r\nX=1\r\n[B]\r\n[A]\r\nK=2\r\n"},
    {"NewKeyAfterLastKeyOfSection", "[A]\r\nx=1\r\n; tail\r\n\r\n[B]\r\ny=2\r\n", write("A", "z", "3"), true,
     "[A]\r\nx=1\r\nz=3\r\n; tail\r\n\r\n[B]\r\ny=2\r\n"},
    {"NewKeyInEmptySection", "[A]\r\n[B]\r\n", write("A", "K", "v"), true, "[A]\r\nK=v\r\n[B]\r\n"},
    {"NewKeyGoesToFirstDuplicateSection", "[A]\r\nx=1\r\n[B]\r\n[A]\r\ny=2\r\n", write("A", "z", "3"), true,
     "[A]\r\nx=1\r\nz=3\r\n[B]\r\n[A]\r\ny=2\r\n"},
    {"NewKeyBeforeUnclosedBracket", "[A]\r\nx=1\r\n[B\r\ny=2\r\n", write("A", "z", "3"), true,
     "[A]\r\nx=1\r\nz=3\r\n[B\r\ny=2\r\n"},
    {"NewKeyAfterUnterminatedLastLine", "[A]\nx=1", write("A", "y", "2"), true, "[A]\nx=1\r\ny=2\r\n"},
    {"NewKeyAfterUnterminatedHeader", "[A]", write("A", "y", "2"), true, "[A]\r\ny=2\r\n"},
    // A new section follows the last line at once, as the classic functions write it.
    {"NewSectionRightAfterLastLine", "[App1]\r\nkey1=string1\r\n", write("App2", "key4", "string4"), true,
     "[App1]\r\nkey1=string1\r\n[App2]\r\nkey4=string4\r\n"},
    {"NewSectionAfterExistingBlankLine", "[A]\r\nx=1\r\n\r\n", write("B", "K", "v"), true,
     "[A]\r\nx=1\r\n\r\n[B]\r\nK=v\r\n"},
    {"NewSectionAfterUnterminatedLine", "[A]\nx=1", write("B", "K", "v"), true, "[A]\nx=1\r\n[B]\r\nK=v\r\n"},
    {"NewSectionWhenOnlyUnclosedBracket", "[A\r\nK=1\r\n", write("A", "K", "v"), true, "[A\r\nK=1\r\n[A]\r\nK=v\r\n"},
    {"NamesWrittenWithoutBlanks", std::nullopt, write(" A ", " K ", " v "), true, "[A]\r\nK= v \r\n"},
    {"BomAndNulBytesKept", "\xEF\xBB\xBF[A]\r\nx=\0zz\r\n"s, write("A", "y", "1"), true,
     "\xEF\xBB\xBF[A]\r\nx=\0zz\r\ny=1\r\n"s},
    {"RewrittenLineGetsCrLf", "[A]\nK = v\n", write("A", "K", "v"), true, "[A]\nK=v\r\n"},
    {"SectionWithBracketInside", std::nullopt, write("a[b", "k]", "v"), true, "[a[b]\r\nk]=v\r\n"},
    // Deleting a key
    {"DeleteKeyKeepsOthers", "; c\n[A]\nx=1\nK=2\ny=3\n", eraseKey("a", "k"), true, "; c\n[A]\nx=1\ny=3\n"},
    {"DeleteKeyRemovesEveryOccurrence", "[A]\r\nK=1\r\n[B]\r\nK=b\r\n[A]\r\nk=2\r\n", eraseKey("A", "K"), true,
     "[A]\r\n[B]\r\nK=b\r\n[A]\r\n"},
    {"DeleteMissingKeyChangesNothing", "[A]\nx=1\n", eraseKey("A", "K"), true, "[A]\nx=1\n"},
    {"DeleteKeyOfMissingFileCreatesNothing", std::nullopt, eraseKey("A", "K"), true, std::nullopt},
    // Deleting a section
    {"DeleteSectionUpToNextHeader", "[A]\r\nx=1\r\n; c\r\n\r\n[B]\r\ny=2\r\n", eraseSection("a"), true,
     "[B]\r\ny=2\r\n"},
    {"DeleteSectionRemovesEveryOccurrence", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n", eraseSection("A"), true,
     "[B]\r\ny=2\r\n"},
    {"DeleteSectionStopsAtUnclosedBracket", "[A]\r\nx=1\r\n[B\r\ny=2\r\n", eraseSection("A"), true, "[B\r\ny=2\r\n"},
    {"DeleteMissingSectionChangesNothing", "[A]\nx=1\n", eraseSection("B"), true, "[A]\nx=1\n"},
    // Refused names and values: false, nothing written
    {"RefusesEmptySection", std::nullopt, write("", "K", "v"), false, std::nullopt},
    {"RefusesBracketInSection", "[A]\n", write("A]B", "K", "v"), false, "[A]\n"},
    {"RefusesNewlineInSection", "[A]\n", write("A\nB", "K", "v"), false, "[A]\n"},
    {"RefusesNulInSection", "[A]\n", write("A\0B"s, "K", "v"), false, "[A]\n"},
    {"RefusesEmptyKey", "[A]\n", write("A", "  ", "v"), false, "[A]\n"},
    {"RefusesEqualsInKey", "[A]\n", write("A", "K=J", "v"), false, "[A]\n"},
    {"RefusesKeyStartingWithBracket", "[A]\n", write("A", "[K", "v"), false, "[A]\n"},
    {"RefusesKeyStartingWithSemicolon", "[A]\n", write("A", ";K", "v"), false, "[A]\n"},
    {"RefusesKeyStartingWithHash", "[A]\n", write("A", "#K", "v"), false, "[A]\n"},
    {"RefusesCrInKey", "[A]\n", write("A", "K\rJ", "v"), false, "[A]\n"},
    {"RefusesCrLfInValue", "[A]\nK=1\n", write("A", "K", "a\r\n[B]"), false, "[A]\nK=1\n"},
    {"RefusesLfInValue", "[A]\nK=1\n", write("A", "K", "a\nb"), false, "[A]\nK=1\n"},
    {"RefusesNulInValue", "[A]\nK=1\n", write("A", "K", "a\0b"s), false, "[A]\nK=1\n"},
    {"DeleteKeyRefusesBadName", "[A]\nK=1\n", eraseKey("A", "K=1"), false, "[A]\nK=1\n"},
    {"DeleteSectionRefusesBadName", "[A]\nK=1\n", eraseSection("A]"), false, "[A]\nK=1\n"},
};

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, LeavesExactBytes) {
    const WriteCase& c = GetParam();
    TempDir dir;
    const fs::path file = dir / kFileName;
    if (c.before) {
        writeFile(file, *c.before);
    }
    // The result is checked along with the bytes, since a refused write and a delete that finds
    // nothing both leave the file unchanged but return different values.
    EXPECT_EQ(c.operation(file), c.result);
    if (c.after) {
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(readFile(file), *c.after);
    } else {
        EXPECT_FALSE(fs::exists(file));
    }
    // Holds for refused operations too: they may not leave a temporary behind either.
    EXPECT_TRUE(tempFilesIn(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a write stores, a read gives back (within the read rules).
struct RoundTripCase {
    const char* name;
    std::string value;
    std::string readBack;
};

// Losses happen on reading, not on writing: blanks and outer quotes are stored and then dropped by
// the read, and a value of 1000 bytes is stored whole although 259 come back.
const std::vector<RoundTripCase> kRoundTrips = {
    {"Plain", "192.168.0.1", "192.168.0.1"},
    {"Empty", "", ""},
    {"WithEqualsAndBrackets", "a=[b];c#d", "a=[b];c#d"},
    {"Utf8", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"OuterBlanksDropped", "  spaced  ", "spaced"},
    {"OuterQuotesDropped", "\"quoted\"", "quoted"},
    {"LongValueStoredWholeReadCut", repeat('v', 1000), repeat('v', 259)},
    {"DateStamp", "Le 01/02/2024 @ 03:04:05", "Le 01/02/2024 @ 03:04:05"},
};

class ProfileRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ProfileRoundTrip, ReadsBackWhatWasWritten) {
    const RoundTripCase& c = GetParam();
    TempDir dir;
    const fs::path file = dir / kFileName;
    ASSERT_TRUE(writeString(file, "S", "K", "old"));
    // The second write uses other letter case on purpose: it has to find the section and key of
    // the first, replace the value there and add nothing. The exact bytes below still show "[S]"
    // and "K".
    ASSERT_TRUE(writeString(file, "s", "k", c.value));
    EXPECT_EQ(readString(file, "S", "K", "dflt"), c.readBack);
    EXPECT_EQ(readFile(file), "[S]\r\nK=" + c.value + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Section names

struct NamesCase {
    const char* name;
    std::optional<std::string> content;
    std::size_t limit;
    std::vector<std::string> expected;
};

// The limit counts bytes as in a list where each name ends with a zero and one more zero ends the
// list. A and BB need 2 + 3 + 1 = 6; with 5, BB is cut to B; with 4, one byte is left after A, too
// little for another name. For ABCD and a limit of 4, two bytes remain after both zeros: "AB". A
// cut does not leave half a UTF-8 character.
const std::vector<NamesCase> kNamesCases = {
    {"MissingFile", std::nullopt, 100, {}},
    {"FileOrder", "[RAS]\n[NETWORK]\n[Perfs]\n", 100, {"RAS", "NETWORK", "Perfs"}},
    {"DuplicatesOnceInFirstSpelling", "[Ab]\n[C]\n[AB]\n[ab]\n", 100, {"Ab", "C"}},
    {"BlanksDropped", " [ A ] x\n", 100, {"A"}},
    {"SkipsEmptyAndBrokenHeaders", "[]\n[B\n[C]\n; [D]\nk=[E]\n", 100, {"C"}},
    {"ExactFit", "[A]\n[BB]\n", 6, {"A", "BB"}},  // A\0BB\0\0
    {"LastNameCut", "[A]\n[BB]\n", 5, {"A", "B"}},
    {"NoRoomForMore", "[A]\n[BB]\n", 4, {"A"}},
    {"OneNameFitsExactly", "[A]\n[BB]\n", 3, {"A"}},
    {"FirstNameCut", "[ABCD]\n[E]\n", 4, {"AB"}},
    {"TooSmallForAnyName", "[A]\n", 2, {}},
    {"ZeroLimit", "[A]\n", 0, {}},
    {"CutKeepsUtf8Whole", "[x\xC3\xA9y]\n", 4, {"x"}},
};

class ProfileSectionNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(ProfileSectionNames, ListsWhatFits) {
    const NamesCase& c = GetParam();
    TempDir dir;
    const fs::path file = dir / kFileName;
    if (c.content) {
        writeFile(file, *c.content);
    }
    EXPECT_EQ(sectionNames(file, c.limit), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileSectionNames, ::testing::ValuesIn(kNamesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Damaged files: read what can be read, and a write loses nothing of what was there.

struct DamagedCase {
    const char* name;
    std::string content;  // holds a good [GOOD] section with KEY=good
};

// The fixed seed gives the same bytes on each run, because the standard defines mt19937's output
// exactly, so a failing case can be repeated.
std::string binaryNoise(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s) {
        c = static_cast<char>(rng() & 0xFF);
    }
    return s;
}

const std::vector<DamagedCase> kDamagedCases = {
    {"BinaryBefore", binaryNoise(4096, 1) + "\n[GOOD]\nKEY=good\n"},
    {"BinaryAfter", "[GOOD]\r\nKEY=good\r\n" + binaryNoise(4096, 2)},
    {"TruncatedMidLine", "[GOOD]\r\nKEY=good\r\n[OTHER]\r\nVAL=abc"},
    {"TruncatedMidHeader", "[GOOD]\r\nKEY=good\r\n[OTH"},
    {"MegabyteLine", "[GOOD]\r\nKEY=good\r\n" + repeat('z', 1 << 20) + "\r\n[OTHER]\r\nV=1\r\n"},
    {"MissingBracketBeforeGood", "[BROKEN\r\nX=1\r\n[GOOD]\r\nKEY=good\r\n"},
    {"NulBytes", "\0\0[X]\0\r\n[GOOD]\r\nKEY=good\r\n\0\0\0"s},
    {"LoneCarriageReturns", "[OTHER]\rA=1\r\r\n[GOOD]\nKEY=good\n\r\r"},
};

class ProfileDamagedFile : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(ProfileDamagedFile, ReadsGoodPartsAndKeepsEverythingOnWrite) {
    const DamagedCase& c = GetParam();
    TempDir dir;
    const fs::path file = dir / kFileName;
    writeFile(file, c.content);
    EXPECT_EQ(readString(file, "GOOD", "KEY", "dflt"), "good");
    // Taken before the first write, to be compared with the list after both writes. The limit of
    // 65536 is large enough that no name in these files gets cut.
    const std::vector<std::string> namesBefore = sectionNames(file, 1 << 16);

    // A key added to the good section is one line inserted; removing it gives the old bytes back.
    ASSERT_TRUE(writeString(file, "GOOD", "ADDED", "1"));
    const std::string after = readFile(file);
    const std::size_t at = after.find("ADDED=1\r\n");
    ASSERT_NE(at, std::string::npos);
    // "ADDED=1\r\n" is 9 bytes long. Taking them out has to give back the damaged content byte for
    // byte, which shows that the write did not tidy up noise, zero bytes or odd line ends.
    EXPECT_EQ(std::string(after).erase(at, 9), c.content);
    EXPECT_EQ(readString(file, "GOOD", "ADDED", ""), "1");

    // A new section goes after everything that was there.
    ASSERT_TRUE(writeString(file, "NEW", "K", "v"));
    // rfind with position 0 tests for a prefix: what was in the file is still there in full, and
    // the new section comes after it. Where the last line had no end, the line break is added
    // after the old bytes.
    EXPECT_EQ(readFile(file).rfind(after, 0), 0u);
    EXPECT_EQ(readString(file, "NEW", "K", ""), "v");
    std::vector<std::string> namesAfter = sectionNames(file, 1 << 16);
    ASSERT_FALSE(namesAfter.empty());
    EXPECT_EQ(namesAfter.back(), "NEW");
    // With NEW taken off the end, the list must equal the earlier one, so neither write made a
    // section appear or vanish.
    namesAfter.pop_back();
    EXPECT_EQ(namesAfter, namesBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileDamagedFile, ::testing::ValuesIn(kDamagedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The file on disk: modes, links, case, odd files, temporaries.

TEST(ProfileFile, NewFileIsReadableByUserOnly) {
    TempDir dir;
    // With the umask cleared, the mode seen below is the one the writer asked for. The old mask is
    // put back before the assertion, because a failed assertion leaves the test at once and later
    // tests would run with a mask of 0.
    const mode_t oldMask = ::umask(0);
    const bool written = writeString(dir / kFileName, "A", "K", "v");
    ::umask(oldMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(modeOf(dir / kFileName), 0600u);
}

TEST(ProfileFile, WriteKeepsModeOfExistingFile) {
    // Each mode gets a folder of its own. Three of the four differ from the 0600 of a new file, so
    // a replacement that did not take over the old mode would be noticed.
    for (const mode_t mode : {0644u, 0640u, 0600u, 0660u}) {
        TempDir dir;
        const fs::path file = dir / kFileName;
        writeFile(file, "[A]\r\nK=1\r\n");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_TRUE(writeString(file, "A", "K", "2"));
        EXPECT_EQ(modeOf(file), mode) << std::oct << mode;
    }
}

TEST(ProfileFile, ReadOnlyFileIsNotReplaced) {
    TempDir dir;
    const fs::path file = dir / kFileName;
    writeFile(file, "[A]\r\nK=1\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    if (::geteuid() != 0) {
        EXPECT_FALSE(writeString(file, "A", "K", "2"));
    } else {
        // Root may write any file: try as an ordinary user owning the folder, who could rename
        // over the file but must not.
        constexpr uid_t kNobody = 65534;
        // Owning the folder lets this user create and rename files in it, whatever the mode of the
        // file is. The refusal therefore has to come from looking at the file's own mode.
        ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The group is changed first, since after giving up root the process may no longer
            // change it. The child's exit codes are 2 when it could not change user, 1 when the
            // write went through, and 0 when it was refused as expected.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                ::_exit(2);
            }
            ::_exit(writeString(file, "A", "K", "2") ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
    }
    // Reached from both branches: whoever tried the write, the bytes are unchanged and no
    // temporary is left.
    EXPECT_EQ(readFile(file), "[A]\r\nK=1\r\n");
    EXPECT_TRUE(tempFilesIn(dir.path()).empty());
}

// A link at the name (CHECKS.INI -> ~/.bashrc, planted by whoever could write the folder) is
// never followed: the target is neither read nor written, and the link stays as it was.
TEST(ProfileFile, ALinkAtTheNameIsNeitherReadNorWritten) {
    struct LinkCase {
        const char* name;
        bool relative;
        bool targetExists;
    };
    for (const LinkCase c :
         {LinkCase{"absolute", false, true}, LinkCase{"relative", true, true}, LinkCase{"dangling", false, false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directory(dir / "real");
        const fs::path target = dir / "real" / "settings.ini";
        if (c.targetExists) {
            writeFile(target, "[A]\r\nK=1\r\n");
        }
        const fs::path link = dir / kFileName;
        // A relative link target is resolved from the folder of the link, not from the working
        // directory, so "real/settings.ini" reaches the same file as the absolute path.
        fs::create_symlink(c.relative ? fs::path("real/settings.ini") : target, link);

        // Reads treat the link like a missing file and give the default, even though the target of
        // the first two cases holds K=1.
        EXPECT_EQ(readString(link, "A", "K", "dflt"), "dflt");
        EXPECT_EQ(readInt(link, "A", "K", 7), 7);
        EXPECT_TRUE(sectionNames(link, 100).empty());
        EXPECT_FALSE(writeString(link, "A", "K", "2"));
        // Deletes return false here, while on a missing file they return true. A link is thus told
        // apart from no file, even when it is dangling.
        EXPECT_FALSE(deleteKey(link, "A", "K"));
        EXPECT_FALSE(deleteSection(link, "A"));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::exists(target), c.targetExists) << "a dangling link's target was created";
        if (c.targetExists) {
            EXPECT_EQ(readFile(target), "[A]\r\nK=1\r\n");
        }
        EXPECT_TRUE(tempFilesIn(dir.path()).empty());
    }
}

// A file of another user in the folder was planted there: its values are not taken, and it is
// not replaced by a file of ours.
TEST(ProfileFile, AnotherUsersFileIsNeitherReadNorReplaced) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user takes root";
    }
    constexpr uid_t kNobody = 65534;
    TempDir dir;
    const fs::path file = dir / kFileName;
    writeFile(file, "[MISCELLANEOUS]\r\nLAUNCHCONN=/tmp/their-script\r\n");
    // As root the test could read and replace this file by permission alone, so the results below
    // depend on a comparison of owners.
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(readString(file, "MISCELLANEOUS", "LAUNCHCONN", ""), "");
    EXPECT_FALSE(writeString(file, "MISCELLANEOUS", "LANGUAGE", "1"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // A replacement by rename would have made a new file owned by the test's user, so an unchanged
    // owner shows the original is still in place.
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(readFile(file), "[MISCELLANEOUS]\r\nLAUNCHCONN=/tmp/their-script\r\n");
}

TEST(ProfileFile, OddFilesGiveDefaultsAndRefuseWrites) {
    TempDir dir;
    const fs::path folder = dir / "folder.ini";
    fs::create_directory(folder);
    const fs::path fifo = dir / "fifo.ini";
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a read
    // without a check would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path missingDir = dir / "missing" / kFileName;

    for (const fs::path& file : {folder, fifo, missingDir}) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(readString(file, "A", "K", "dflt"), "dflt");  // a FIFO must not block
        EXPECT_EQ(readInt(file, "A", "K", 5), 5);
        EXPECT_TRUE(sectionNames(file, 100).empty());
        EXPECT_FALSE(writeString(file, "A", "K", "v"));
    }
    EXPECT_TRUE(fs::is_directory(folder));
    // A write makes a missing file but not a missing folder.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// The inode number tells a file that was replaced by a rename from one that was written in place.
ino_t inodeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_ino;
}

TEST(ProfileFile, ChangeReplacesFileAndNoChangeLeavesIt) {
    TempDir dir;
    const fs::path file = dir / kFileName;
    writeFile(file, "[A]\r\nK=1\r\n");
    const ino_t original = inodeOf(file);
    // The line on disk is already "K=1" with CRLF, so the new bytes would equal the old ones. With
    // another spelling, such as "K = 1", the same value would count as a change.
    ASSERT_TRUE(writeString(file, "A", "K", "1"));
    ASSERT_TRUE(deleteKey(file, "A", "MISSING"));
    ASSERT_TRUE(deleteSection(file, "MISSING"));
    EXPECT_EQ(inodeOf(file), original) << "an unchanged file was rewritten";
    ASSERT_TRUE(writeString(file, "A", "K", "2"));
    // The old and the new file exist side by side until the rename, so they cannot share an inode
    // number.
    EXPECT_NE(inodeOf(file), original) << "the file was changed in place, not replaced";
}

TEST(ProfileFile, WriterRemovesStaleTemporaryOfItsFileOnly) {
    TempDir dir;
    const fs::path file = dir / kFileName;
    writeFile(file, "[A]\r\nK=1\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // The temporary's name is fixed: a dot, the file name and ".tmp". So a leftover lies exactly
    // where the next writer wants to create its own.
    writeFile(dir / ".QUIBNET.INI.tmp", "half a file");  // left by a killed writer
    // Read-only, so an ordinary user cannot open it again and write over it: the writer has to
    // remove it first.
    ASSERT_EQ(::chmod((dir / ".QUIBNET.INI.tmp").c_str(), 0444), 0);
    writeFile(dir / ".CHECKS.INI.tmp", "another file's");
    // Names that merely resemble the temporary's stay, so a cleanup by prefix or by the ".tmp"
    // ending alone would fail here.
    writeFile(dir / ".QUIBNET.INI.tmp1", "not a temporary of ours");
    ASSERT_TRUE(writeString(file, "A", "K", "2"));
    EXPECT_FALSE(fs::exists(dir / ".QUIBNET.INI.tmp"));
    EXPECT_TRUE(fs::exists(dir / ".CHECKS.INI.tmp"));
    EXPECT_TRUE(fs::exists(dir / ".QUIBNET.INI.tmp1"));
    EXPECT_EQ(readFile(file), "[A]\r\nK=2\r\n");
    EXPECT_EQ(modeOf(file), 0640u);  // the file's own mode, not the stale temporary's
}

// ---------------------------------------------------------------------------------------------
// Processes and threads

// A pipe: one byte written releases the one process blocked reading it.
struct Gate {
    // Starts at -1 so that the destructor closes nothing if the pipe could not be made.
    int fds[2] = {-1, -1};
    Gate() { EXPECT_EQ(::pipe(fds), 0); }
    ~Gate() {
        for (const int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // A copy would close the same two descriptors a second time, perhaps after they had been given
    // to something else.
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    void wait() const {
        char c = 0;
        // A signal may interrupt the read before a byte arrives, so it is repeated on EINTR.
        // Another error or the end of the pipe ends the wait.
        while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
        }
    }
    void signal() const { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
};

// Ends a forked child by pid when a test fails before reaping it.
struct ChildGuard {
    pid_t pid = -1;
    ~ChildGuard() {
        // The check is needed because kill with 0 reaches the whole process group and with -1
        // nearly each process of the user. In the child itself pid is 0, so nothing is killed
        // there.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    int reap() {
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        // Cleared once the child is reaped: the system may give its number to another process,
        // which the destructor would then kill.
        pid = -1;
        return status;
    }
};

// The letters between the numbers keep names apart: writer 1 with key 11 gives W1K11, writer 11
// with key 1 gives W11K1.
std::string keyName(int writer, int i) {
    return "W" + std::to_string(writer) + "K" + std::to_string(i);
}
std::string valueFor(int writer, int i) {
    return "value-" + std::to_string(writer) + "-" + std::to_string(i);
}

TEST(ProfileConcurrency, ThreadsAndProcessLoseNoKey) {
    constexpr int kThreads = 8;
    constexpr int kKeysPerWriter = 50;
    constexpr int kChildWriter = kThreads;  // the second process writes as writer 8
    TempDir dir;
    const fs::path file = dir / kFileName;
    // Written before the writers start, so from here on each complete state of the file contains
    // this key, and the reader below can rely on it.
    ASSERT_TRUE(writeString(file, "STABLE", "KEY", "present"));

    Gate start;
    // Declared after the gate, so it is destroyed first. The child holds a copy of the write end
    // too and would see no end of the pipe if the parent gave up early; the kill is what ends its
    // wait.
    ChildGuard child;
    // The fork comes before the threads are started. A forked child has only the thread that
    // called fork, and a lock held by another one at that moment would stay locked in it.
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        start.wait();
        for (int i = 0; i < kKeysPerWriter; ++i) {
            // Even and odd keys go to two sections, so the writers keep inserting in the middle of
            // the file as well as at its end. A lost update would drop a key that another writer
            // had just added.
            if (!writeString(file, i % 2 ? "ODD" : "EVEN", keyName(kChildWriter, i), valueFor(kChildWriter, i))) {
                ::_exit(1);
            }
        }
        ::_exit(0);
    }

    std::atomic<bool> go{false};
    std::atomic<int> failedWrites{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kThreads; ++w) {
        // The writer's number is captured by value, as the loop changes w while the threads are
        // already running.
        writers.emplace_back([&, w] {
            // The threads spin until the flag is set, so that they start together and really
            // compete; without it the first might be done before the last exists.
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int i = 0; i < kKeysPerWriter; ++i) {
                if (!writeString(file, i % 2 ? "ODD" : "EVEN", keyName(w, i), valueFor(w, i))) {
                    ++failedWrites;
                }
            }
        });
    }
    // Reads take no lock: each must still see a whole file while the writers replace it.
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::atomic<int> tornReads{0};
    std::thread reader([&] {
        while (writing.load()) {
            // An empty, half-written or briefly absent file would give the default here and count
            // as a torn read.
            if (readString(file, "STABLE", "KEY", "") != "present") {
                ++tornReads;
            }
            ++reads;
        }
    });

    start.signal();
    // Set right after the child is released, so both processes write during the same stretch of
    // time.
    go = true;
    for (std::thread& t : writers) {
        t.join();
    }
    // The child is reaped before the reader is told to stop, so reads go on as long as either
    // process is writing.
    const int status = child.reap();
    writing = false;
    reader.join();

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(failedWrites.load(), 0);
    EXPECT_EQ(tornReads.load(), 0) << "of " << reads.load() << " reads";
    int missing = 0;
    // The bound includes writer 8, the child: 9 writers with 50 keys each are 450 keys to find.
    for (int w = 0; w <= kChildWriter; ++w) {
        for (int i = 0; i < kKeysPerWriter; ++i) {
            if (readString(file, i % 2 ? "ODD" : "EVEN", keyName(w, i), "<lost>") != valueFor(w, i)) {
                ++missing;
            }
        }
    }
    EXPECT_EQ(missing, 0);
    // The order is certain although the writers race: each one starts with key 0, which goes to
    // EVEN, so no writer can reach ODD before EVEN exists.
    EXPECT_EQ(sectionNames(file, 100), (std::vector<std::string>{"STABLE", "EVEN", "ODD"}));
    EXPECT_TRUE(tempFilesIn(dir.path()).empty());
}

// The file the killed writer works on: GEN holds the generation and a large payload derived
// from it, followed by ~200 KB of other keys, so the whole file follows from the generation.
std::string generationValue(long generation) {
    // The colon ends the number, so readInt gets the generation back from the start of the value
    // without the payload in the way.
    std::string v = std::to_string(generation) + ":";
    // The letter follows the generation, for example b for 27, since 27 % 26 is 1. Payload from a
    // neighbouring generation would therefore differ in each of its 32768 bytes.
    v.append(32 * 1024, static_cast<char>('a' + generation % 26));
    return v;
}

// 1000 keys of 200 characters make each write long enough for a kill to land in the middle. The
// leading line break leaves a blank line after the GEN section.
std::string fillerKeys() {
    std::string s = "\r\n[DATA]\r\n";
    for (int i = 0; i < 1000; ++i) {
        s += "K" + std::to_string(i) + "=" + repeat(static_cast<char>('A' + i % 26), 200) + "\r\n";
    }
    return s;
}

// Has to give the very bytes that writeString leaves when it replaces the GEN line, CRLF included,
// because the crash test compares whole files with it.
std::string fileForGeneration(long generation, const std::string& filler) {
    return "[GEN]\r\nGEN=" + generationValue(generation) + "\r\n" + filler;
}

TEST(ProfileCrash, KilledWriterLeavesOldOrNewFile) {
    constexpr int kRounds = 30;
    constexpr int kMaxKillDelayUs = 25000;
    TempDir dir;
    const fs::path file = dir / kFileName;
    const std::string filler = fillerKeys();
    writeFile(file, fileForGeneration(0, filler));

    // The delays come from a seeded generator, but where in a write a kill lands still depends on
    // how the system schedules the two processes.
    std::mt19937 rng(::testing::UnitTest::GetInstance()->random_seed() + 20240611u);
    std::uniform_int_distribution<int> killDelayUs(0, kMaxKillDelayUs);
    long generation = 0;
    int roundsWithTemp = 0;
    int roundsWithProgress = 0;
    for (int round = 0; round < kRounds; ++round) {
        Gate started;
        ChildGuard child;
        child.pid = ::fork();
        ASSERT_GE(child.pid, 0);
        if (child.pid == 0) {
            // Sent just before the first write, so the random delay is counted from a running
            // writer and not from the fork.
            started.signal();
            // Has no end of its own: the child stops when it is killed, or with exit code 1 when a
            // write fails.
            for (long g = generation + 1;; ++g) {
                if (!writeString(file, "GEN", "GEN", generationValue(g))) {
                    ::_exit(1);
                }
            }
        }
        started.wait();
        // The kill moment is what is being chosen here: anywhere in the next few writes.
        std::this_thread::sleep_for(std::chrono::microseconds(killDelayUs(rng)));
        ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
        const int status = child.reap();
        // A writer that had already exited with an error can still be sent a signal, so the kill
        // succeeding proves nothing. The status tells a killed writer from a failed one.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer failed: " << status;

        // The default of -1 is below any generation reached, so a missing or unreadable file fails
        // the next assertion.
        const long seen = readInt(file, "GEN", "GEN", -1);
        // Equal is allowed: the kill may come before the first write of the round has replaced the
        // file. A smaller number would mean that a finished write was lost.
        ASSERT_GE(seen, generation) << "round " << round;
        // The generation read from the file determines what each of its bytes must be, so one
        // comparison rules out a cut file and a mix of two versions.
        ASSERT_EQ(readFile(file), fileForGeneration(seen, filler)) << "round " << round << " generation " << seen;
        roundsWithProgress += seen > generation ? 1 : 0;
        roundsWithTemp += tempFilesIn(dir.path()).empty() ? 0 : 1;
        // One leftover is normal after a kill between creating the temporary and renaming it.
        // Because its name is fixed and the next writer removes it, 30 rounds may not leave more
        // than one.
        ASSERT_LE(tempFilesIn(dir.path()).size(), 1u) << "stale temporaries pile up";
        // The next round continues from what is on disk, which may be several generations further
        // than this round's start.
        generation = seen;
    }
    // The next writer cleans up after the last killed one.
    ASSERT_TRUE(writeString(file, "GEN", "GEN", generationValue(generation + 1)));
    EXPECT_EQ(readFile(file), fileForGeneration(generation + 1, filler));
    EXPECT_TRUE(tempFilesIn(dir.path()).empty());
    // Recorded and printed but not asserted: how many kills hit a write in progress depends on the
    // machine's speed. A count of 0 would mean that this run did not test an interrupted write.
    RecordProperty("roundsKilledMidWrite", roundsWithTemp);
    RecordProperty("roundsWithProgress", roundsWithProgress);
    std::printf("%d of %d kills left a temporary (killed mid-write), %d rounds advanced the file\n", roundsWithTemp,
                kRounds, roundsWithProgress);
}

}  // namespace
}  // namespace quibnet::profile
