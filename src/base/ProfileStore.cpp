#include "base/ProfileStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "platform/linux/UniqueFd.h"

namespace quibnet::profile {
namespace {

namespace fs = std::filesystem;

// A settings file is a few kilobytes; the cap only keeps a stray huge file from exhausting memory.
// Reads parse the first kMaxFileBytes; writes refuse a larger file rather than cut it.
constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
constexpr std::size_t kMinReadBytes = 4096;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// The temporary file is ".<name>.tmp" beside the file. One fixed name is enough because writers
// of a folder take turns under its lock, and it means a temporary left by a killed writer is
// simply removed by the next writer of that file: at most one can ever exist, and no folder
// scan is needed to find it.
constexpr std::string_view kTempPrefix = ".";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr mode_t kNewFileMode = 0600;

// Removes a temporary file unless it was renamed into place.
class TempFileGuard {
public:
    TempFileGuard(int dirFd, std::string name) : dirFd_(dirFd), name_(std::move(name)) {}
    ~TempFileGuard() {
        if (!released_) {
            ::unlinkat(dirFd_, name_.c_str(), 0);
        }
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    void release() { released_ = true; }

private:
    int dirFd_;
    std::string name_;
    bool released_ = false;
};

// ---------------------------------------------------------------------------------------------
// Text rules

constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

constexpr char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

constexpr bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `limit` bytes of s, less a UTF-8 sequence that would be split at the limit. Bytes
// that are not valid UTF-8 there are cut at the limit as they are.
std::string_view cutUtf8(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) {
        return s;
    }
    std::size_t lead = limit;
    std::size_t back = 0;
    while (lead > 0 && back < 3 && isContinuation(s[lead])) {
        --lead;
        ++back;
    }
    const auto b = static_cast<unsigned char>(s[lead]);
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    const bool splitSequence = back > 0 && length > back;
    return s.substr(0, splitSequence ? lead : limit);
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// The leading optional sign and decimal digits; 0 when there are none. The number is taken
// modulo 2^32, so a value written with "%u" reads back as the same 32 bits.
int leadingInt(std::string_view v) {
    std::size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
        negative = v[i] == '-';
        ++i;
    }
    std::uint32_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        n = n * 10u + static_cast<std::uint32_t>(v[i] - '0');
    }
    if (negative) {
        n = 0u - n;
    }
    return static_cast<int>(n);
}

// ---------------------------------------------------------------------------------------------
// Lines

enum class LineKind {
    kOther,    // blank, comment, or text that is neither a header nor a key
    kSection,  // "[name]" (whatever follows the ']' is ignored)
    kBreak,    // '[' without ']': names no section, ends the one above
    kKey,      // "name=value" with a non-empty name
};

struct Line {
    std::size_t begin = 0;  // raw bytes [begin, end), the line end included
    std::size_t end = 0;
    bool terminated = false;  // ends with LF
    LineKind kind = LineKind::kOther;
    std::string_view name;   // section or key name, blanks dropped
    std::string_view value;  // key value, blanks dropped, quotes kept
};

Line parseLine(std::string_view content, std::size_t begin) {
    Line line;
    line.begin = begin;
    const std::size_t lf = content.find('\n', begin);
    line.terminated = lf != std::string_view::npos;
    line.end = line.terminated ? lf + 1 : content.size();
    std::string_view text = content.substr(begin, (line.terminated ? lf : content.size()) - begin);
    if (begin == 0 && text.starts_with(kUtf8Bom)) {
        text.remove_prefix(kUtf8Bom.size());
    }
    // Names and values are C texts to every caller: a NUL ends what the line says.
    text = trim(text.substr(0, text.find('\0')));
    if (text.empty() || text.front() == ';' || text.front() == '#') {
        return line;
    }
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            line.kind = LineKind::kBreak;
        } else {
            line.kind = LineKind::kSection;
            line.name = trim(text.substr(1, close - 1));
        }
        return line;
    }
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        return line;
    }
    line.name = trim(text.substr(0, eq));
    if (!line.name.empty()) {
        line.kind = LineKind::kKey;
        line.value = trim(text.substr(eq + 1));
    }
    return line;
}

