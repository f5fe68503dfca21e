#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Monitor.h"
#include "platform/InstanceGuard.h"
#include "platform/Paths.h"
#include "platform/SecretKeyLoader.h"
#include "platform/linux/LinuxServices.h"

namespace quibnet {

// The first steps of both front ends: the app folder (--home, else the environment's) and the
// single instance held in it.
struct FirstInstance {
    AppPaths paths;
    std::unique_ptr<InstanceGuard> guard;  // holds the instance until released
};
// The paths and the held guard; nullopt when another instance runs in that folder (it was asked
// to show itself and this start ends with status 0, having touched no file); an error when the
// folder or the lock could not be had.
Result<std::optional<FirstInstance>> becomeFirstInstance(const std::optional<std::string>& home);

// The language of the folder's settings for a front end's own messages before the engine runs
// (English when the folder or the setting cannot be had); reads, never writes.
int startLanguage(const std::optional<std::string>& home);
// What a start that handed over to the running instance prints: the folder, in that language.
std::string anotherInstanceLine(const std::optional<std::string>& home);

// What both front ends build the engine from: their own screen, loop and timers, the system
// services and the password key. `services` outlives the engine.
MonitorDeps monitorDepsFor(LinuxServices& services, MonitorView& view, MainThread& mainThread, TimerHost& timers,
                           AppPaths paths, std::shared_ptr<const SecretKey> key);

// The event lines that tell the user, in the language given, what went wrong at start: the
// password key (why there is none, or why the Secret Service was not used for it) and the
// missing dial-up layer. The details stay in the platform's words. Empty when nothing did.
std::vector<std::string> startProblemLines(const SecretKeyOutcome& key, std::string_view dialerProblem, int language);

// The same lines in the event list, in the engine's language: run after InitMainWindow, which
// loads the language setting. The dial-up layer's problem only with a dial-up entry chosen.
void logStartProblems(CMonitor& monitor, const SecretKeyOutcome& key, std::string_view dialerProblem);

}  // namespace quibnet
