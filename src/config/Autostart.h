#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Result.h"

// "Start with the session": an XDG autostart entry, $XDG_CONFIG_HOME/autostart/quibnet.desktop
// (~/.config/autostart/ by default), which the desktop's session manager reads at log-in. Per
// user, never needing root; the Misc page writes it when its check box is checked and removes it
// when not, at every save.
namespace quibnet::config {

inline constexpr const char* kAutostartFolder = "autostart";
inline constexpr const char* kAutostartFileName = "quibnet.desktop";

// The entry's path for these values of XDG_CONFIG_HOME and HOME (a relative or empty
// XDG_CONFIG_HOME is ignored, as the XDG rules say); empty when neither gives a folder.
std::filesystem::path autostartEntryPath(const std::optional<std::string>& xdgConfigHome,
                                         const std::optional<std::string>& home);
// The same from the process environment.
std::filesystem::path autostartEntryPathFromEnvironment();

// The entry's text: a desktop entry of type Application whose Exec starts the program at that
// path with no argument, quoted and escaped as the desktop entry format wants it.
std::string autostartEntryText(const std::filesystem::path& executable);
// The path as one Exec argument: bare when it holds only plain characters, otherwise in double
// quotes with ", `, $ and \ escaped; then every \ doubled for the value's own escapes, and % as %%.
std::string execArgument(const std::string& path);

// Writes the entry (creating the autostart folder), replacing the file atomically. A path the
// format cannot hold (empty, or with '=', CR or LF) is refused.
Result<void> writeAutostartEntry(const std::filesystem::path& entryFile, const std::filesystem::path& executable);
// Removes the entry; an entry that does not exist is no failure.
Result<void> removeAutostartEntry(const std::filesystem::path& entryFile);

}  // namespace quibnet::config
