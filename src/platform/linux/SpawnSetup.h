#pragma once

#include <spawn.h>

namespace quibnet {

// The two posix_spawn records for a program that runs apart from us: its standard streams on
// /dev/null, a session of its own (no controlling terminal, not in our process group, so a
// Ctrl+C or a SIGHUP meant for us does not reach it), an empty signal mask and default
// dispositions. The daemon blocks SIGTERM, SIGINT and SIGHUP for its event loop, and a blocked
// mask would otherwise be inherited through exec.
class SpawnSetup {
public:
    // The child holds no descriptor above its standard streams; with passFd >= 0 it also gets
    // passFd as descriptor asFd (asFd > 2), and nothing above that.
    explicit SpawnSetup(int passFd = -1, int asFd = -1);
    ~SpawnSetup();
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ok() const { return ok_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attr() const { return &attr_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attr_{};
    bool actionsInit_ = false;
    bool attrInit_ = false;
    bool ok_ = false;
};

}  // namespace quibnet