// Calls f(line) for each line in order until f returns false.
template <class F>
void forEachLine(std::string_view content, F&& f) {
    for (std::size_t pos = 0; pos < content.size();) {
        const Line line = parseLine(content, pos);
        if (!f(line)) {
            return;
        }
        pos = line.end;
    }
}

// Tracks which section the lines belong to. Sections of the same name are one section (a
// hand-merged file keeps all its keys visible), so matching follows every occurrence.
class SectionTracker {
public:
    explicit SectionTracker(std::string_view section) : section_(section) {}

    // Feeds a line; true while the line lies in (or heads) the wanted section.
    bool feed(const Line& line) {
        if (line.kind == LineKind::kSection) {
            inside_ = !section_.empty() && sameName(line.name, section_);
        } else if (line.kind == LineKind::kBreak) {
            inside_ = false;
        }
        return inside_;
    }

private:
    std::string_view section_;
    bool inside_ = false;
};

std::optional<std::string_view> findValue(std::string_view content, std::string_view section, std::string_view key) {
    std::optional<std::string_view> found;
    if (key.empty()) {
        return found;
    }
    SectionTracker tracker(section);
    forEachLine(content, [&](const Line& line) {
        if (tracker.feed(line) && line.kind == LineKind::kKey && sameName(line.name, key)) {
            found = line.value;
            return false;
        }
        return true;
    });
    return found;
}

bool hasAny(std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != std::string_view::npos;
}

// Names that would not read back as written, or would break the line structure, are refused.
bool validSection(std::string_view section) {
    return !section.empty() && !hasAny(section, std::string_view("]\r\n\0", 4));
}

bool validKey(std::string_view key) {
    return !key.empty() && key.front() != '[' && key.front() != ';' && key.front() != '#' &&
           !hasAny(key, std::string_view("=\r\n\0", 4));
}

bool validValue(std::string_view value) {
    return !hasAny(value, std::string_view("\r\n\0", 3));
}

std::string withValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value) {
    std::optional<Line> keyLine;      // first occurrence of the key: replaced in place
    std::optional<Line> lastOfFirst;  // last header or key line of the first occurrence of the section
    bool inFirst = false;
    Line last;
    SectionTracker tracker(section);
    forEachLine(content, [&](const Line& line) {
        last = line;
        const bool inside = tracker.feed(line);
        if (line.kind == LineKind::kSection || line.kind == LineKind::kBreak) {
            inFirst = inside && !lastOfFirst;
            if (inFirst) {
                lastOfFirst = line;
            }
        } else if (line.kind == LineKind::kKey) {
            if (inside && sameName(line.name, key)) {
                keyLine = line;
                return false;
            }
            if (inFirst) {
                lastOfFirst = line;
            }
        }
        return true;
    });

    std::string out;
    out.reserve(content.size() + section.size() + key.size() + value.size() + 4 * kLineEnd.size() + 3);
    auto appendEntry = [&](std::string_view name) { out.append(name).append("=").append(value).append(kLineEnd); };
    if (keyLine) {
        out.append(content.substr(0, keyLine->begin));
        appendEntry(keyLine->name);  // the key keeps the spelling it has in the file
        out.append(content.substr(keyLine->end));
    } else if (lastOfFirst) {
        out.append(content.substr(0, lastOfFirst->end));
        if (!lastOfFirst->terminated) {
            out.append(kLineEnd);
        }
        appendEntry(key);
        out.append(content.substr(lastOfFirst->end));
    } else {
        out.append(content);
        if (!content.empty()) {
            if (!last.terminated) {
                out.append(kLineEnd);
            }
        }
        out.append("[").append(section).append("]").append(kLineEnd);
        appendEntry(key);
    }
    return out;
}

std::string withoutKey(std::string_view content, std::string_view section, std::string_view key) {
    std::string out;
    out.reserve(content.size());
    SectionTracker tracker(section);
    forEachLine(content, [&](const Line& line) {
        const bool inside = tracker.feed(line);
        // Every occurrence goes, or a shadowed duplicate would surface.
        if (!(inside && line.kind == LineKind::kKey && sameName(line.name, key))) {
            out.append(content.substr(line.begin, line.end - line.begin));
        }
        return true;
    });
    return out;
}

