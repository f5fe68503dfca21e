// The pure parts of the NetworkManager backend and of the backend choice; the bus side runs
// against a mock NetworkManager in tests/integration/nm.

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/DialerFactory.h"
#include "platform/linux/NmDialer.h"
#include "platform/linux/NmRules.h"

namespace quibnet {
namespace {

using namespace std::chrono_literals;

// Codes here are a base plus the reason number of that range, so a number without a text of its
// own still shows its offset: kDeviceReasonBase + 299 gives "Unknown reason (299)". A code outside
// the ranges gives an empty string. The 90 seconds in the timeout text match the duration handed
// to errorTextOf.
TEST(NmErrorTextTest, EachRangeHasItsTexts) {
    struct Case {
        int code;
        std::string text;
    };
    const Case cases[] = {
        {nm::kActiveReasonBase + 10, "The login failed: the user name or password was refused"},
        {nm::kActiveReasonBase + 99, "Unknown reason (99)"},
        {nm::kDeviceReasonBase + 25, "The modem found no carrier"},
        {nm::kDeviceReasonBase + 299, "Unknown reason (299)"},
        {nm::kDialTimedOut, "The connection was not up after 90 seconds"},
        {0, ""},                      // success has no text
        {1005, ""},                   // not ours (the pppd backend's codes stay below)
        {nm::kDeviceReasonEnd, ""},   // past the device range
        {nm::kEntryNotFound - 1, ""}  // between the ranges
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nm::errorTextOf(c.code, 90s), c.text) << c.code;
    }
    // Walks the backend's own codes as one unbroken run of integers, so a code added between these
    // two needs a text, and one added after the last needs this bound moved.
    for (int code = nm::kEntryNotFound; code <= nm::kPasswordKeptByProfile; ++code) {
        EXPECT_FALSE(nm::errorTextOf(code, 90s).empty()) << code;
    }
}

// The active connection's reason wins unless it is absent, 0 or 3, which say too little; then the
// device's reason is used, provided it tells something itself. With active 3 and device 14 the
// result is kDeviceReasonBase + 14, but with device 1 or 500 it falls back to kActiveReasonBase +
// 3. An active reason out of range, such as 150, becomes offset 0.
TEST(NmFailureCodeTest, TheDeviceExplainsAVagueActiveReason) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> active;
        std::optional<std::uint32_t> device;
        int code;
    };
    const Case cases[] = {
        {"a telling active reason wins", 10, 14, nm::kActiveReasonBase + 10},
        {"device disconnected: the device says why", 3, 14, nm::kDeviceReasonBase + 14},
        {"unknown: the device says why", 0, 25, nm::kDeviceReasonBase + 25},
        {"no active reason at all", std::nullopt, 7, nm::kDeviceReasonBase + 7},
        {"the device knows nothing either", 3, 1, nm::kActiveReasonBase + 3},
        {"a device reason out of range", 3, 500, nm::kActiveReasonBase + 3},
        {"nothing known", std::nullopt, std::nullopt, nm::kActiveReasonBase + 0},
        {"an active reason out of range", 150, std::nullopt, nm::kActiveReasonBase + 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nm::failureCode(c.active, c.device), c.code) << c.name;
    }
}

// Without flags the key is left out altogether, which is a different map from one holding 0; the
// cases below expect the same decision for both.
nm::ConnectionSettings pppoe(std::optional<std::uint32_t> flags) {
    nm::ConnectionSettings s;
    s["connection"]["id"] = std::string("DSL");
    s["pppoe"]["username"] = std::string("bob");
    if (flags) {
        s["pppoe"]["password-flags"] = *flags;
    }
    return s;
}

// A VPN profile keeps its flags as text inside the "data" string map, not as a number beside the
// user name, so the decision has to parse them. Text that is no number, such as "x", counts as
// system-owned.
nm::ConnectionSettings vpn(const std::string& flags) {
    nm::ConnectionSettings s;
    s["vpn"]["data"] = std::map<std::string, std::string>{{"user", "bob"}, {"password-flags", flags}};
    return s;
}

