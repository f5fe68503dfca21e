/*
 * Clears the process's dumpable flag through prctl, so a crash writes no core dump.
 */
#include "platform/ProcessHardening.h"

#include <cerrno>

#include <sys/prctl.h>

namespace quibnet {

Result<void> keepOutOfCoreDumps() {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        return errnoError("Cannot keep the process out of core dumps", errno);
    }
    return {};
}

}  // namespace quibnet
