#pragma once

#include "app/ToolCommands.h"

namespace quibnet {

// The network tools for a box without a screen. Each prints the lines its window shows, in the
// settings' language, as they come, then exits: 0 when the tool ran, 2 for bad arguments, 1 when
// it could not run at all (the reason on standard error).

// --netstat [--resolve]: the TCP connections of both families with the window's headings; with
// --resolve the names of the remote addresses in the last column.
ToolCommand netstatCommand();
// --ping HOST [COUNT]: COUNT echoes (5 by default), one line each.
ToolCommand pingCommand();
// --traceroute HOST: the hop lines, then "Trace complete." or the error line.
ToolCommand tracerouteCommand();
// --whois QUERY: the whois record of QUERY's address from MISCELLANEOUS/WHOISSERVER, and the
// referred registry's after it. A silent server is asked about on the terminal when standard
// input is one; otherwise the wait is cancelled and what came so far is printed.
ToolCommand whoisCommand();

}  // namespace quibnet
