// Where the programs find their own files: the private folder of an installed tree first, then
// beside the program (the build tree), whatever the tree's place on disk.
#include "platform/ProgramFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "quibnet-keyring";

TEST(ProgramFilesTest, ThePrivateFolderIsReachedFromTheProgramsOwnFolder) {
    const test::TempDir tree;
    const fs::path bin = tree / "bin";
    const std::vector<fs::path> dirs = programFileDirs(bin);
    ASSERT_EQ(dirs.size(), 2U);
    // Inside the tree, whatever its place: moving the tree moves the private folder with it.
    const fs::path privateDir = dirs[0];
    EXPECT_EQ(privateDir, privateDir.lexically_normal());
    EXPECT_FALSE(privateDir.lexically_relative(tree.path()).empty());
    EXPECT_NE(*privateDir.lexically_relative(tree.path()).begin(), "..") << privateDir;
    EXPECT_NE(privateDir, bin);
    EXPECT_EQ(dirs[1], bin);
    EXPECT_TRUE(programFileDirs({}).empty());
}

TEST(ProgramFilesTest, FindsTheFileInThePrivateFolderFirstThenBesideTheProgram) {
    struct Case {
        const char* what;
        bool inPrivateDir;
        bool besideProgram;
        bool expectPrivate;  // otherwise beside the program
    };
    const Case cases[] = {
        {"an installed tree", true, false, true},
        {"the build tree", false, true, false},
        {"both: the installed file wins", true, true, true},
        {"neither: the path where the installed file belongs", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir tree;
        const fs::path bin = tree / "bin";
        const fs::path privateDir = programFileDirs(bin).front();
        fs::create_directories(bin);
        fs::create_directories(privateDir);
        if (c.inPrivateDir) {
            test::writeFile(privateDir / kName, "#!/bin/sh\n");
        }
        if (c.besideProgram) {
            test::writeFile(bin / kName, "#!/bin/sh\n");
        }
        EXPECT_EQ(findProgramFile(bin, kName), (c.expectPrivate ? privateDir : bin) / kName);
    }
    EXPECT_TRUE(findProgramFile({}, kName).empty());
}

}  // namespace
}  // namespace quibnet
