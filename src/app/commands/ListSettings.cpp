#include "app/commands/ListSettings.h"

#include <ostream>

#include "base/SettingsKeys.h"

namespace quibnet {
namespace {

constexpr std::string_view kPasswordSet = "(set)";
constexpr std::string_view kPasswordEmpty = "(empty)";

int runListSettings(const ToolInvocation&, ToolContext& context) {
    const auto& ini = context.paths.settingsIni;
    for (const keys::Key& key : keys::kAllSettingsKeys) {
        if (key.store != keys::Store::Settings) {
            continue;
        }
        // The numbered keys (ENTRY0, ENTRY1, ...) are written by the program, not set by hand.
        if (keys::sameKey(key, keys::kRasEntry)) {
            continue;
        }
        context.out << key.section << '/' << key.name << '=';
        if (keys::isProtected(key)) {
            // The stored text is the protected form; whether there is one is all that is shown.
            context.out << (keys::readText(ini, key).empty() ? kPasswordEmpty : kPasswordSet);
        } else {
            context.out << keys::readText(ini, key);
        }
        context.out << '\n';
    }
    context.out << std::flush;
    return 0;
}

}  // namespace

ToolCommand listSettingsCommand() {
    return ToolCommand{.option = "--list-settings",
                       .synopsis = "",
                       .help = "print every setting of QUIBNET.INI as SECTION/KEY=VALUE and exit",
                       .minArguments = 0,
                       .maxArguments = 0,
                       .flags = {},
                       .run = runListSettings};
}

}  // namespace quibnet
