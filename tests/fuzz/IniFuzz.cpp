// Fuzz target for the profile store: the input is the content of an INI file. Every call reads,
// lists, writes and deletes through the store and checks what must hold for any content: reads
// stay within their limits, a write is read back, and nothing else in the file changes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/ProfileStore.h"

namespace {

namespace fs = std::filesystem;
using namespace quibnet::profile;

// These two caps bound the work per input: with the added section a snapshot makes at most 5 * 8 =
// 40 reads, and one run takes up to four snapshots.
constexpr std::size_t kMaxProbeSections = 4;
constexpr std::size_t kMaxProbeKeys = 8;
constexpr std::size_t kNameListLimit = std::numeric_limits<std::size_t>::max();  // the whole list

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    constexpr std::size_t kShownBytes = 200;
    // A view need not end in NUL, so the precision bounds what is printed; taking the minimum
    // first also keeps the length within int.
    std::fprintf(stderr, "ini fuzz: %s [%.*s]%s\n", what, static_cast<int>(std::min(detail.size(), kShownBytes)),
                 detail.data(), detail.size() > kShownBytes ? "..." : "");
    std::abort();
}

void check(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) {
        fail(what, detail);
    }
}

// A private folder for the file, on tmpfs where there is one (the store flushes every write).
class FuzzFolder {
public:
    // Picks the parent folder in order: the environment variable, /dev/shm when writable, then the
    // system's temporary folder. mkdtemp fills in the pattern in place, so path_ is taken from it
    // afterwards.
    FuzzFolder() {
        std::string base;
        if (const char* env = std::getenv("QUIBNET_FUZZ_DIR")) {
            base = env;
        } else if (::access("/dev/shm", W_OK) == 0) {
            base = "/dev/shm";
        } else {
            base = fs::temp_directory_path().string();
        }
        std::string pattern = base + "/quibnet-ini-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail("cannot make the fuzz folder", pattern);
        }
        path_ = pattern;
    }
    ~FuzzFolder() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Replaces the whole file: O_TRUNC drops the previous input, and an empty content leaves an empty
// file. write may take fewer bytes than asked, so the loop goes on with the rest; n is checked
// before the cast, as -1 would become a huge size.
void putFile(const fs::path& file, std::string_view content) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "cannot write the input file");
    for (std::string_view rest = content; !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        check(n > 0, "cannot write the input file");
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

// Returns a view into s, so the text behind s must outlive the result. LF is not among the blanks;
// probeKeys has already split its lines there.
std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Names to probe: what stands before '=' on the input's lines (a rough guess on purpose: the
// checks below hold for any name), plus a few fixed ones.
std::vector<std::string> probeKeys(std::string_view content) {
    // The fixed names count towards the cap, so at most five of the eight come from the content.
    // FUZZKEY is the key runOne writes and deletes.
    std::vector<std::string> keys = {"KEY", "k", "FUZZKEY"};
    std::size_t pos = 0;
    while (pos < content.size() && keys.size() < kMaxProbeKeys) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) {
            end = content.size();
        }
        const std::string_view line = content.substr(pos, end - pos);
        // The line "a = 1" gives "a ", trimmed to "a". Duplicates may enter the list: snapshots
        // are compared by position, not by name.
        if (const std::size_t eq = line.find('='); eq != std::string_view::npos) {
            const std::string_view name = trimmed(line.substr(0, eq));
            if (!name.empty() && name.size() < 64) {
                keys.emplace_back(name);
            }
        }
        // Without a final LF this steps one past the end of the content, which ends the loop.
        pos = end + 1;
    }
    return keys;
}

void checkRead(std::string_view value) {
    check(value.size() <= kMaxValueBytes, "read longer than the limit", value);
    // The length is given because the set begins with NUL: built from the bare literal, the view
    // would be empty and match nothing.
    check(value.find_first_of(std::string_view("\0\n", 2)) == std::string_view::npos, "read holds NUL or LF", value);
}

using Snapshot = std::vector<std::string>;

// Values are stored section by section, so section s and key k land at s * keys.size() + k.
// Comparing two snapshots needs the same lists in the same order.
Snapshot snapshot(const fs::path& file, const std::vector<std::string>& sections,
                  const std::vector<std::string>& keys) {
    Snapshot values;
    for (const std::string& section : sections) {
        for (const std::string& key : keys) {
            // The unusual default tells a missing key from one with an empty value, so a key that
            // appears or vanishes shows up as a difference.
            std::string value = readString(file, section, key, "\x01missing");
            checkRead(value);
            values.push_back(std::move(value));
        }
    }
    return values;
}

// Folds only A to Z, whatever the locale: "FuzzKey" equals "FUZZKEY", while bytes outside ASCII
// must match exactly.
bool sameNameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Every probed value other than (section, key) is what it was.
void checkUnchangedExcept(const Snapshot& before, const Snapshot& after, const std::vector<std::string>& sections,
                          const std::vector<std::string>& keys, std::string_view section, std::string_view key,
                          const char* what) {
    // Must come first, since the loops below index both snapshots with the same i.
    check(before.size() == after.size(), what);
    for (std::size_t s = 0; s < sections.size(); ++s) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::size_t i = s * keys.size() + k;
            // A probed name may be the written key in another case or a repeat of it, so each
            // match is exempt, not just one position. The caller passes section already trimmed.
            const bool touched = sameNameAscii(trimmed(sections[s]), section) && sameNameAscii(trimmed(keys[k]), key);
            if (!touched && before[i] != after[i]) {
                fail(what, sections[s] + "/" + keys[k]);
            }
        }
    }
}

