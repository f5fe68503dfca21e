/*
 * Exercises FolderFiles against real entries in a temporary folder. One opened folder object
 * serves the listing and then a series of reads by bare name, which share a single output string,
 * so what one read leaves behind is the starting state of the next. Opening and reading report
 * failure differently: open returns an error with text, read returns false.
 */
#include "platform/FolderFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

TEST(FolderFilesTest, NamesTheFilesAndReadsThemWhole) {
    test::TempDir tmp;
    test::writeFile(tmp / "a.LOG", "[LOG]\r\nD00=1\r\n");
    test::writeFile(tmp / "empty.LOG", "");
    // 40003 bytes in total; the distinct tail proves the last bytes arrive, not just the right
    // count.
    test::writeFile(tmp / "big.bin", std::string(40000, 'x') + "end");
    fs::create_directories(tmp / "sub.LOG");
    fs::create_symlink(tmp / "a.LOG", tmp / "link.LOG");
    fs::create_symlink(tmp / "sub.LOG", tmp / "folderlink");
    // Opening a FIFO for reading normally blocks until a writer appears, so a blocking open in
    // read would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((tmp / "pipe.LOG").c_str(), 0600), 0);

    const Result<FolderFiles> folder = FolderFiles::open(tmp.path());
    ASSERT_TRUE(folder.ok()) << folder.error().text;
    std::vector<std::string> names = folder->names();
    // Directory order is unspecified, so sort before comparing.
    std::sort(names.begin(), names.end());
    // Folders, and links to folders, are not files.
    EXPECT_EQ(names, (std::vector<std::string>{"a.LOG", "big.bin", "empty.LOG", "link.LOG", "pipe.LOG"}));

    std::string content = "left over";
    ASSERT_TRUE(folder->read("a.LOG", content, 1000));
    EXPECT_EQ(content, "[LOG]\r\nD00=1\r\n");
    ASSERT_TRUE(folder->read("link.LOG", content, 1000));
    EXPECT_EQ(content, "[LOG]\r\nD00=1\r\n");
    ASSERT_TRUE(folder->read("empty.LOG", content, 1000));
    EXPECT_EQ(content, "");
    // Past one read's chunk, and cut at the limit.
    ASSERT_TRUE(folder->read("big.bin", content, 1 << 20));
    EXPECT_EQ(content.size(), 40003u);
    EXPECT_EQ(content.substr(content.size() - 3), "end");
    ASSERT_TRUE(folder->read("big.bin", content, 100));
    EXPECT_EQ(content, std::string(100, 'x'));
    // A pipe with no writer reads as empty at once rather than waiting.
    ASSERT_TRUE(folder->read("pipe.LOG", content, 1000));
    EXPECT_EQ(content, "");

    // The pipe read left the string empty; refill it so the check below proves that a failed read
    // clears it.
    content = "left over";
    EXPECT_FALSE(folder->read("missing.LOG", content, 1000));
    EXPECT_EQ(content, "");
    EXPECT_FALSE(folder->read("sub.LOG", content, 1000));
    EXPECT_FALSE(folder->read("../a.LOG", content, 1000)) << "a name, not a path";
    EXPECT_FALSE(folder->read("", content, 1000));
}

TEST(FolderFilesTest, AFolderThatCannotBeOpenedIsAnError) {
    test::TempDir tmp;
    test::writeFile(tmp / "file", "x");
    // Two distinct failures: nothing at the path, and a regular file where a folder is needed.
    for (const fs::path& path : {tmp / "missing", tmp / "file"}) {
        const Result<FolderFiles> folder = FolderFiles::open(path);
        ASSERT_FALSE(folder.ok()) << path;
        EXPECT_NE(folder.error().text.find(path.string()), std::string::npos) << folder.error().text;
    }
}

}  // namespace
}  // namespace quibnet
