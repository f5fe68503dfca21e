/*
 * Holds the one table of command-line tools and the lookups on it. An option is matched to its
 * entry here, and the caller then starts the tool through the entry's run function.
 */
#include "app/ToolCommands.h"

#include <algorithm>

#include "app/commands/Export.h"
#include "app/commands/EzSearchCommand.h"
#include "app/commands/EzTrackCommand.h"
#include "app/commands/ListSettings.h"
#include "app/commands/NetTools.h"
#include "app/commands/Stats.h"
#include "app/commands/SyncTime.h"

namespace quibnet {

bool ToolInvocation::hasFlag(std::string_view flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

const std::vector<ToolCommand>& toolCommands() {
    static const std::vector<ToolCommand> commands = {
        listSettingsCommand(), syncTimeCommand(), netstatCommand(), pingCommand(),     tracerouteCommand(),
        whoisCommand(),        statsCommand(),    exportCommand(),  ezSearchCommand(), ezTrackCommand(),
    };
    // Built on the first call and unchanged afterwards, so pointers from findToolCommand stay
    // valid while the program runs.
    return commands;
}

const ToolCommand* findToolCommand(std::string_view option) {
    const auto& commands = toolCommands();
    // The match is exact and case-sensitive: "--ping" does not find "--PING".
    const auto it = std::find_if(commands.begin(), commands.end(),
                                 [&](const ToolCommand& command) { return command.option == option; });
    return it == commands.end() ? nullptr : &*it;
}

}  // namespace quibnet
