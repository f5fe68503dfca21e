#pragma once

#include "app/ToolCommands.h"

namespace quibnet {

// --sync-time: one clock synchronisation with MISCELLANEOUS/SNTPServer, whatever ATOMICTIME
// says and at once (no wait for the link: the user asks now), its event lines on standard
// output in the settings' language. Exit status 0 when the clock was set, 1 when it was not.
ToolCommand syncTimeCommand();

}  // namespace quibnet
