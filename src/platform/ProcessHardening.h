#pragma once

#include "platform/Result.h"

namespace quibnet {

// Makes this process not dumpable: no core file is written for it and no process of the same
// user may attach to it or read its memory (/proc/PID/mem, ptrace), so the password key and the
// passwords it has opened stay in it. Run first thing in main(), before a key or a password is
// read. Programs it starts are dumpable again (exec resets the flag for them).
Result<void> keepOutOfCoreDumps();

}  // namespace quibnet
