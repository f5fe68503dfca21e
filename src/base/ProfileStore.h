#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quibnet {

// INI files read and written call by call, with no cache: a value written by one part of the
// program is seen by the next read anywhere else, on any thread or in another process.
//
// Semantics (the classic private-profile rules the settings and status files rely on):
// - section and key names match without regard to ASCII case; blanks (space, tab, CR, VT, FF)
//   around names and values are dropped; the first of duplicated keys wins; a value enclosed
//   in matching single or double quotes loses them on reading;
// - a read returns at most kMaxValueBytes bytes (never cutting a UTF-8 sequence); a missing
//   file, section or key gives the default without its trailing spaces (itself cut the same way);
// - readInt takes the leading optional sign and decimal digits ("12abc" 12, "abc" 0, "-1" -1),
//   modulo 2^32 so a "%u" text reads back as the same bits; the default only when the key is
//   missing;
// - a write replaces the value in place and keeps every other line, comment and the order
//   byte for byte; the replaced line keeps the key's spelling in the file; a new key goes
//   after the last key of its section, a new section right after the file's last line (no
//   blank line before its header); a missing file is created (mode 0600); lines are written
//   with CR LF; LF files are read too;
// - every write is serialised across threads and processes (a mutex plus flock() on the
//   file's folder) and replaces the file atomically (temporary ".NAME.tmp" in the same folder,
//   fdatasync, rename), keeping the file's permissions: a crash leaves the old or the new file,
//   never half of one, and the next write of the file removes a temporary a crash left. Reads
//   take no lock: they always open one whole version.
//
// Line rules:
// - a line whose first non-blank is ';' or '#' is a comment; a NUL byte ends what a line says
//   (the bytes after it are kept but never read); a UTF-8 BOM at the start is skipped;
// - "[name]" heads a section (text after the ']' is ignored); a line that starts with '[' but
//   has no ']' names no section: it ends the section above it, and the lines up to the next
//   header belong to no section, so a damaged header never moves its keys into another one;
// - "name=value" is a key line; a line with no '=' or an empty name is not a key;
// - lines before the first header, and sections with an empty name, are never read;
// - sections of the same name are one section: reads look through them in file order, a write
//   replaces the first occurrence of the key or adds it to the first occurrence of the section,
//   deleteKey removes every occurrence of the key, deleteSection every occurrence of the section.
//
// A symbolic link at the file's name is never followed, and a file owned by another user is
// never used: a read gives the default, a write returns false and leaves it as it is. (The
// program's folder holds only its own files; a link or a foreign file there was planted.) File
// names are taken as they are spelt (the program spells each one the same way everywhere).
//
// Writes return false and leave the file as it was when: the section is empty or holds ']', CR,
// LF or NUL; the key is empty, starts with '[', ';' or '#', or holds '=', CR, LF or NUL; the
// value holds CR, LF or NUL (refused rather than stripped, so no call can add a line); the file
// is read-only, a link, another user's, not a regular file or over 64 MiB; the folder cannot be
// locked or written.
namespace profile {

inline constexpr std::size_t kMaxValueBytes = 259;  // reads use a 260-byte buffer

std::string readString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                       std::string_view defaultValue);

int readInt(const std::filesystem::path& file, std::string_view section, std::string_view key, int defaultValue);

// Writes key=value in section. Returns false when the file could not be written (the callers
// of the settings store do not examine it; the event log and tests do).
bool writeString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                 std::string_view value);

// Removes one key (the classic "write with no value"). True when the key is gone, including
// when there was nothing to remove (a missing file stays missing).
bool deleteKey(const std::filesystem::path& file, std::string_view section, std::string_view key);

// Removes a whole section with its keys (the classic "write with no key"): every line from its
// header to the next header or '[' line, comments and blank lines included.
bool deleteSection(const std::filesystem::path& file, std::string_view section);

// The section names in file order, as many as fit in byteLimit bytes of the classic list
// (each name followed by a NUL, the list ended by one more NUL); a name that does not fit
// whole is cut to what fits, and nothing follows it. Each name is listed once, as its first
// header spells it; a limit below 2 lists nothing.
std::vector<std::string> sectionNames(const std::filesystem::path& file, std::size_t byteLimit);

// The keys of one section of an INI text the caller has read whole (a reader of thousands of
// small files reads each one once), by the rules above: f(name, value) for every key line of the
// section in file order, the value as readString gives it. Where a name comes twice, the reads
// give the first.
void forEachKey(std::string_view content, std::string_view section,
                const std::function<void(std::string_view name, std::string_view value)>& f);

// Whether two section or key names are the same to the store: ASCII letters without regard to
// case, every other byte as it is.
bool sameName(std::string_view a, std::string_view b);

}  // namespace profile
}  // namespace quibnet
