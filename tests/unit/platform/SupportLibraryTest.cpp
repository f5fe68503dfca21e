// The support library as built, loaded the way the program loads it, and its SMB counters read
// from fixtures in the kernel's /proc/fs/cifs/Stats format.
#include "platform/SupportLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/TestSupport.h"
#include "platform/ProgramFiles.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCifsStatsVariable = "QUIBNET_CIFS_STATS";
constexpr const char* kLibraryName = "libquibnet_support.so";

fs::path builtProgramDir() {
    return test::binaryDir() / "bin";
}

// Points the library at a fixture for the length of a scope.
class CifsStatsFile {
public:
    explicit CifsStatsFile(const fs::path& file) { ::setenv(kCifsStatsVariable, file.c_str(), 1); }
    ~CifsStatsFile() { ::unsetenv(kCifsStatsVariable); }
    CifsStatsFile(const CifsStatsFile&) = delete;
    CifsStatsFile& operator=(const CifsStatsFile&) = delete;
};

TEST(SupportLibraryTest, LoadsFromTheProgramFolderWithBothFunctions) {
    const SupportLibrary library = SupportLibrary::load(builtProgramDir());
    ASSERT_TRUE(library.loaded()) << "built beside the programs: " << builtProgramDir();
    EXPECT_EQ(library.path(), builtProgramDir() / kLibraryName);
    EXPECT_TRUE(static_cast<bool>(library.functions().getNetBiosStats));
    EXPECT_TRUE(static_cast<bool>(library.functions().mySystemShutDown));
}

TEST(SupportLibraryTest, AnInstalledTreeLoadsItFromThePrivateFolderBeforeTheProgramFolder) {
    // bin/ and its private folder, as `cmake --install` lays them out; the programs' folder also
    // holds a library without the names, which must not be the one taken.
    Dl_info info{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&sd_bus_open_system), &info), 0);
    const test::TempDir tree;
    const fs::path bin = tree / "bin";
    const fs::path privateDir = programFileDirs(bin).front();
    fs::create_directories(bin);
    fs::create_directories(privateDir);
    fs::create_symlink(fs::canonical(builtProgramDir() / kLibraryName), privateDir / kLibraryName);
    fs::create_symlink(fs::canonical(info.dli_fname), bin / kLibraryName);

    const SupportLibrary library = SupportLibrary::load(bin);
    ASSERT_TRUE(library.loaded());
    EXPECT_EQ(library.path(), privateDir / kLibraryName);
    EXPECT_TRUE(static_cast<bool>(library.functions().getNetBiosStats));
    EXPECT_TRUE(static_cast<bool>(library.functions().mySystemShutDown));
}

TEST(SupportLibraryTest, ALibraryWithoutTheNamesLeavesBothFunctionsAbsent) {
    // Any other shared library under our file name: libsystemd, which this test has loaded already.
    Dl_info info{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&sd_bus_open_system), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    const test::TempDir programDir;
    fs::create_symlink(fs::canonical(info.dli_fname), programDir / kLibraryName);

    const SupportLibrary library = SupportLibrary::load(programDir.path());
    EXPECT_TRUE(library.loaded());
    EXPECT_FALSE(static_cast<bool>(library.functions().getNetBiosStats));
    EXPECT_FALSE(static_cast<bool>(library.functions().mySystemShutDown));
}

TEST(SupportLibraryTest, AMissingLibraryIsSilentlyAbsent) {
    const test::TempDir programDir;
    const SupportLibrary library = SupportLibrary::load(programDir.path());
    if (library.loaded()) {
        GTEST_SKIP() << "a copy is installed in the system's library path: " << library.path();
    }
    EXPECT_TRUE(library.path().empty());
    EXPECT_FALSE(static_cast<bool>(library.functions().getNetBiosStats));
    EXPECT_FALSE(static_cast<bool>(library.functions().mySystemShutDown));
}

TEST(SupportLibraryTest, ReleaseForgetsTheFunctionsAndClosesOnce) {
    SupportLibrary library = SupportLibrary::load(builtProgramDir());
    ASSERT_TRUE(library.loaded());
    library.release();
    EXPECT_FALSE(library.loaded());
    EXPECT_FALSE(static_cast<bool>(library.functions().getNetBiosStats));
    EXPECT_FALSE(static_cast<bool>(library.functions().mySystemShutDown));
    library.release();  // a second release does nothing
    EXPECT_FALSE(library.loaded());

    SupportLibrary moved = SupportLibrary::load(builtProgramDir());
    SupportLibrary target = std::move(moved);
    EXPECT_TRUE(target.loaded());
    EXPECT_TRUE(static_cast<bool>(target.functions().getNetBiosStats));
    EXPECT_FALSE(static_cast<bool>(moved.functions().getNetBiosStats));  // NOLINT(bugprone-use-after-move)
}

