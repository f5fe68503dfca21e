#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/Monitor.h"
#include "platform/SecretKeyLoader.h"
#include "platform/linux/LinuxServices.h"

namespace quibnet {

// What both front ends build the engine from: their own screen, loop and timers, the system
// services and the password key. `services` outlives the engine.
MonitorDeps monitorDepsFor(LinuxServices& services, MonitorView& view, MainThread& mainThread, TimerHost& timers,
                           AppPaths paths, std::shared_ptr<const SecretKey> key);

// The event lines that tell the user, in the language given, what went wrong at start: the
// password key (why there is none, or why the Secret Service was not used for it) and the
// missing dial-up layer. The details stay in the platform's words. Empty when nothing did.
std::vector<std::string> startProblemLines(const SecretKeyOutcome& key, std::string_view dialerProblem, int language);

// The same lines in the event list, in the engine's language: run after InitMainWindow, which
// loads the language setting.
void logStartProblems(CMonitor& monitor, const SecretKeyOutcome& key, std::string_view dialerProblem);

}  // namespace quibnet
