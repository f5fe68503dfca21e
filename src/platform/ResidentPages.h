#pragma once

#include <cstddef>

#include "platform/Result.h"

namespace quibnet {

// Gives back the pages of this program's own code and constant data (the program's file and the
// libraries loaded from its own folders, programFileDirs: the support library) that start-up
// mapped in and the steady run does not use. The kernel maps a file's pages around each one a program
// touches (64 kB at a time), so once the start-up has run through the settings, the string
// table and every subsystem's set-up, nearly all of the program's text is resident for good,
// though a running daemon reaches only its once-a-second path and its minute. This unmaps those
// segments (they stay in the page cache; what runs later is mapped back one page at a time, as
// it is reached) and asks the kernel to map no neighbours around later faults there.
//
// Only segments never written are touched: executable and read-only segments
// whose pages are all the file's own (no anonymous page: nothing relocated, no breakpoint a
// debugger wrote), so dropping them loses nothing. Returns how many bytes were resident there
// before.
Result<std::size_t> releaseStartupPages();

}  // namespace quibnet
