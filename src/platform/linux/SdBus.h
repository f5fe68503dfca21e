#pragma once

// sd-bus with bounds of our own. A bus that accepts the connection and then never speaks holds a
// blocking sd-bus call for sd-bus's authentication timeout (90 s), whatever the method call
// timeout says, and sd_bus_flush_close_unref waits for that same authentication. So connections
// are made ready here within a deadline of ours before any call, and closed without a flush.

#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/Result.h"

namespace quibnet::sdbus {

// Closes without flushing: every message of ours is either a call whose reply was awaited or a
// reply sd-bus wrote at once, so nothing is left to send.
struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// An sd-bus error owned for the length of one call.
class BusError {
public:
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error_); }
    sd_bus_error* get() { return &error_; }
    const sd_bus_error* get() const { return &error_; }
    bool is(const char* name) const { return sd_bus_error_has_name(&error_, name) > 0; }

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// Drives `bus` until it has authenticated and been given its name, at most until the deadline.
// 1 when ready; a negative errno otherwise (-ETIMEDOUT when the deadline passed).
int waitUntilReady(sd_bus* bus, std::chrono::steady_clock::time_point deadline);

// The system bus ($DBUS_SYSTEM_BUS_ADDRESS when set), ready within connectTimeout. Every blocking
// call made on it afterwards waits at most callTimeout for its reply: once the bus is ready, the
// method call timeout is the only wait of a call.
Result<Bus> openSystemBus(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds callTimeout);

// The errno text of a negative sd-bus return value.
std::string errnoText(int r);

}  // namespace quibnet::sdbus