TEST(GetNetBiosStatsTest, SumsTheBytesOfEveryShareInEitherDialectsFormat) {
    struct Case {
        const char* fixture;
        unsigned long long read;
        unsigned long long written;
    };
    const Case cases[] = {
        // SMB3: IPC$, a share past 4 GiB read, a disconnected share that still counts.
        {"smb3-shares.txt", 0ULL + 7340032000ULL + 1024ULL, 0ULL + 65536ULL + 1048576000ULL},
        // SMB1: "Reads:  N Bytes: B" and "Writes: N Bytes: B".
        {"smb1-share.txt", 262144ULL, 12288ULL},
        {"mixed-dialects.txt", 262144ULL + 1000ULL, 12288ULL + 2000ULL},
        // The client is loaded but mounts nothing: counters at zero, still an answer.
        {"no-shares.txt", 0ULL, 0ULL},
    };
    const SupportLibrary library = SupportLibrary::load(builtProgramDir());
    ASSERT_TRUE(static_cast<bool>(library.functions().getNetBiosStats));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const CifsStatsFile stats(test::sourceDir() / "tests/data/cifs" / c.fixture);
        unsigned long long read = 11;
        unsigned long long written = 22;
        EXPECT_EQ(library.functions().getNetBiosStats(&read, &written), 1);
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(written, c.written);
    }
}

TEST(GetNetBiosStatsTest, WithoutStatisticsReturnsZeroAndLeavesTheOutputsAlone) {
    const SupportLibrary library = SupportLibrary::load(builtProgramDir());
    ASSERT_TRUE(static_cast<bool>(library.functions().getNetBiosStats));
    const test::TempDir dir;
    for (const fs::path& missing : {dir / "no-such-file", dir.path()}) {
        SCOPED_TRACE(missing);
        const CifsStatsFile stats(missing);
        unsigned long long read = 11;
        unsigned long long written = 22;
        EXPECT_EQ(library.functions().getNetBiosStats(&read, &written), 0);
        EXPECT_EQ(read, 11u);
        EXPECT_EQ(written, 22u);
    }
}

// The file stays open between calls: what the kernel makes anew at each read (here: the file
// rewritten in place) is seen at the next call, whatever its length, and a missing file is
// looked for again every tenth call rather than every second.
TEST(GetNetBiosStatsTest, KeepsTheFileOpenAndLooksForAMissingOneEveryTenCalls) {
    const SupportLibrary library = SupportLibrary::load(builtProgramDir());
    const auto get = library.functions().getNetBiosStats;
    ASSERT_TRUE(static_cast<bool>(get));
    const test::TempDir dir;
    const fs::path file = dir / "Stats";
    // `shares` blocks of the SMB3 shape, each with the same counters.
    const auto writeInPlace = [&file](int shares, unsigned long long read, unsigned long long written) {
        std::ofstream out(file, std::ios::trunc);
        for (int share = 1; share <= shares; ++share) {
            out << share << ") \\\\box\\share" << share << "\nSMBs: 9\nBytes read: " << read
                << "  Bytes written: " << written << "\nOpen files: 0 total (local), 0 open on server\n";
        }
    };
    const CifsStatsFile stats(file);
    unsigned long long read = 0;
    unsigned long long written = 0;

    EXPECT_EQ(get(&read, &written), 0);  // no SMB client loaded
    writeInPlace(1, 100, 200);
    for (int call = 1; call < 10; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(get(&read, &written), 0);
    }
    ASSERT_EQ(get(&read, &written), 1);  // the tenth call after the failure looks again
    EXPECT_EQ(read, 100u);
    EXPECT_EQ(written, 200u);

    writeInPlace(1, 5000000000ULL, 7);
    ASSERT_EQ(get(&read, &written), 1);
    EXPECT_EQ(read, 5000000000ULL);
    EXPECT_EQ(written, 7u);

    // Far more than one read's worth of text (about 90 bytes a share).
    writeInPlace(2000, 3, 4);
    ASSERT_EQ(get(&read, &written), 1);
    EXPECT_EQ(read, 6000u);
    EXPECT_EQ(written, 8000u);
    writeInPlace(1, 1, 1);
    ASSERT_EQ(get(&read, &written), 1);
    EXPECT_EQ(read, 1u);
}

}  // namespace
}  // namespace quibnet
