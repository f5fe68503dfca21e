#pragma once

#include <string>

namespace quibnet {

// Whether the environment names a screen for Qt: DISPLAY, WAYLAND_DISPLAY, or a platform chosen
// by hand in QT_QPA_PLATFORM. Read at start, before any thread exists.
bool displayNamed();

// While it lives, Qt's fatal message (no platform plugin could start, as when the display named
// is not there) ends the program with `line` on standard error and status 1, instead of Qt's
// abort (status 134) with a text that speaks of reinstalling. Made just before the application
// object, dropped right after it; one at a time.
class NoDisplayGuard {
public:
    explicit NoDisplayGuard(std::string line);
    ~NoDisplayGuard();
    NoDisplayGuard(const NoDisplayGuard&) = delete;
    NoDisplayGuard& operator=(const NoDisplayGuard&) = delete;
};

}  // namespace quibnet
