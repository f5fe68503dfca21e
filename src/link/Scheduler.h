#pragma once

#include <filesystem>
#include <optional>

#include "base/StringTable.h"

namespace quibnet {

// What a scheduled action asks of the system.
enum class ActionRequest { None, LogOff, Reboot, PowerOff };

struct ScheduledAction {
    std::optional<StringId> text;  // the event line; none: an empty line
    ActionRequest request = ActionRequest::None;
};

// What a MISCELLANEOUS/ACTION kind (keys::kActionLogOff, kActionReboot, kActionPowerOff) asks
// for; any other kind logs an empty line and requests nothing. Each request is forced: programs are closed without
// being asked.
ScheduledAction scheduledActionOf(int kind);

// The event line of a refused log-off, with the system's error number.
inline constexpr const char* kActionErrorFormat = "Error %u";

// ResetSchedules: writes "0" to MISCELLANEOUS ACTION, ACTIONTIME, DECOTIME, OFFNETWORK and
// OFFREASON, in that order, so no schedule outlives a run that ends normally. A schedule is armed
// again only by saving the Misc page during a later run. Write failures are not examined.
void resetSchedules(const std::filesystem::path& settingsIni);

}  // namespace quibnet
