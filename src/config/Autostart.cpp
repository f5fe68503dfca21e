/*
 * Works out where the desktop entry for log-in belongs, and writes or removes it. A write goes to
 * a temporary file beside the entry, is flushed to disk and then renamed over the entry, so a
 * reader meets either the old entry or the complete new one. Failures come back as an Error
 * carrying an errno code. An empty entry path means that no folder is known: writing then fails,
 * while removing succeeds.
 */
#include "config/Autostart.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace quibnet::config {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConfigFolder = ".config";
constexpr mode_t kEntryMode = 0644;
// Characters the desktop entry format lets stand bare in an Exec argument.
constexpr std::string_view kPlainPathCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@";

// An unset variable gives nullopt, one set to nothing gives an empty string; autostartEntryPath
// passes over both.
std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The code is an argument because close and unlink, which callers run before this, can overwrite
// errno.
Error errnoError(const std::string& what, const fs::path& file, int code) {
    return Error{what + " " + file.string() + ": " + std::strerror(code), code};
}

}  // namespace

fs::path autostartEntryPath(const std::optional<std::string>& xdgConfigHome, const std::optional<std::string>& home) {
    fs::path config;
    // With XDG_CONFIG_HOME "conf" and HOME "/home/u", the relative value is passed over and the
    // result is /home/u/.config/autostart/quibnet.desktop.
    if (xdgConfigHome && !xdgConfigHome->empty() && fs::path(*xdgConfigHome).is_absolute()) {
        config = *xdgConfigHome;
    } else if (home && !home->empty()) {
        config = fs::path(*home) / kConfigFolder;
    } else {
        return {};
    }
    return config / kAutostartFolder / kAutostartFileName;
}

fs::path autostartEntryPathFromEnvironment() {
    return autostartEntryPath(environmentValue("XDG_CONFIG_HOME"), environmentValue("HOME"));
}

// Works in two passes, one for the argument's quoting and one for the value's escapes. /opt/a$b
// becomes "/opt/a\$b" in the first and "/opt/a\\$b" in the second; a backslash in the path ends up
// as four.
std::string execArgument(const std::string& path) {
    std::string quoted;
    // An empty path does not count as plain, so it comes out as a pair of quotes and not as
    // nothing.
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return kPlainPathCharacters.find(c) != std::string_view::npos;
    });
    if (plain) {
        quoted = path;
    } else {
        quoted.push_back('"');
        for (const char c : path) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') {
                quoted.push_back('\\');
            }
            quoted.push_back(c);
        }
        quoted.push_back('"');
    }
    // The value's own escapes come on top of the argument's: a backslash is written twice, and a
    // percent sign, which would start a field code, is doubled.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '%') {
            value += "%%";
        } else {
            value.push_back(c);
        }
    }
    return value;
}

std::string autostartEntryText(const fs::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quibnet\n"
           "Comment=Network link monitor\n"
           "Exec=" +
           execArgument(executable.string()) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Result<void> writeAutostartEntry(const fs::path& entryFile, const fs::path& executable) {
    if (entryFile.empty()) {
        return Error{"no folder for the autostart entry: neither XDG_CONFIG_HOME nor HOME is set", ENOENT};
    }
    std::error_code ec;
    fs::create_directories(entryFile.parent_path(), ec);
    if (ec) {
        return errnoError("cannot create", entryFile.parent_path(), ec.value());
    }
    // The format has no way to hold these in the program's path.
    const std::string program = executable.string();
    // Checked before any file is opened, so a refused path leaves an existing entry as it was.
    if (program.empty() || program.find_first_of("=\n\r") != std::string::npos) {
        return Error{"the program's path cannot stand in an autostart entry: " + program, EINVAL};
    }
    const std::string text = autostartEntryText(executable);
    // In the entry's own folder, because rename cannot move a file to another file system.
    const fs::path temporary = entryFile.parent_path() / ("." + entryFile.filename().string() + ".tmp");
    // O_TRUNC clears what an interrupted write may have left under this name; O_NOFOLLOW makes the
    // open fail if the name is a symbolic link.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kEntryMode);
    if (fd < 0) {
        return errnoError("cannot write", temporary, errno);
    }
    std::size_t done = 0;
    // write may take less than it was given, so each round goes on from the bytes done so far, and
    // a call interrupted by a signal is repeated.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A return of 0 sets no errno, so EIO stands for it.
            const int code = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temporary.c_str());
            return errnoError("cannot write", temporary, code);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return errnoError("cannot write", temporary, code);
    }
    // On failure the temporary file goes and the previous entry stays in place.
    if (::rename(temporary.c_str(), entryFile.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return errnoError("cannot write", entryFile, code);
    }
    return {};
}

Result<void> removeAutostartEntry(const fs::path& entryFile) {
    if (entryFile.empty()) {
        return {};  // no folder: there is no entry either
    }
    if (::unlink(entryFile.c_str()) != 0 && errno != ENOENT) {
        return errnoError("cannot remove", entryFile, errno);
    }
    return {};
}

}  // namespace quibnet::config
