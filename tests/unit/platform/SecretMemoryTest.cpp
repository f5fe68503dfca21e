// Where the password key and the passwords live in memory: the key in guarded pages that no core
// dump holds, the passwords in strings that are wiped when they go.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "platform/ProcessHardening.h"
#include "platform/SecretKeyStore.h"
#include "platform/SecretText.h"

namespace quibnet {
namespace {

// The VmFlags of the mapping that holds address, from /proc/self/smaps ("" when none does).
std::string vmFlagsAt(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            inside = at >= begin && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8);
        }
    }
    return {};
}

bool hasFlag(const std::string& flags, const std::string& flag) {
    std::istringstream words(flags);
    for (std::string word; words >> word;) {
        if (word == flag) {
            return true;
        }
    }
    return false;
}

TEST(SecretMemoryTest, TheKeyLivesInPagesNoCoreDumpHolds) {
    SecretKey key;
    EXPECT_TRUE(std::all_of(key.bytes.begin(), key.bytes.end(), [](unsigned char b) { return b == 0; }));
    key.bytes.fill(0x5a);
    const std::string flags = vmFlagsAt(key.bytes.data());
    ASSERT_FALSE(flags.empty()) << "no mapping found";
    EXPECT_TRUE(hasFlag(flags, "dd")) << "VmFlags:" << flags;  // MADV_DONTDUMP

    // A copy has guarded memory of its own, with the same bytes.
    const SecretKey copy = key;
    EXPECT_NE(copy.bytes.data(), key.bytes.data());
    EXPECT_TRUE(copy.bytes == key.bytes);
    EXPECT_TRUE(hasFlag(vmFlagsAt(copy.bytes.data()), "dd"));
    SecretKey other;
    EXPECT_FALSE(other.bytes == key.bytes);
    other = key;
    EXPECT_TRUE(other.bytes == key.bytes);
}

TEST(SecretMemoryTest, APasswordIsWipedWhenItsTextGoes) {
    // A short password sits inside the object itself: what stays of it once it is gone is
    // visible in the storage it occupied.
    alignas(SecretText) unsigned char storage[sizeof(SecretText)];
    auto* text = new (storage) SecretText(std::string("hunter2"));
    ASSERT_EQ(*text, "hunter2");
    text->~SecretText();
    const std::string left(reinterpret_cast<const char*>(storage), sizeof storage);
    EXPECT_EQ(left.find("hunter2"), std::string::npos);
    EXPECT_EQ(left.find("unter"), std::string::npos);

    // A long one is on the heap: wipe() zeroes all of its buffer, the tail a shorter value left too.
    SecretText longer(std::string(100, 'p'));
    longer.resize(10);
    const char* buffer = longer.data();
    const std::size_t capacity = longer.capacity();
    longer.wipe();
    EXPECT_TRUE(std::all_of(buffer, buffer + capacity, [](char c) { return c == '\0'; }));

    // It is still a string to everything that takes one.
    const SecretText copied = std::string("abc");
    const std::string& plain = copied;
    EXPECT_EQ(plain, "abc");
}

TEST(SecretMemoryTest, TheProcessIsNotDumpableOnceHardened) {
    const int before = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    const Result<void> hardened = keepOutOfCoreDumps();
    ASSERT_TRUE(hardened.ok()) << hardened.error().text;
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    ::prctl(PR_SET_DUMPABLE, before, 0, 0, 0);  // the other tests of this program as they were
}

}  // namespace
}  // namespace quibnet
