#pragma once

#include "app/ToolCommands.h"

namespace quibnet {

// --list-settings: every key of QUIBNET.INI with its value now (the default where the file has
// none), one SECTION/KEY=VALUE a line in the key table's order, so a user without a screen sees
// what --set would change. A password shows only as "(set)" or "(empty)".
ToolCommand listSettingsCommand();

}  // namespace quibnet
