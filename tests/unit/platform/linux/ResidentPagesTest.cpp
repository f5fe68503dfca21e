#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ResidentPages.h"

namespace quibnet {
namespace {

// Resident kB of this program's executable mapping, from /proc/self/smaps.
std::size_t residentCodeKb() {
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inCode = false;
    std::size_t kb = 0;
    while (std::getline(smaps, line)) {
        std::istringstream fields(line);
        std::string first, perms;
        fields >> first >> perms;
        if (first.find('-') != std::string::npos && perms.size() == 4) {
            inCode = perms == "r-xp" && line.size() >= program.size() &&
                     line.compare(line.size() - program.size(), program.size(), program) == 0;
        } else if (inCode && first == "Rss:") {
            std::size_t value = 0;
            fields.str(line.substr(4));
            fields.clear();
            fields >> value;
            kb += value;
        }
    }
    return kb;
}

int twice(int v) {
    return 2 * v;
}
int thrice(int v) {
    return 3 * v;
}
// A table the dynamic loader relocated at start (read-only data written once): its pages are
// anonymous and must come through the release as they were.
int (*const kTable[])(int) = {&twice, &thrice};
// Data the program wrote.
int written = 0;

TEST(ResidentPages, ReleasesTheStartupCodeAndKeepsWhatTheProgramWroteOrTheLoaderRelocated) {
    written = 41;
    const std::size_t before = residentCodeKb();
    ASSERT_GT(before, 0u);

    const Result<std::size_t> released = releaseStartupPages();
    ASSERT_TRUE(released) << released.error().text;
    EXPECT_GE(*released, before * 1024 / 2);  // most of what was resident was given back
    EXPECT_LT(residentCodeKb(), before);

    // The program runs on, its data and its relocated tables intact; a second release is fine.
    volatile int index = 1;
    EXPECT_EQ(kTable[index](5), 15);
    EXPECT_EQ(++written, 42);
    EXPECT_TRUE(releaseStartupPages());
    EXPECT_EQ(kTable[0](5), 10);
}

}  // namespace
}  // namespace quibnet
