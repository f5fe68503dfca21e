#include "link/Scheduler.h"

namespace quibnet {

ScheduledAction scheduledActionOf(int kind) {
    switch (kind) {
        case 0:
            return {str::kLogoff, ActionRequest::LogOff};
        case 1:
            return {str::kReboot, ActionRequest::Reboot};
        case 2:
            return {str::kPowerOff, ActionRequest::PowerOff};
        default:
            return {};
    }
}

}  // namespace quibnet
