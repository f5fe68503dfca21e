#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/InstanceGuardLinux.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

// The folder under the data home, and the data home under $HOME when XDG_DATA_HOME is unusable.
constexpr const char* kAppFolderName = "quibnet";
constexpr const char* kDefaultDataHome = ".local/share";
constexpr mode_t kAppDirMode = 0700;

bool isSet(const std::optional<std::string>& value) {
    return value.has_value() && !value->empty();
}

// "/a/b/../c/" -> "/a/c": no trailing separator, so parent_path() is the real parent.
fs::path cleanFolder(const fs::path& path) {
    fs::path clean = path.lexically_normal();
    if (clean.filename().empty() && clean.has_relative_path()) {
        clean = clean.parent_path();
    }
    return clean;
}

// A relative folder given by the user counts from the current folder.
fs::path absoluteFolder(const std::string& text) {
    std::error_code ec;
    fs::path path = fs::absolute(text, ec);
    return cleanFolder(ec ? fs::path(text) : path);
}

std::optional<std::string> envValue(const char* name) {
    // Read once at start, before any thread exists.
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// The folder the user's files go into, before it is checked or made.
Result<fs::path> chooseAppDir(const PathEnvironment& env) {
    if (isSet(env.homeOverride)) {
        return absoluteFolder(*env.homeOverride);
    }
    if (isSet(env.quibnetHome)) {
        return absoluteFolder(*env.quibnetHome);
    }
    // A relative XDG_DATA_HOME is invalid and must be ignored, like an empty one.
    if (isSet(env.xdgDataHome) && fs::path(*env.xdgDataHome).is_absolute()) {
        return cleanFolder(fs::path(*env.xdgDataHome) / kAppFolderName);
    }
    if (isSet(env.home)) {
        return cleanFolder(absoluteFolder(*env.home) / kDefaultDataHome / kAppFolderName);
    }
    return Error{
        std::string("No folder for the user's files: neither ") + kHomeEnvVar + ", XDG_DATA_HOME nor HOME is set",
        ENOENT};
}

// Makes dir (and any missing parent) unless it exists. Parents get the default mode; the
// folder itself 0700, set after mkdir so a restrictive umask cannot leave it unusable.
Result<void> ensureFolder(const fs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return {};
        }
        return Error{"The path " + dir.string() + " exists but is not a folder", ENOTDIR};
    }
    if (errno != ENOENT) {
        return errnoError("Cannot use the folder", dir.c_str(), errno);
    }

    const fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) {
            return Error{"Cannot create the folder " + parent.string() + ": " + ec.message(), ec.value()};
        }
    }
    if (::mkdir(dir.c_str(), kAppDirMode) != 0) {
        const int code = errno;
        // Another process may have made it between the stat and the mkdir.
        if (code == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            return {};
        }
        return errnoError("Cannot create the folder", dir.c_str(), code);
    }
    if (::chmod(dir.c_str(), kAppDirMode) != 0) {
        return errnoError("Cannot set the permissions of the folder", dir.c_str(), errno);
    }
    return {};
}

std::string octalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Whoever may write in the app folder may plant the settings (MISCELLANEOUS/LAUNCHCONN runs a
// program as the user) or links that turn our writes onto the user's other files: an existing
// folder must be the user's own, and closed to the writes of the group and of others (as the
// key's folder is).
Result<void> checkFolderIsPrivate(const fs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        return errnoError("Cannot use the folder", dir.c_str(), errno);
    }
    if (st.st_uid != ::geteuid()) {
        return Error{"The folder " + dir.string() + " belongs to another user (uid " + std::to_string(st.st_uid) +
                         "): Quibnet keeps its files only in a folder of your own",
                     EPERM};
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return Error{"The folder " + dir.string() + " may be written by other users (mode " + octalMode(st.st_mode) +
                         "): Quibnet keeps its files only in a folder they cannot write to (chmod go-w " +
                         dir.string() + ")",
                     EPERM};
    }
    return {};
}

// The program's files in the folder, where they exist, must be regular files of the user's own:
// a link there would have our reads and writes follow it, and a file of another user was
// planted. Each is refused with its name rather than used.
Result<void> checkFilesAreOurs(const fs::path& dir) {
    for (const char* name :
         {kSettingsFileName, kChecksFileName, kIpPageFileName, kEventLogFileName, kInstanceLockFileName}) {
        const fs::path file = dir / name;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            return errnoError("Cannot use", file.c_str(), errno);
        }
        if (S_ISLNK(st.st_mode)) {
            return Error{file.string() + " is a symbolic link: Quibnet follows no link in its folder (remove it)",
                         ELOOP};
        }
        if (!S_ISREG(st.st_mode)) {
            return Error{file.string() + " is not a regular file (remove it)", EINVAL};
        }
        if (st.st_uid != ::geteuid()) {
            return Error{file.string() + " belongs to another user (uid " + std::to_string(st.st_uid) +
                             "): Quibnet uses only files of your own (remove it)",
                         EPERM};
        }
    }
    return {};
}

}  // namespace

PathEnvironment PathEnvironment::fromProcess(std::optional<std::string> homeOverride) {
    PathEnvironment env;
    env.homeOverride = std::move(homeOverride);
    env.quibnetHome = envValue(kHomeEnvVar);
    env.xdgDataHome = envValue("XDG_DATA_HOME");
    env.home = envValue("HOME");
    std::error_code ec;
    env.executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        env.executable.clear();
    }
    return env;
}

AppPaths appPathsFor(const fs::path& appDir, const fs::path& programDir) {
    AppPaths paths;
    paths.appDir = appDir;
    paths.programDir = programDir;
    paths.settingsIni = appDir / kSettingsFileName;
    paths.checksIni = appDir / kChecksFileName;
    paths.ipPageTemplate = appDir / kIpPageFileName;
    paths.eventLog = appDir / kEventLogFileName;
    return paths;
}

Result<AppPaths> resolveAppPaths(const PathEnvironment& env) {
    Result<fs::path> dir = chooseAppDir(env);
    if (!dir) {
        return dir.error();
    }
    if (Result<void> made = ensureFolder(*dir); !made) {
        return made.error();
    }
    if (Result<void> safe = checkFolderIsPrivate(*dir); !safe) {
        return safe.error();
    }
    if (Result<void> safe = checkFilesAreOurs(*dir); !safe) {
        return safe.error();
    }
    const fs::path programDir = env.executable.empty() ? fs::path() : env.executable.parent_path();
    return appPathsFor(*dir, programDir);
}

}  // namespace quibnet
