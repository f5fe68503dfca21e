/*
 * Opens bus connections that are ready for calls before a deadline, and turns sd-bus messages into
 * plain C++ values. Both openers share one routine, which connects, sets the call timeout and then
 * drives the authentication. The readers nest: a dictionary of dictionaries reads its inner
 * dictionaries, these read variants, and a variant may read a string list. They all move the one
 * read cursor of the message, so they have to be called in the order of its contents. A failure
 * goes up as a negative errno and can leave the cursor inside a container.
 */
#include "platform/linux/SdBus.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace quibnet::sdbus {
namespace {

// Rounds down to whole microseconds (1500 ns gives 1) and turns a negative duration into 0; cast
// to unsigned as it is, -1 would become an enormous timeout.
std::uint64_t microseconds(std::chrono::steady_clock::duration d) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

}  // namespace

int waitUntilReady(sd_bus* bus, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Positive means ready, negative means the connection failed, and 0 means still
        // connecting, so either nonzero result ends the loop.
        if (const int ready = sd_bus_is_ready(bus); ready != 0) {
            return ready;
        }
        // Nothing is registered on a bus that is not ready yet: processing only moves the
        // authentication and the Hello call on.
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            return processed;
        }
        // Something was handled, which may have made the bus ready or left more to process;
        // waiting now could sleep on work already received.
        if (processed > 0) {
            continue;
        }
        // Computed anew each round, because a wait may end early and the rounds together must keep
        // to one deadline.
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return -ETIMEDOUT;
        }
        if (const int waited = sd_bus_wait(bus, microseconds(left)); waited < 0) {
            return waited;
        }
    }
}

namespace {

// A bus opened by open ("system bus" or "session bus" in the texts), ready within connectTimeout.
Result<Bus> openReadyBus(int (*open)(sd_bus**), const std::string& which, std::chrono::milliseconds connectTimeout,
                         std::chrono::milliseconds callTimeout) {
    // Taken before the open, so the time spent connecting counts against connectTimeout too.
    const auto deadline = std::chrono::steady_clock::now() + connectTimeout;
    sd_bus* raw = nullptr;
    // Connects without waiting: the authentication runs in waitUntilReady.
    if (const int r = open(&raw); r < 0) {
        return errnoError("Cannot connect to the " + which, -r);
    }
    // Owned from here on, so the error returns below close the connection.
    Bus bus(raw);
    if (const int r = sd_bus_set_method_call_timeout(bus.get(), microseconds(callTimeout)); r < 0) {
        return errnoError("Cannot set up the " + which, -r);
    }
    if (const int r = waitUntilReady(bus.get(), deadline); r < 0) {
        return errnoError("The " + which + " did not answer", -r);
    }
    return bus;
}

}  // namespace

Result<Bus> openSystemBus(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds callTimeout) {
    return openReadyBus(sd_bus_open_system, "system bus", connectTimeout, callTimeout);
}

Result<Bus> openSessionBus(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds callTimeout) {
    return openReadyBus(sd_bus_open_user, "session bus", connectTimeout, callTimeout);
}

// The code comes from r even when the text comes from the bus: r = -13 gives code 13, r = 0 gives
// EIO.
Error busErrorOf(int r, const sd_bus_error* error) {
    const int code = r < 0 ? -r : EIO;
    if (error != nullptr && sd_bus_error_is_set(error) && error->message != nullptr && *error->message != '\0') {
        return Error{error->message, code};
    }
    return errnoError(code);
}

bool isGone(const BusError& error) {
    return error.is(SD_BUS_ERROR_UNKNOWN_OBJECT) || error.is(SD_BUS_ERROR_UNKNOWN_METHOD) ||
           error.is(SD_BUS_ERROR_UNKNOWN_INTERFACE) || error.is(SD_BUS_ERROR_UNKNOWN_PROPERTY);
}

