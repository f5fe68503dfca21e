/*
 * Finds the program's folder, takes the single-instance guard for it, gathers what the engine is
 * built from and words the problems met at start. becomeFirstInstance comes first, and its paths
 * are in the form monitorDepsFor takes. startLanguage and anotherInstanceLine work out the paths
 * again from the same home, so they need neither guard nor engine. logStartProblems comes last, as
 * it reads the settings and language of a running engine.
 */
#include "app/FrontEndStart.h"

#include <utility>

#include "base/SettingsKeys.h"
#include "base/StringTable.h"

namespace quibnet {

Result<std::optional<FirstInstance>> becomeFirstInstance(const std::optional<std::string>& home) {
    Result<AppPaths> paths = resolveAppPaths(PathEnvironment::fromProcess(home));
    if (!paths) {
        return paths.error();
    }
    // Made from the resolved folder, not from the raw `home` text, so the guard and the settings
    // always belong to the same place.
    std::unique_ptr<InstanceGuard> guard = makeInstanceGuard(paths->appDir);
    const Result<InstanceGuard::Outcome> outcome = guard->acquire();
    if (!outcome) {
        return outcome.error();
    }
    if (*outcome == InstanceGuard::Outcome::AnotherIsRunning) {
        // A success holding nothing: callers test the Result first, then the optional inside it.
        return std::optional<FirstInstance>();
    }
    // The guard must move out with the paths: left in the local pointer, it would be destroyed on
    // return.
    return std::optional<FirstInstance>(FirstInstance{std::move(*paths), std::move(guard)});
}

int startLanguage(const std::optional<std::string>& home) {
    const Result<AppPaths> paths = resolveAppPaths(PathEnvironment::fromProcess(home));
    if (!paths) {
        return kDefaultLanguage;
    }
    // Any stored number other than kLanguageFrench gives English, so an odd value never reaches
    // the string table.
    return keys::readNumber(paths->settingsIni, keys::kMiscLanguage) == kLanguageFrench ? kLanguageFrench
                                                                                        : kLanguageEnglish;
}

std::string anotherInstanceLine(const std::optional<std::string>& home) {
    const Result<AppPaths> paths = resolveAppPaths(PathEnvironment::fromProcess(home));
    const std::string folder = paths ? paths->appDir.string() : home.value_or(std::string());
    return trWith(str::kAlreadyRunning, startLanguage(home), folder);
}

// The http and ftp pointers are never null here, so CMonitor's constructor builds the supervisor
// and the workers that depend on them.
MonitorDeps monitorDepsFor(LinuxServices& services, MonitorView& view, MainThread& mainThread, TimerHost& timers,
                           AppPaths paths, std::shared_ptr<const SecretKey> key) {
    // Empty loader: the support library from the program's folder, then the system's search.
    // No hook on an address change: the engine starts the notifications itself.
    return MonitorDeps{.clock = services.clock(),
                       .mainThread = mainThread,
                       .timers = timers,
                       .view = view,
                       .system = services.system(),
                       .launcher = services.launcher(),
                       .paths = std::move(paths),
                       .secretKey = std::move(key),
                       .netInfo = services.netInfo(),
                       .session = services.session(),
                       .loadSupportLibrary = {},
                       .onAddressChanged = {},
                       .dialer = services.dialer(),
                       .http = &services.http(),
                       .ftp = &services.ftp(),
                       .interfaceCounters = services.interfaceCounters(),
                       .routes = services.routes(),
                       .udp = &services.udp(),
                       .clockSetter = &services.clockSetter()};
}

// Gives at most two lines, the key's before the dialer's. A Loaded key with an empty detail and an
// empty dialerProblem gives none.
std::vector<std::string> startProblemLines(const SecretKeyOutcome& key, std::string_view dialerProblem, int language) {
    std::vector<std::string> lines;
    switch (key.status) {
        case SecretKeyOutcome::Status::TimedOut:
            lines.push_back(trWith(str::kPasswordKeyNote, language, tr(str::kPasswordKeyLate, language)));
            break;
        case SecretKeyOutcome::Status::Failed:
            lines.push_back(trWith(str::kPasswordKeyNote, language, key.detail));
            break;
        case SecretKeyOutcome::Status::Loaded:
            // A key can be loaded and still carry a remark, which is reported like a failure's
            // detail.
            if (!key.detail.empty()) {
                lines.push_back(trWith(str::kPasswordKeyNote, language, key.detail));
            }
            break;
    }
    if (!dialerProblem.empty()) {
        lines.push_back(trWith(str::kNoDialUpLayer, language, dialerProblem));
    }
    return lines;
}

void logStartProblems(CMonitor& monitor, const SecretKeyOutcome& key, std::string_view dialerProblem) {
    // Router/LAN mode does without a dial-up layer: its absence matters only with an entry chosen.
    const std::string_view dialUp = monitor.settings().rasSelected.empty() ? std::string_view() : dialerProblem;
    // With no entry chosen, a Failed key and a missing dialer give one line, the key's. AddLogLine
    // is called directly, without logLine's hand-over, so this runs on the engine's thread.
    for (const std::string& line : startProblemLines(key, dialUp, monitor.language())) {
        monitor.AddLogLine(line);
    }
}

}  // namespace quibnet