// The flags are bits: 1 is agent-owned, 2 is not saved, 4 is not required. With 4 | 2 the "not
// required" bit outweighs "not saved" and the request is left alone, while no bits at all mean
// that NetworkManager holds the password itself.
TEST(NmSecretsDecisionTest, OnlyPasswordsThatNetworkManagerDoesNotKeep) {
    using D = nm::SecretsDecision;
    struct Case {
        const char* name;
        nm::ConnectionSettings connection;
        const char* setting;
        std::uint32_t requestFlags;
        // Refused needs both this and the request-new bit: being asked for new secrets after an
        // answer means ours was not accepted, and giving the same one again could go on without
        // end. Either of the two alone is still answered.
        bool answeredBefore;
        bool havePassword;
        D decision;
    };
    const Case cases[] = {
        {"not saved", pppoe(2), "pppoe", 1, false, true, D::Answer},
        {"agent-owned", pppoe(1), "pppoe", 0, false, true, D::Answer},
        {"system-owned (flags absent)", pppoe(std::nullopt), "pppoe", 1, false, true, D::KeptByProfile},
        {"system-owned (flags 0)", pppoe(0), "pppoe", 1, false, true, D::KeptByProfile},
        {"not required", pppoe(4 | 2), "pppoe", 1, false, true, D::NotOurs},
        {"asked again for new ones", pppoe(2), "pppoe", 1 | nm::kGetSecretsRequestNew, true, true, D::Refused},
        {"new ones asked before ours went", pppoe(2), "pppoe", nm::kGetSecretsRequestNew, false, true, D::Answer},
        {"asked again, not for new ones", pppoe(2), "pppoe", 1, true, true, D::Answer},
        {"another setting", pppoe(2), "802-1x", 1, false, true, D::NotOurs},
        {"a setting the profile lacks", pppoe(2), "gsm", 1, false, true, D::NotOurs},
        {"no password to give", pppoe(2), "pppoe", 1, false, false, D::NotOurs},
        {"VPN not saved", vpn("2"), "vpn", 1, false, true, D::Answer},
        {"VPN system-owned", vpn("0"), "vpn", 1, false, true, D::KeptByProfile},
        {"VPN flags unreadable", vpn("x"), "vpn", 1, false, true, D::KeptByProfile},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nm::decideSecrets(c.connection, c.setting, c.requestFlags, c.answeredBefore, c.havePassword),
                  c.decision)
            << c.name;
    }
}

// An explicit name is taken at its word, whatever the machine offers, and matches regardless of
// case and surrounding blanks. "auto" and the empty setting ask for NetworkManager first and for
// pppd only after a no; two noes, or an unknown name, are errors.
TEST(DialerFactoryTest, TheSettingOrTheMachineChooses) {
    struct Case {
        const char* setting;
        bool networkManager;
        bool pppd;
        std::optional<DialerBackend> backend;  // nullopt: an error
        int questions;                         // how many of the two questions were asked
    };
    const Case cases[] = {
        {"auto", true, true, DialerBackend::NetworkManager, 1},
        {"auto", false, true, DialerBackend::Pppd, 2},
        {"", false, true, DialerBackend::Pppd, 2},
        {"AUTO", true, false, DialerBackend::NetworkManager, 1},
        {"auto", false, false, std::nullopt, 2},
        {"networkmanager", false, true, DialerBackend::NetworkManager, 0},
        {" NetworkManager ", false, false, DialerBackend::NetworkManager, 0},
        {"pppd", true, false, DialerBackend::Pppd, 0},
        {"PPPD", true, true, DialerBackend::Pppd, 0},
        {"wvdial", true, true, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        // Both callbacks add to one counter, reset for each case, so a total of 1 for "auto" shows
        // that pppd was not asked about once NetworkManager had said yes.
        int questions = 0;
        auto backend = chooseDialerBackend(
            c.setting,
            [&] {
                ++questions;
                return c.networkManager;
            },
            [&] {
                ++questions;
                return c.pppd;
            });
        SCOPED_TRACE(std::string("setting \"") + c.setting + "\"");
        // Stops the test on a mismatch, since the lines below read either the value or the error
        // and each exists in one outcome only.
        ASSERT_EQ(backend.ok(), c.backend.has_value()) << (backend.ok() ? "" : backend.error().text);
        if (c.backend) {
            EXPECT_EQ(*backend, *c.backend);
        } else {
            EXPECT_FALSE(backend.error().text.empty());
        }
        EXPECT_EQ(questions, c.questions);
    }
}

}  // namespace
}  // namespace quibnet
