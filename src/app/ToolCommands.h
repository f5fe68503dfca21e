#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Paths.h"
#include "platform/Result.h"
#include "platform/SecretKeyStore.h"

namespace quibnet {

// The commands that give a box without a screen what a window shows (quibnetd --list-settings,
// and one per tool window): each runs once, prints the window's lines on standard output and
// exits. They share the command line of both programs.

// What the command line gave one command.
struct ToolInvocation {
    std::string option;                  // the command's option, as the table spells it
    std::vector<std::string> arguments;  // the words after the options, in their order
    std::vector<std::string> flags;      // the command's own flags that were given ("--json")

    bool hasFlag(std::string_view flag) const;
    bool operator==(const ToolInvocation&) const = default;
};

// What a command reaches: the streams, the app folder and the language of its settings.
struct ToolContext {
    std::ostream& out;
    std::ostream& err;
    AppPaths paths;
    int language = 1;  // MISCELLANEOUS/LANGUAGE of the app folder, 0 French or 1 English
    // Loads the key that protects the passwords, for a command that needs one.
    std::function<Result<LoadedSecretKey>()> loadKey;
};

// Exit statuses of a command: 0 done, 1 it could not run at all (with the reason on err),
// 2 its arguments are wrong (one line on err).
struct ToolCommand {
    std::string_view option;    // "--list-settings"
    std::string_view synopsis;  // what follows the option in the usage: "HOST [COUNT]"
    std::string_view help;      // one line for --help
    std::size_t minArguments = 0;
    std::size_t maxArguments = 0;
    std::vector<std::string_view> flags;  // options of this command alone ("--json")
    std::function<int(const ToolInvocation&, ToolContext&)> run;
};

// Every command, in the order --help lists them.
const std::vector<ToolCommand>& toolCommands();
// The command of an option, or null.
const ToolCommand* findToolCommand(std::string_view option);

}  // namespace quibnet