bool isNoService(const BusError& error) {
    return error.is(SD_BUS_ERROR_SERVICE_UNKNOWN) || error.is(SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

// One sd_bus_process call handles at most one step, so it is repeated until it returns 0 (nothing
// left) or an error.
int drain(sd_bus* bus) {
    for (;;) {
        const int r = sd_bus_process(bus, nullptr);
        if (r <= 0) {
            return r;
        }
    }
}

int readStrings(sd_bus_message* m, std::vector<std::string>& out) {
    char** list = nullptr;
    const int r = sd_bus_message_read_strv(m, &list);
    if (r < 0) {
        return r;
    }
    // sd-bus hands over a NULL-terminated array of malloc'd strings; all of it is freed, also
    // when a copy throws.
    struct StrvFree {
        void operator()(char** strv) const {
            for (char** item = strv; *item != nullptr; ++item) {
                std::free(*item);
            }
            std::free(strv);
        }
    };
    // An empty array may come back as a null list. unique_ptr does not call its deleter for null,
    // which is why StrvFree can dereference without a check.
    const std::unique_ptr<char*, StrvFree> owner(list);
    for (char** item = list; item != nullptr && *item != nullptr; ++item) {
        out.emplace_back(*item);
    }
    return r;
}

int readValue(sd_bus_message* m, Value& out) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    // A peek result of 0 means nothing is left to read here; like any type other than a variant,
    // it becomes -EBADMSG.
    if (r <= 0 || type != SD_BUS_TYPE_VARIANT || contents == nullptr) {
        return r < 0 ? r : -EBADMSG;
    }
    const std::string signature = contents;
    if ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, signature.c_str())) < 0) {
        return r;
    }
    if (signature == "s" || signature == "o") {
        const char* text = nullptr;
        // For these two signatures the single character is also the sd-bus type code. The text
        // read belongs to the message, so it is copied into out.
        if ((r = sd_bus_message_read_basic(m, signature[0], &text)) < 0) {
            return r;
        }
        out = std::string(text);
    } else if (signature == "u") {
        std::uint32_t number = 0;
        if ((r = sd_bus_message_read_basic(m, SD_BUS_TYPE_UINT32, &number)) < 0) {
            return r;
        }
        out = number;
    } else if (signature == "as" || signature == "ao") {
        std::vector<std::string> items;
        if ((r = readStrings(m, items)) < 0) {
            return r;
        }
        out = std::move(items);
    } else if (signature == "a{ss}") {
        if ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{ss}")) < 0) {
            return r;
        }
        std::map<std::string, std::string> map;
        while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "ss")) > 0) {
            const char* key = nullptr;
            const char* value = nullptr;
            if ((r = sd_bus_message_read(m, "ss", &key, &value)) < 0 || (r = sd_bus_message_exit_container(m)) < 0) {
                return r;
            }
            // The first value of a duplicate key stays, unlike in readDictionary, where the last
            // one wins.
            map.emplace(key, value);
        }
        // The loop ends with 0 after the last entry or with a negative error; only after 0 may the
        // array be left.
        if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) {
            return r;
        }
        out = std::move(map);
    } else {
        // The contents must be consumed even when unwanted, since sd-bus refuses to leave a
        // container that has unread data.
        if ((r = sd_bus_message_skip(m, signature.c_str())) < 0) {
            return r;
        }
        out = std::monostate{};
    }
    return sd_bus_message_exit_container(m);
}

int readDictionary(sd_bus_message* m, Dictionary& out) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    // 0 is passed on so that a caller can loop over an array of dictionaries until it ends.
    if (r <= 0) {
        return r;
    }
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &key)) < 0) {
            return r;
        }
        Value value;
        if ((r = readValue(m, value)) < 0 || (r = sd_bus_message_exit_container(m)) < 0) {
            return r;
        }
        // Entries already in out are kept unless the message has the same key.
        out.insert_or_assign(key, std::move(value));
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) {
        return r;
    }
    // Fixed at 1, so an empty dictionary still counts as read and is not taken for the end of an
    // array.
    return 1;
}

int readDictionaries(sd_bus_message* m, Dictionaries& out) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}");
    if (r < 0) {
        return r;
    }
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}")) > 0) {
        const char* name = nullptr;
        if ((r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &name)) < 0) {
            return r;
        }
        Dictionary setting;
        if ((r = readDictionary(m, setting)) < 0 || (r = sd_bus_message_exit_container(m)) < 0) {
            return r;
        }
        // Stored only once its entry has been read whole; after a later failure, out still holds
        // the settings read before it.
        out.insert_or_assign(name, std::move(setting));
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(m);
}

}  // namespace quibnet::sdbus
