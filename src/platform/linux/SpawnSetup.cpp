#include "platform/linux/SpawnSetup.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace quibnet {

namespace {

constexpr const char* kNullDevice = "/dev/null";

}  // namespace

SpawnSetup::SpawnSetup(int passFd, int asFd) {
    if (posix_spawn_file_actions_init(&actions_) != 0) {
        return;
    }
    actionsInit_ = true;
    if (posix_spawnattr_init(&attr_) != 0) {
        return;
    }
    attrInit_ = true;
    ok_ = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, kNullDevice, O_RDONLY, 0) == 0 &&
          posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, kNullDevice, O_WRONLY, 0) == 0 &&
          posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, kNullDevice, O_WRONLY, 0) == 0;
    // Everything above the streams (and the passed descriptor) goes, close-on-exec or not: a
    // descriptor we got from our parent, or from a library that forgot the flag, is not the
    // program's to keep.
    int firstClosed = STDERR_FILENO + 1;
    if (passFd >= 0) {
        ok_ = ok_ && posix_spawn_file_actions_adddup2(&actions_, passFd, asFd) == 0;
        firstClosed = asFd + 1;
    }
    ok_ = ok_ && posix_spawn_file_actions_addclosefrom_np(&actions_, firstClosed) == 0;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ok_ = ok_ &&
          posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0 &&
          posix_spawnattr_setsigmask(&attr_, &none) == 0 && posix_spawnattr_setsigdefault(&attr_, &all) == 0;
}

SpawnSetup::~SpawnSetup() {
    if (attrInit_) {
        posix_spawnattr_destroy(&attr_);
    }
    if (actionsInit_) {
        posix_spawn_file_actions_destroy(&actions_);
    }
}

}  // namespace quibnet