void checkNameLists(const fs::path& file, const std::vector<std::string>& all) {
    // Limits count bytes, with one after each name and one closing the list. "AB" and "C" take 1 +
    // 3 + 2 = 6 and fit in 7, while a lone "ABCDEFG" can keep at most five characters.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
        const std::vector<std::string> part = sectionNames(file, limit);
        std::size_t bytes = 1;
        for (std::size_t i = 0; i < part.size(); ++i) {
            bytes += part[i].size() + 1;
            check(i < all.size(), "short list longer than the full one");
            const bool last = i + 1 == part.size();
            // Only the last name may be cut short; those before it must be complete. rfind from
            // position 0 tests for a prefix.
            check(last ? all[i].rfind(part[i], 0) == 0 : all[i] == part[i], "short list is not a prefix");
        }
        // An empty list passes under any limit, as even its closing byte does not fit in 0.
        check(part.empty() || bytes <= limit, "name list over its limit");
    }
}

// The steps build on each other: list and read the file as given, write a key, delete it, then
// delete a section. The folder is static, so all inputs share one file, which putFile overwrites
// first.
void runOne(std::string_view content) {
    static const FuzzFolder folder;
    const fs::path file = folder.path() / "FUZZ.INI";
    putFile(file, content);

    std::vector<std::string> sections = sectionNames(file, kNameListLimit);
    for (const std::string& name : sections) {
        check(!name.empty() && name.find('\0') == std::string::npos, "bad section name", name);
    }
    checkNameLists(file, sections);
    std::vector<std::string> probeSections(sections.begin(),
                                           sections.begin() + std::min(sections.size(), kMaxProbeSections));
    // Keeps the probe list from being empty, which front() below relies on, and covers the section
    // that the write creates when the file has none.
    probeSections.emplace_back("FUZZNEW");
    const std::vector<std::string> keys = probeKeys(content);
    // The numbers are not compared with anything; the calls only have to get through arbitrary
    // text.
    for (const std::string& key : keys) {
        (void)readInt(file, probeSections.front(), key, 0);
    }
    const Snapshot original = snapshot(file, probeSections, keys);

    // A key written into the first section (or a new one when there is none) reads back, and
    // nothing else changes; the list of sections stays, with a new one at its end.
    const std::string target = sections.empty() ? "FUZZNEW" : sections.front();
    // Only a "v" and digits, so it must read back exactly: an input of 5 bytes gives "v5".
    const std::string value = "v" + std::to_string(content.size());
    // Listed names never hold ']' or LF, but may hold a CR, which writes refuse.
    const bool targetValid = target.find('\r') == std::string::npos;
    if (writeString(file, target, "FUZZKEY", value)) {
        check(readString(file, target, "FUZZKEY", "") == value, "written value not read back", target);
        const std::vector<std::string> after = sectionNames(file, kNameListLimit);
        std::vector<std::string> expected = sections;
        if (sections.empty()) {
            expected.push_back(target);
        }
        check(after == expected, "write changed the section list", target);
        checkUnchangedExcept(original, snapshot(file, probeSections, keys), probeSections, keys, trimmed(target),
                             "FUZZKEY", "write changed another value");
    } else {
        // A refusal is accepted only for a name with a CR. The reverse is not checked: if such a
        // write succeeds, it must pass the checks above.
        check(!targetValid, "write of a valid name failed", target);
    }
    // The new baseline compares the delete with the file it starts from, whether or not the write
    // was accepted.
    const Snapshot written = snapshot(file, probeSections, keys);

    if (deleteKey(file, target, "FUZZKEY")) {
        // The default must come back, so a second FUZZKEY in the section that could still be read
        // would fail here too.
        check(readString(file, target, "FUZZKEY", "\x01gone") == "\x01gone", "deleted key still read", target);
        checkUnchangedExcept(written, snapshot(file, probeSections, keys), probeSections, keys, trimmed(target),
                             "FUZZKEY", "deleteKey changed another value");
    } else {
        check(!targetValid, "deleteKey of a valid name failed", target);
    }

    // Deleting the last listed section leaves the others listed, in order.
    if (sections.size() >= 2) {
        // With two or more sections the victim's entry is not the first one, used as target above.
        // The list from the start still serves, as writing and deleting a key must not alter it.
        const std::string victim = sections.back();
        if (deleteSection(file, victim)) {
            std::vector<std::string> expected(sections.begin(), sections.end() - 1);
            check(sectionNames(file, kNameListLimit) == expected, "deleteSection changed other sections", victim);
        } else {
            check(victim.find('\r') != std::string::npos, "deleteSection of a valid name failed", victim);
        }
    }
}

}  // namespace

// Any input is valid, including an empty one, which becomes an empty file. A broken check aborts,
// so returning means that all of them held.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    runOne(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
