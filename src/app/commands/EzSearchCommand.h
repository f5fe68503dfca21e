#pragma once

#include "app/ToolCommands.h"

namespace quibnet {

// --ezsearch "PHRASE" [ENGINE]: the result pages an EZSearch of the phrase would open, with the
// engines of the app folder's QUIBSRCH.TXT (the starter file when there is none): the one named
// ENGINE (names match without regard to case), or without it every engine by the all-engines
// rule. One line per page, "ENGINE<TAB>URL", in list order; nothing is opened (there is no
// screen). An unknown engine is a wrong argument (status 2); no engine to search, status 1.
ToolCommand ezSearchCommand();

}  // namespace quibnet
