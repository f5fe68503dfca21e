#pragma once

#include "app/ToolCommands.h"

namespace quibnet {

// --export FIRST LAST: the daily files of the days FIRST to LAST (YYYYMMDD, both included) written
// into EXPORTS as the statistics dialog's Export writes the selected days (the text file and the
// workbook, newest day first), then the two paths printed.
ToolCommand exportCommand();

}  // namespace quibnet
