#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What the tests that run the real quibnetd share: an environment of the test's own and the
// event lines that the daemon writes to Quibnet.LOG.
namespace quibnet::test {

// The changes to the test's environment for a daemon run in scratch: HOME, XDG_CONFIG_HOME and
// XDG_DATA_HOME under scratch (the key file lands there), a session bus address where nothing
// listens (the user's keyring is never touched), no QUIBNET_HOME and no display.
std::map<std::string, std::optional<std::string>> isolatedDaemonEnvironment(const std::filesystem::path& scratch);

// The event lines of the log as written ("dd/mm/yyyy @ hh:mm:ss : text"), header lines left out.
std::vector<std::string> eventLines(const std::filesystem::path& log);
// The same lines without their time stamps.
std::vector<std::string> eventTexts(const std::filesystem::path& log);

}  // namespace quibnet::test
