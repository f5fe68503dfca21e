#pragma once

#include <filesystem>

namespace quibnet {

// ResetSchedules: writes "0" to MISCELLANEOUS ACTION, ACTIONTIME, DECOTIME, OFFNETWORK and
// OFFREASON, in that order, so no schedule outlives a run that ends normally. A schedule is armed
// again only by saving the Misc page during a later run. Write failures are not examined.
void resetSchedules(const std::filesystem::path& settingsIni);

}  // namespace quibnet
