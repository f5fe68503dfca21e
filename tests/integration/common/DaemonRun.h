#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Process.h"

// What the tests that run the real quibnetd share: an environment of the test's own, the start
// of a run in it and the event lines that the daemon writes to Quibnet.LOG.
namespace quibnet::test {

// Port 9 (discard) on loopback: nothing listens there on the tests' machines.
inline constexpr const char* kRefusedProxy = "http://127.0.0.1:9";

// The changes to the test's environment for a daemon run in scratch: HOME, XDG_CONFIG_HOME and
// XDG_DATA_HOME under scratch (the key file lands there), a session bus address where nothing
// listens (the user's keyring is never touched), no QUIBNET_HOME and no display, and every HTTP
// request to a host other than loopback sent to kRefusedProxy.
std::map<std::string, std::optional<std::string>> isolatedDaemonEnvironment(const std::filesystem::path& scratch);

// The event lines of the log as written ("dd/mm/yyyy @ hh:mm:ss : text"), header lines left out.
std::vector<std::string> eventLines(const std::filesystem::path& log);
// The same lines without their time stamps.
std::vector<std::string> eventTexts(const std::filesystem::path& log);

// The daemon under test started with args after its path, in the environment of
// isolatedDaemonEnvironment(scratch); its output and errors go to scratch/NAME.out and
// scratch/NAME.err, its standard input is the text given (then closed) or /dev/null.
std::unique_ptr<Process> startDaemon(const std::filesystem::path& scratch, const std::string& name,
                                     std::vector<std::string> args, std::optional<std::string> input = std::nullopt);

}  // namespace quibnet::test
