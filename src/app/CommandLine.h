#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ToolCommands.h"
#include "platform/Paths.h"
#include "platform/Result.h"
#include "platform/SecretKeyStore.h"

namespace quibnet {

// The two programs share one command line; only quibnet knows --headless.
enum class ProgramKind { Gui, Daemon };

// Exit statuses of the command line actions.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the action could not be done (file, key store)
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

// What the command line asks for.
//   quibnet [--home DIR] [--headless]
//   quibnetd [--home DIR]
//   both: --set SECTION/KEY=VALUE, --set-secret SECTION/KEY, --version, --help, and the tool
//   commands of ToolCommands.h (--list-settings, ...)
struct CommandLine {
    enum class Action { Run, Set, SetSecret, Version, Help, Tool, Invalid };

    Action action = Action::Run;
    std::optional<std::string> home;  // --home DIR: overrides $QUIBNET_HOME
    bool headless = false;            // quibnet --headless: hand over to quibnetd
    std::string section, key, value;  // --set / --set-secret
    ToolInvocation tool;              // Tool: the command and what follows it
    std::string error;                // Invalid: one line telling what is wrong

    bool operator==(const CommandLine&) const = default;
};

// Pure: the arguments after the program name.
CommandLine parseCommandLine(ProgramKind program, const std::vector<std::string>& args);
std::vector<std::string> argumentsOf(int argc, char** argv);

// "Quibnet v0.99 build 2351".
std::string versionText();
std::string usageText(ProgramKind program);
const char* programName(ProgramKind program);

// What the non-interactive actions need from the outside, so tests choose it.
struct CommandLineContext {
    std::ostream& out;
    std::ostream& err;
    int inputFd = 0;  // --set-secret reads the password here (standard input)
    // The environment the app folder is computed from (its homeOverride is set from --home).
    PathEnvironment environment;
    // Loads the key that protects the passwords; empty: loadSecretKey(SecretKeyOptions::fromProcess()).
    std::function<Result<LoadedSecretKey>()> loadKey;
};

// Runs Set, SetSecret, Version, Help, Tool and Invalid (a one-line error and the usage on err)
// and returns the exit status. Run is not an action of its own: it returns kExitOk and does nothing.
int runCommandLineAction(const CommandLine& commandLine, ProgramKind program, CommandLineContext& context);

// Whether the command line is one of the actions above rather than a run.
inline bool isCommandLineAction(const CommandLine& commandLine) {
    return commandLine.action != CommandLine::Action::Run;
}

// quibnet --headless: replaces the process with quibnetd from programDir, passing --home on.
// Returns only when the exec failed, with the error.
Error execHeadless(const std::filesystem::path& programDir, const CommandLine& commandLine);

// The name of the headless program beside the GUI.
inline constexpr const char* kDaemonProgramName = "quibnetd";

}  // namespace quibnet
