/*
 * Disarms the stored schedules by walking a fixed table of settings keys; a further schedule key
 * has to join that table to be reset too.
 */
#include "app/Schedules.h"

#include "base/SettingsKeys.h"

namespace quibnet {

void resetSchedules(const std::filesystem::path& settingsIni) {
    static constexpr const keys::Key* kScheduleKeys[] = {&keys::kMiscAction, &keys::kMiscActionTime,
                                                         &keys::kMiscDecoTime, &keys::kMiscOffNetwork,
                                                         &keys::kMiscOffReason};
    for (const keys::Key* key : kScheduleKeys) {
        keys::write(settingsIni, *key, "0");
    }
}

}  // namespace quibnet