std::string withoutSection(std::string_view content, std::string_view section) {
    std::string out;
    out.reserve(content.size());
    SectionTracker tracker(section);
    forEachLine(content, [&](const Line& line) {
        if (!tracker.feed(line)) {
            out.append(content.substr(line.begin, line.end - line.begin));
        }
        return true;
    });
    return out;
}

// ---------------------------------------------------------------------------------------------
// Files

struct FileContent {
    std::string bytes;
    bool complete = true;  // false: a read error or the size cap stopped the read
};

// Reads to the end into a buffer sized from fstat (plus one byte, to see the end at once).
FileContent readAll(int fd, std::size_t sizeHint) {
    FileContent content;
    std::string& bytes = content.bytes;
    bytes.resize(std::min(std::max(sizeHint + 1, kMinReadBytes), kMaxFileBytes + 1));
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > kMaxFileBytes) {
                break;  // the file grew past the cap
            }
            bytes.resize(std::min(bytes.size() * 2, kMaxFileBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            content.complete = false;
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    if (used > kMaxFileBytes) {
        used = kMaxFileBytes;
        content.complete = false;
    }
    bytes.resize(used);
    return content;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

fs::path directoryOf(const fs::path& file) {
    fs::path dir = file.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

// Whether a file the store opened may be used: a regular file of the user's own. A file another
// user put in the folder is neither read (it would choose the settings: LAUNCHCONN runs a
// program) nor replaced.
bool isOwnRegularFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

UniqueFd openForReading(const fs::path& file) {
    // O_NONBLOCK: a FIFO in the file's place must not hang the caller; it is refused below.
    // O_NOFOLLOW: a link at the name is never followed (it would read, and then have us write,
    // whatever file it points at).
    return UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
}

// The content for a read. Readers take no lock: writers only ever rename a complete file into
// place, so an open sees one whole version, and a read never waits behind a writer's flush.
std::optional<std::string> loadForReading(const fs::path& file) {
    UniqueFd fd = openForReading(file);
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !isOwnRegularFile(st)) {
        return std::nullopt;
    }
    return readAll(fd.get(), static_cast<std::size_t>(st.st_size)).bytes;  // what could be read
}

std::mutex& writerMutex() {
    static std::mutex mutex;
    return mutex;
}

// The cross-process lock is flock() on the file's folder, not on the file: the file is replaced
// by rename, so a lock on it would guard an inode that is no longer the file, and a separate
// lock file would be litter beside the user's files. The folder is what every writer shares.
UniqueFd lockDirectory(const fs::path& dir) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return fd;
    }
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return UniqueFd();
        }
    }
    return fd;
}

// One read-modify-write of a file, serialised with every other writer of its folder in this
// process (mutex) and in others (folder lock), ending in an atomic rename.
//
// The mutex is not redundant with flock: on filesystems that emulate flock with POSIX record
// locks (NFS), two threads of one process would not exclude each other.
template <class Transform>
bool rewrite(const fs::path& file, Transform&& transform) {
    std::lock_guard<std::mutex> guard(writerMutex());

    // The name itself, in its own folder: a link at the name is refused below, never followed.
    const std::string name = file.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    UniqueFd dirFd = lockDirectory(directoryOf(file));
    if (!dirFd) {
        return false;
    }

    std::string content;
    struct stat st {};
    bool exists = false;
    {
        UniqueFd in(::openat(dirFd.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
        if (in) {
            exists = true;
            if (::fstat(in.get(), &st) != 0 || !isOwnRegularFile(st) ||
                static_cast<std::size_t>(st.st_size) > kMaxFileBytes ||
                ::faccessat(dirFd.get(), name.c_str(), W_OK, AT_EACCESS) != 0) {
                return false;  // not ours to replace (a read-only file stays as it is)
            }
            FileContent read = readAll(in.get(), static_cast<std::size_t>(st.st_size));
            if (!read.complete) {
                return false;  // writing back part of a file would lose the rest
            }
            content = std::move(read.bytes);
        } else if (errno != ENOENT) {
            return false;  // ELOOP: a link at the name
        }
    }

    const std::string updated = transform(std::string_view(content));
    if (updated == content) {
        return true;  // nothing changes: no flush, and a missing file stays missing
    }

    const std::string tempName = std::string(kTempPrefix) + name + std::string(kTempSuffix);
    ::unlinkat(dirFd.get(), tempName.c_str(), 0);  // left by a killed writer, if any
    UniqueFd out(::openat(dirFd.get(), tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode));
    if (!out) {
        return false;
    }
    TempFileGuard tempGuard(dirFd.get(), tempName);

    if (::fchmod(out.get(), exists ? (st.st_mode & 07777) : kNewFileMode) != 0) {
        return false;
    }
    if (exists && st.st_gid != ::getegid()) {
        if (::fchown(out.get(), static_cast<uid_t>(-1), st.st_gid) != 0) {
            // The file keeps its group where we may give it (one of ours); otherwise it takes
            // ours, as it would by saving any file we may replace.
        }
    }
    if (!writeAll(out.get(), updated) || ::fdatasync(out.get()) != 0 || !out.close()) {
        return false;
    }
    // No fsync of the folder after the rename: the old-or-new guarantee holds without it (the
    // rename is atomic and the new data is on disk before it), and a second flush per write
    // would only make the new version durable a little sooner.
    if (::renameat(dirFd.get(), tempName.c_str(), dirFd.get(), name.c_str()) != 0) {
        return false;
    }
    tempGuard.release();
    return true;
}

}  // namespace

std::string readString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                       std::string_view defaultValue) {
    if (const std::optional<std::string> content = loadForReading(file)) {
        if (const auto value = findValue(*content, trim(section), trim(key))) {
            return std::string(cutUtf8(unquote(*value), kMaxValueBytes));
        }
    }
    // The classic functions give the default without its trailing spaces.
    const std::size_t kept = defaultValue.find_last_not_of(' ');
    return std::string(cutUtf8(defaultValue.substr(0, kept == std::string_view::npos ? 0 : kept + 1), kMaxValueBytes));
}

