/*
 * Turns a numeric action kind into its text and engine request, and sets the stored schedule back
 * to "0" in the settings file.
 */
#include "link/Scheduler.h"

#include "base/SettingsKeys.h"

namespace quibnet {

ScheduledAction scheduledActionOf(int kind) {
    switch (kind) {
        case keys::kActionLogOff:
            return {str::kLogoff, ActionRequest::LogOff};
        case keys::kActionReboot:
            return {str::kReboot, ActionRequest::Reboot};
        case keys::kActionPowerOff:
            return {str::kPowerOff, ActionRequest::PowerOff};
        default:
            // An unlisted kind gives a value-initialised ScheduledAction rather than an error.
            return {};
    }
}

void resetSchedules(const std::filesystem::path& settingsIni) {
    static constexpr const keys::Key* kScheduleKeys[] = {&keys::kMiscAction, &keys::kMiscActionTime,
                                                         &keys::kMiscDecoTime, &keys::kMiscOffNetwork,
                                                         &keys::kMiscOffReason};
    // Each key is written separately, so a setting missing from the table keeps its old value.
    for (const keys::Key* key : kScheduleKeys) {
        keys::write(settingsIni, *key, "0");
    }
}

}  // namespace quibnet
