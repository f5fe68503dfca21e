// The local addresses as the system lists them: the loopback is always among them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/NetInfo.h"

namespace quibnet {
namespace {

using ::testing::Contains;

TEST(NetInfoLinuxTest, ListsTheLoopbackOfTheUpInterfacesAsDottedText) {
    const auto netInfo = makeNetInfo();
    const Result<std::vector<std::string>> addresses = netInfo->localIPv4Addresses();
    ASSERT_TRUE(addresses.ok()) << addresses.error().text;
    EXPECT_THAT(*addresses, Contains("127.0.0.1"));
    for (const std::string& address : *addresses) {
        // Each is a strict dotted quad: the tracker compares them as texts.
        EXPECT_EQ(std::count(address.begin(), address.end(), '.'), 3) << address;
    }
}

}  // namespace
}  // namespace quibnet
