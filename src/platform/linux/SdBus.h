#pragma once

// sd-bus with bounds of our own. A bus that accepts the connection and then never speaks holds a
// blocking sd-bus call for sd-bus's authentication timeout (90 s), whatever the method call
// timeout says, and sd_bus_flush_close_unref waits for that same authentication. So connections
// are made ready here within a deadline of ours before any call, and closed without a flush.

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/Result.h"

namespace quibnet::sdbus {

// The message bus's own object, which answers who owns a name.
inline constexpr const char* kBusName = "org.freedesktop.DBus";
inline constexpr const char* kBusPath = "/org/freedesktop/DBus";
inline constexpr const char* kBusInterface = "org.freedesktop.DBus";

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

// The user's session bus ($DBUS_SESSION_BUS_ADDRESS when set), with the same two bounds.
Result<Bus> openSessionBus(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds callTimeout);

// The failure of a call that returned r: the bus's own message when it gave one, the errno text
// otherwise; the code is the errno (EIO when r was not negative).
Error busErrorOf(int r, const sd_bus_error* error);

// The object (or its interface or property) is not there: an active connection that ended, a
// profile deleted meanwhile.
bool isGone(const BusError& error);

// Nobody owns the service's name.
bool isNoService(const BusError& error);

// Handles whatever has arrived; negative when the connection failed.
int drain(sd_bus* bus);

// ---- reading messages ----

// A value of a dictionary, as far as our readers need them (strings and object paths, 32-bit
// unsigned numbers, string lists, string maps); anything else is skipped.
using Value = std::variant<std::monostate, std::string, std::uint32_t, std::vector<std::string>,
                           std::map<std::string, std::string>>;
using Dictionary = std::map<std::string, Value, std::less<>>;         // a{sv}
using Dictionaries = std::map<std::string, Dictionary, std::less<>>;  // a{sa{sv}}

// A string or object-path array (as, ao), appended to out. Negative on error.
int readStrings(sd_bus_message* m, std::vector<std::string>& out);
// One variant (v). Negative on error.
int readValue(sd_bus_message* m, Value& out);
// One a{sv}. 1 when read, 0 at the end of an enclosing array, negative on error.
int readDictionary(sd_bus_message* m, Dictionary& out);
// One a{sa{sv}}. Negative on error.
int readDictionaries(sd_bus_message* m, Dictionaries& out);

}  // namespace quibnet::sdbus
