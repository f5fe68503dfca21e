#pragma once

#include "app/ToolCommands.h"
#include "platform/Clock.h"
#include "platform/Http.h"

namespace quibnet {

// --eztrack: one check of every page of the app folder's QUIBTRAK.TXT, all at once, each on a
// thread of its own, writing the file as the EZTrack window's check does (a missing file is
// made with its own section first, which is then checked too). When every check is over, one
// line per page in list order: title, last check, last change and "OK" or this check's error,
// separated by tabs, the dates in local time. Exit status 0, or 1 when a page's check failed.
ToolCommand ezTrackCommand();

// The command's work with the HTTP client and the clock given (the command: libcurl and the
// system's clock).
int runTrackCheck(ToolContext& context, Http& http, const Clock& clock);

}  // namespace quibnet