int readInt(const std::filesystem::path& file, std::string_view section, std::string_view key, int defaultValue) {
    if (const std::optional<std::string> content = loadForReading(file)) {
        if (const auto value = findValue(*content, trim(section), trim(key))) {
            return leadingInt(cutUtf8(unquote(*value), kMaxValueBytes));
        }
    }
    return defaultValue;
}

void forEachKey(std::string_view content, std::string_view section,
                const std::function<void(std::string_view name, std::string_view value)>& f) {
    SectionTracker tracker(trim(section));
    forEachLine(content, [&](const Line& line) {
        if (tracker.feed(line) && line.kind == LineKind::kKey) {
            f(line.name, cutUtf8(unquote(line.value), kMaxValueBytes));
        }
        return true;
    });
}

bool writeString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 std::string_view value) {
    section = trim(section);
    key = trim(key);
    if (!validSection(section) || !validKey(key) || !validValue(value)) {
        return false;
    }
    return rewrite(file, [&](std::string_view content) { return withValue(content, section, key, value); });
}

bool deleteKey(const std::filesystem::path& file, std::string_view section, std::string_view key) {
    section = trim(section);
    key = trim(key);
    if (!validSection(section) || !validKey(key)) {
        return false;
    }
    return rewrite(file, [&](std::string_view content) { return withoutKey(content, section, key); });
}

bool deleteSection(const std::filesystem::path& file, std::string_view section) {
    section = trim(section);
    if (!validSection(section)) {
        return false;
    }
    return rewrite(file, [&](std::string_view content) { return withoutSection(content, section); });
}

std::vector<std::string> sectionNames(const std::filesystem::path& file, std::size_t byteLimit) {
    std::vector<std::string> names;
    const std::optional<std::string> content = loadForReading(file);
    if (!content) {
        return names;
    }
    // The list ends with one more NUL, so a limit below 2 holds no name.
    std::size_t room = byteLimit;
    std::unordered_set<std::string> seen;
    forEachLine(*content, [&](const Line& line) {
        // An empty name would end the double-NUL list early; such a section cannot be named.
        if (line.kind != LineKind::kSection || line.name.empty() || !seen.insert(lowered(line.name)).second) {
            return true;
        }
        if (line.name.size() + 2 <= room) {
            names.emplace_back(line.name);
            room -= line.name.size() + 1;
            return true;
        }
        if (room > 2) {
            const std::string_view cut = cutUtf8(line.name, room - 2);
            if (!cut.empty()) {
                names.emplace_back(cut);
            }
        }
        room = 0;
        return false;
    });
    return names;
}

}  // namespace quibnet::profile
