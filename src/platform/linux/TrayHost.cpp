/*
 * Chooses how tray clicks are read by asking the session bus whether a StatusNotifier watcher owns
 * its name. Without a bus or a readable answer the result is DoubleClick, the same as for no
 * owner.
 */
#include "platform/TrayHost.h"

#include "platform/linux/SdBus.h"

namespace quibnet {
namespace {

constexpr const char* kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";

}  // namespace

TrayClicks trayClicksOfTheDesktop(std::chrono::milliseconds timeout) {
    const Result<sdbus::Bus> bus = sdbus::openSessionBus(timeout, timeout);
    if (!bus) {
        return TrayClicks::DoubleClick;
    }
    sdbus::BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus->get(), sdbus::kBusName, sdbus::kBusPath, sdbus::kBusInterface, "NameHasOwner",
                           error.get(), &raw, "s", kStatusNotifierWatcher) < 0) {
        return TrayClicks::DoubleClick;
    }
    const sdbus::Message reply(raw);
    // sd-bus stores a D-Bus boolean as an int, so a bool here would be overrun.
    int owned = 0;
    if (sd_bus_message_read(reply.get(), "b", &owned) < 0) {
        return TrayClicks::DoubleClick;
    }
    return owned != 0 ? TrayClicks::SingleActivation : TrayClicks::DoubleClick;
}

}  // namespace quibnet
