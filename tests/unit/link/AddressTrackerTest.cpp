// Public address tracking: the choice among the local addresses and the reverse lookup's rules.
// The engine's check against the record is in tests/unit/app/MonitorTrackIpAddressTest.cpp.
#include "link/AddressTracker.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quibnet {
namespace {

// ---------------------------------------------------------------------------------------------
// The choice among the local addresses

TEST(SelectPublicAddressTest, KeepsTheLastAddressThatPassesEveryRule) {
    // A row expects the empty string when no address qualifies. badIp is the text the candidates
    // are searched in, so one string can exclude several addresses, as the row with two of them
    // joined by a semicolon shows.
    struct Case {
        const char* what;
        std::vector<std::string> addresses;
        const char* badIp;
        const char* expected;
    };
    const Case cases[] = {
        {"PPP address beside a home LAN card", {"192.168.0.2", "82.64.17.9"}, "", "82.64.17.9"},
        {"the same, the LAN card listed last", {"82.64.17.9", "192.168.0.2"}, "", "82.64.17.9"},
        {"loopback and the built-in prefixes are passed over",
         {"127.0.0.1", "192.168.1.1", "10.0.0.138", "82.64.17.9"},
         "",
         "82.64.17.9"},
        {"172.16/12 is not a built-in prefix", {"82.64.17.9", "172.16.4.1"}, "", "172.16.4.1"},
        {"nor is 10.1/16", {"82.64.17.9", "10.1.0.7"}, "", "10.1.0.7"},
        {"BADIP excludes a listed address", {"82.64.17.9", "172.16.4.1"}, "172.16.4.1", "82.64.17.9"},
        {"BADIP is searched as text: 10.1.2.30 excludes 10.1.2.3",
         {"82.64.17.9", "10.1.2.3"},
         "10.1.2.30",
         "82.64.17.9"},
        {"BADIP with several addresses", {"82.64.17.9", "10.1.0.7", "172.20.0.1"}, "10.1.0.7;172.20.0.1", "82.64.17.9"},
        {"the last qualifying address wins", {"82.64.17.9", "90.2.3.4"}, "", "90.2.3.4"},
        {"only 127.0.0.1 itself is the loopback rule", {"127.0.1.1"}, "", "127.0.1.1"},
        {"prefixes compare the text's first characters", {"192.168.7.7", "10.0.1.2", "10.00.1.2"}, "", "10.00.1.2"},
        {"no qualifying address", {"127.0.0.1", "192.168.0.2", "10.0.0.1"}, "", ""},
        {"no address at all", {}, "", ""},
        {"BADIP naming the only public address", {"192.168.0.2", "82.64.17.9"}, "82.64.17.9", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(selectPublicAddress(c.addresses, c.badIp), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// ResolveHostName

TEST(ResolveHostNameTest, FollowsTheRulesForEmptyInvalidFoundAndUnknownAddresses) {
    struct Case {
        const char* address;
        // The rows that must stop before the lookup still carry an answer, so a lookup made by
        // mistake would show in the result, in the name and in asked.
        std::optional<std::string> lookupAnswer;
        bool expectedResult;
        const char* expectedName;
        bool lookedUp;
    };
    const Case cases[] = {
        {"", "never asked", false, "", false},
        {"not an address", "never asked", false, "", false},
        {"82.64.17", "never asked", false, "", false},
        {"82.64.17.300", "never asked", false, "", false},
        {" 82.64.17.9", "never asked", false, "", false},
        {"82.64.17.9", std::string("host-82-64-17-9.isp.example"), true, "host-82-64-17-9.isp.example", true},
        {"82.64.17.9", std::nullopt, false, "82.64.17.9", true},  // no name: the address stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Declared anew for each row, so it stays empty unless this row's call reaches the lookup.
        std::optional<std::array<std::uint8_t, 4>> asked;
        const HostNameLookup lookup = [&](const std::array<std::uint8_t, 4>& bytes) {
            asked = bytes;
            return c.lookupAnswer;
        };
        // Filled beforehand: the rejected rows expect an empty name, which proves that the
        // function clears what the caller passed in.
        std::string name = "left over";
        EXPECT_EQ(ResolveHostName(c.address, name, lookup), c.expectedResult);
        EXPECT_EQ(name, c.expectedName);
        EXPECT_EQ(asked.has_value(), c.lookedUp);
        if (asked) {
            EXPECT_EQ(*asked, (std::array<std::uint8_t, 4>{82, 64, 17, 9}));  // network order
        }
    }
}

TEST(ResolveHostNameTest, TheSystemResolverNamesTheLoopbackFromTheHostsFile) {
    // 127.0.0.1 is answered by /etc/hosts, so this never leaves the machine.
    std::string name;
    // Called without a lookup of the test's own. An assertion, because the name means something
    // only after a true result.
    ASSERT_TRUE(ResolveHostName("127.0.0.1", name));
    EXPECT_FALSE(name.empty());
    // An address without a name comes back as its own text, so a different text shows that a name
    // was really found.
    EXPECT_NE(name, "127.0.0.1");
}

}  // namespace
}  // namespace quibnet
