/*
 * Checks the text handling of whois answers with tables of inputs and expected results, without
 * any connection. The functions follow the path of an answer: its line ends are made uniform, a
 * referral to another server is looked for, and the server text to ask next is worked out from
 * that referral and the configured server.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "tools/Whois.h"

namespace quibnet {
namespace {

// CR LF counts as one line end, a lone CR or LF as one each. Text without a final line end does
// not gain one.
TEST(WhoisTest, EveryLineEndBecomesCrLf) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\rb", "a\r\nb"},
        {"a\n\rb", "a\r\n\r\nb"},    // LF then CR: two line ends
        {"x|||y", "x\r\ny"},         // the server's own marker is a line end too
        {"a\r\r\nb", "a\r\n\r\nb"},  // CR, then CR LF
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(normaliseLineEnds(in), out) << in;
    }
}

TEST(WhoisTest, ReferralsOfTheRegistriesAreFound) {
    // The scheme, a trailing slash and the line end are cut off, while a port is kept. The block
    // that RIPE does not manage names no server, yet leads to whois.iana.org.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"% IANA WHOIS server\nrefer:        whois.arin.net\n\ninetnum: 8.0.0.0\n", "whois.arin.net"},
        {"ReferralServer:  whois://whois.ripe.net\n", "whois.ripe.net"},
        {"ReferralServer: whois://127.0.0.1:4343/\r\n", "127.0.0.1:4343"},
        {"ReferralServer: rwhois://rwhois.example.net:4321\n", std::nullopt},  // not the whois protocol
        {"refer: not a server\n", std::nullopt},
        {"inetnum: 0.0.0.0 - 255.255.255.255\nnetname: NON-RIPE-NCC-MANAGED-ADDRESS-BLOCK\n", "whois.iana.org"},
        {"inetnum: 193.0.0.0 - 193.0.7.255\nnetname: RIPE-NCC\n", std::nullopt},
    };
    for (const auto& [answer, referral] : cases) {
        EXPECT_EQ(findReferral(answer), referral) << answer;
    }
}

TEST(WhoisTest, AReferralKeepsToTheWhoisPortUnlessTheSettingLeftIt) {
    // A referral's port survives if it is 43 or if the configured server is itself on another
    // port; otherwise only the host is left. The two ports need not match: 4343 is kept with 4300
    // configured. IPv6 brackets stay.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"whois.arin.net", "whois.ripe.net", "whois.arin.net"},
        {"whois.arin.net:43", "whois.ripe.net", "whois.arin.net:43"},
        {"127.0.0.1:25", "whois.ripe.net", "127.0.0.1"},  // not the mail server of the machine
        {"[2001:db8::1]:8080", "whois.ripe.net:43", "[2001:db8::1]"},
        {"127.0.0.1:4343", "127.0.0.1:4300", "127.0.0.1:4343"},  // a laboratory on other ports
    };
    for (const auto& [referral, configured, asked] : cases) {
        EXPECT_EQ(referredServer(referral, configured), asked) << referral << " from " << configured;
    }
}

}  // namespace
}  // namespace quibnet
