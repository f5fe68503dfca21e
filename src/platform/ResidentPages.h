#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Result.h"

namespace quibnet {

// Gives back the pages of this program's own code and constant data (the program's file and the
// libraries loaded from its own folders, programFileDirs: the support library) that start-up
// mapped in and the steady run does not use. The kernel maps a file's pages around each one a
// program touches (64 kB at a time), so once the start-up has run through the settings, the
// string table and every subsystem's set-up, nearly all of the program's text is resident for
// good, though a running daemon reaches only its once-a-second path and its minute. This unmaps
// those segments (they stay in the page cache; what runs later is mapped back as it is reached,
// again 64 kB around each page, so the steady run's second and minute take back about half).
//
// Only segments never written are touched: executable and read-only segments whose pages are
// all the file's own (no anonymous page: nothing relocated, no breakpoint a debugger wrote), so
// dropping them loses nothing. What the start-up freed on the heap (the settings read, the
// adapters listed, the first request) goes back to the system too. Returns how many bytes of the
// segments were resident before.
Result<std::size_t> releaseStartupPages();

// When the programs call it: the start-up is over 10 s in (the link supervisor starts at the
// first tick, 100 ms in, and asks for the address at once).
inline constexpr std::int64_t kStartupOverMs = 10'000;

}  // namespace quibnet
