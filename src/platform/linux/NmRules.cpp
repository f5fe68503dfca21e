/*
 * Holds the decisions of the backend that need no bus: reading typed values from property
 * dictionaries, turning failure reasons into dial codes and texts, and deciding how to answer a
 * request for secrets. failureCode and errorTextOf are two halves of one scheme, the first adding
 * a base to a NetworkManager reason and the second subtracting it again, so they must agree on the
 * bases. The functions keep no state; what was answered earlier in a dial is passed in by the
 * caller.
 */
#include "platform/linux/NmRules.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <variant>

namespace quibnet {

namespace nm {

// Null means the key is missing or holds another type. The pointer goes into the dictionary, so it
// is good only while that dictionary lives unchanged.
const std::string* stringOf(const Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : std::get_if<std::string>(&it->second);
}

// Accepts an unsigned 32-bit value alone; a number stored under another type gives nullopt, the
// same as a missing key.
std::optional<std::uint32_t> numberOf(const Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    if (it == dictionary.end()) {
        return std::nullopt;
    }
    if (const auto* number = std::get_if<std::uint32_t>(&it->second)) {
        return *number;
    }
    return std::nullopt;
}

namespace {

// Pairs a reason with its text explicitly instead of by array position, so the tables can have
// gaps.
struct ReasonText {
    std::uint32_t reason;
    std::string_view text;
};

// NMActiveConnectionStateReason.
constexpr ReasonText kActiveReasons[] = {
    {0, "The connection failed for an unknown reason"},
    {1, "The connection ended without a reason"},
    {2, "The connection was disconnected by the user"},
    {3, "The device of the connection was disconnected"},
    {4, "The VPN service stopped"},
    {5, "The IP configuration was not valid"},
    {6, "The connection attempt timed out"},
    {7, "The VPN service did not start in time"},
    {8, "The VPN service failed to start"},
    {9, "The secrets (user name or password) were missing"},
    {10, "The login failed: the user name or password was refused"},
    {11, "The connection profile was deleted"},
    {12, "A connection this one depends on failed"},
    {13, "The device of the connection could not be created"},
    {14, "The device of the connection was removed"},
};

// NMDeviceStateReason, the ones a dial-up, PPPoE or mobile link can meet.
constexpr ReasonText kDeviceReasons[] = {
    {0, "No reason was given"},
    {1, "The device failed for an unknown reason"},
    {4, "The device could not be configured"},
    {5, "No IP configuration could be obtained"},
    {6, "The IP configuration expired"},
    {7, "The secrets were missing or wrong"},
    {12, "The PPP service failed to start"},
    {13, "The PPP link was disconnected"},
    {14, "The PPP link failed: the user name or password may have been refused"},
    {15, "The DHCP client failed to start"},
    {16, "The DHCP client reported an error"},
    {17, "The DHCP client failed"},
    {23, "The modem is busy"},
    {24, "The modem has no dial tone"},
    {25, "The modem found no carrier"},
    {26, "The modem timed out while dialling"},
    {27, "The modem failed to dial"},
    {28, "The modem could not be initialised"},
    {29, "The access point name (APN) was refused"},
    {30, "The modem is not searching for a mobile network"},
    {31, "The mobile network refused the registration"},
    {32, "Registering with the mobile network timed out"},
    {33, "Registering with the mobile network failed"},
    {34, "The PIN check failed"},
    {35, "The firmware of the device is missing"},
    {36, "The device was removed"},
    {37, "The system is going to sleep"},
    {38, "The connection profile was deleted"},
    {39, "The user asked for the disconnection"},
    {40, "The carrier (line or cable) was lost"},
    {43, "The modem was not found"},
    {44, "The Bluetooth connection failed"},
    {45, "No SIM card is inserted"},
    {46, "The SIM card needs its PIN"},
    {47, "The SIM card needs its PUK"},
    {48, "The SIM card is not the right one"},
    {50, "A connection this one depends on failed"},
    {51, "The ADSL bridge (RFC 2684) failed"},
    {52, "The modem manager is not running"},
    {54, "A secondary connection failed"},
    {57, "The modem failed"},
    {58, "The modem is now available"},
    {59, "The SIM PIN was wrong"},
    {60, "A new activation replaced this one"},
    {64, "The IP address is already in use on the network"},
    {65, "The IP method is not supported"},
    {67, "The peer was not found"},
};

// A reason absent from the table still gets a text with its number: device reason 2 gives "Unknown
// reason (2)".
std::string reasonText(const ReasonText* begin, const ReasonText* end, std::uint32_t reason) {
    const auto* found = std::find_if(begin, end, [&](const ReasonText& r) { return r.reason == reason; });
    if (found != end) {
        return std::string(found->text);
    }
    return "Unknown reason (" + std::to_string(reason) + ")";
}

}  // namespace

// The two reason ranges are half-open and tested before the single codes. For example,
// kDeviceReasonBase + 25 becomes reason 25, "The modem found no carrier".
std::string errorTextOf(int code, std::chrono::milliseconds dialTimeout) {
    if (code >= kActiveReasonBase && code < kDeviceReasonBase) {
        return reasonText(std::begin(kActiveReasons), std::end(kActiveReasons),
                          static_cast<std::uint32_t>(code - kActiveReasonBase));
    }
    if (code >= kDeviceReasonBase && code < kDeviceReasonEnd) {
        return reasonText(std::begin(kDeviceReasons), std::end(kDeviceReasons),
                          static_cast<std::uint32_t>(code - kDeviceReasonBase));
    }
    switch (code) {
        case kEntryNotFound:
            return "No NetworkManager connection profile has this name";
        case kActivationRefused:
            return "NetworkManager refused to activate the connection";
        case kDialTimedOut:
            // The cast drops fractions of a second: 90000 ms reads as 90 seconds, 1500 ms as 1.
            return "The connection was not up after " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(dialTimeout).count()) + " seconds";
        case kDialStopped:
            return "The dial was cancelled";
        case kBusUnavailable:
            return "NetworkManager cannot be reached on the system bus";
        case kPasswordRefused:
            return "The user name or password was refused";
        case kPasswordKeptByProfile:
            return "The connection profile keeps its own password and has none: set the profile's password to "
                   "be asked each time (password-flags 2) so that the password of the link settings is used";
        default:
            // An empty text marks a code unknown here, and NmDialer::errorText then appends no
            // detail to it.
            return {};
    }
}

// Picks the more telling of the two reasons. An active reason of kActiveReasonDeviceDisconnected
// with device reason 25 gives kDeviceReasonBase + 25, but if the active reason is a refused login,
// the device's reason is ignored.
int failureCode(std::optional<std::uint32_t> activeReason, std::optional<std::uint32_t> deviceReason) {
    // The active connection's reason is often only "the device was disconnected"; the device then
    // knows why (the PPP link failed, the modem found no carrier...).
    const bool activeSaysLittle = !activeReason || *activeReason == kActiveReasonUnknown ||
                                  *activeReason == kActiveReasonNone ||
                                  *activeReason == kActiveReasonDeviceDisconnected;
    // The upper bound keeps the sum below kDeviceReasonEnd, where errorTextOf can still decode it.
    const bool deviceSaysMore = deviceReason && *deviceReason != kDeviceReasonNone &&
                                *deviceReason != kDeviceReasonUnknown &&
                                *deviceReason < static_cast<std::uint32_t>(kDeviceReasonEnd - kDeviceReasonBase);
    if (activeSaysLittle && deviceSaysMore) {
        return kDeviceReasonBase + static_cast<int>(*deviceReason);
    }
    // Reached as well when the active reason says little and the device adds nothing. A reason too
    // large for its range would run into the device codes, so it falls through to "unknown" below.
    if (activeReason && *activeReason < static_cast<std::uint32_t>(kDeviceReasonBase - kActiveReasonBase)) {
        return kActiveReasonBase + static_cast<int>(*activeReason);
    }
    return kActiveReasonBase + static_cast<int>(kActiveReasonUnknown);
}

bool carriesPassword(std::string_view settingName) {
    // PPPoE, GSM and CDMA keep "password" in their own setting, a VPN in its "secrets" map. (The
    // "ppp" setting holds the PPP options only.)
    return settingName == "pppoe" || settingName == "gsm" || settingName == "cdma" || settingName == kVpnSetting;
}

// Decides one request for secrets, and the order of the tests matters: requests that do not
// concern the password drop out first, then the profile's flags say who keeps it, and only then
// does an earlier answer count.
SecretsDecision decideSecrets(const ConnectionSettings& connection, std::string_view settingName,
                              std::uint32_t requestFlags, bool answeredBefore, bool havePassword) {
    if (!havePassword || !carriesPassword(settingName)) {
        return SecretsDecision::NotOurs;
    }
    auto setting = connection.find(settingName);
    if (setting == connection.end()) {
        return SecretsDecision::NotOurs;
    }
    // Zero stands for a password kept by the profile, so a missing flag ends in KeptByProfile and
    // the password is not handed over.
    std::uint32_t flags = 0;
    if (settingName == kVpnSetting) {
        // A VPN's flags are texts in its data map, as its plugin writes them.
        if (auto data = setting->second.find(kVpnDataKey); data != setting->second.end()) {
            if (const auto* map = std::get_if<std::map<std::string, std::string>>(&data->second)) {
                if (auto f = map->find(std::string(kPasswordFlagsKey)); f != map->end()) {
                    // A text that is not a number leaves flags at 0, while "2" sets it to 2. The
                    // result of from_chars is not needed for that.
                    std::from_chars(f->second.data(), f->second.data() + f->second.size(), flags);
                }
            }
        }
    } else {
        flags = numberOf(setting->second, kPasswordFlagsKey).value_or(0);
    }
    // Tested before the ownership bits, so a password marked as not required is declined even when
    // it is also agent-owned.
    if ((flags & kSecretFlagNotRequired) != 0) {
        return SecretsDecision::NotOurs;
    }
    if ((flags & (kSecretFlagAgentOwned | kSecretFlagNotSaved)) == 0) {
        return SecretsDecision::KeptByProfile;
    }
    // Being asked for a new secret after one was already given means that one did not work; the
    // same password would fail again. A repeated request without the flag is answered as before.
    if (answeredBefore && (requestFlags & kGetSecretsRequestNew) != 0) {
        return SecretsDecision::Refused;
    }
    return SecretsDecision::Answer;
}

}  // namespace nm

}  // namespace quibnet
