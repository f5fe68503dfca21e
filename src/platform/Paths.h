#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Result.h"

namespace quibnet {

// One spelling per file, used everywhere (the names are matched without regard to case
// elsewhere only because other systems spell them differently).
inline constexpr const char* kSettingsFileName = "QUIBNET.INI";
inline constexpr const char* kChecksFileName = "CHECKS.INI";
inline constexpr const char* kIpPageFileName = "Quibnet.HTML";
inline constexpr const char* kEventLogFileName = "Quibnet.LOG";
inline constexpr const char* kHomeEnvVar = "QUIBNET_HOME";

// The user's folder and the files derived from it, computed once at start.
struct AppPaths {
    std::filesystem::path appDir;          // all the user's files
    std::filesystem::path programDir;      // beside the executable: the program's own files
    std::filesystem::path settingsIni;     // appDir / QUIBNET.INI
    std::filesystem::path checksIni;       // appDir / CHECKS.INI
    std::filesystem::path ipPageTemplate;  // appDir / Quibnet.HTML
    std::filesystem::path eventLog;        // appDir / Quibnet.LOG
};

// The environment the paths are computed from, passed in so tests choose it.
struct PathEnvironment {
    std::optional<std::string> homeOverride;  // --home DIR
    std::optional<std::string> quibnetHome;   // $QUIBNET_HOME
    std::optional<std::string> xdgDataHome;   // $XDG_DATA_HOME
    std::optional<std::string> home;          // $HOME
    std::filesystem::path executable;         // the running program, for programDir

    // Reads the process environment and /proc/self/exe.
    static PathEnvironment fromProcess(std::optional<std::string> homeOverride = std::nullopt);
};

// Chooses the app directory: --home, else $QUIBNET_HOME, else $XDG_DATA_HOME/quibnet, else
// $HOME/.local/share/quibnet. An empty value counts as unset; a relative XDG_DATA_HOME is
// ignored (XDG rules), a relative --home or QUIBNET_HOME counts from the current folder.
// Creates missing parents (default mode) and the folder itself with mode 0700; an existing
// folder keeps its mode. Fails with a readable text that names the folder or file when no
// folder can be chosen or made, when the path exists and is not a folder, when the folder is not
// the user's own or may be written by the group or others (whoever can write there can choose
// the settings, and so the program launched at each link-up), or when one of the program's
// files there (the four above and the instance lock) is a symbolic link, not a regular file, or
// another user's. programDir is the executable's folder (empty when the executable is unknown).
Result<AppPaths> resolveAppPaths(const PathEnvironment& env);

// The paths for an app directory that exists already (tests, helpers).
AppPaths appPathsFor(const std::filesystem::path& appDir, const std::filesystem::path& programDir);

}  // namespace quibnet
