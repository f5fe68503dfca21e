#pragma once

#include "app/ToolCommands.h"

namespace quibnet {

// --stats [YYYYMMDD] [--json]: what the statistics dialog shows, for a box without a screen.
// Without a date, the day list (newest first, the dialog's columns and texts in the language of
// the settings) as an aligned text table; with one, that day's 24 hours. --json prints the same
// rows as a JSON array, with the dates, the kilobytes and the averages as numbers.
ToolCommand statsCommand();

}  // namespace quibnet
