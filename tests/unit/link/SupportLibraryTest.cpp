// The support library as built, loaded the way the program loads it, and its SMB counters read
// from fixtures in the kernel's /proc/fs/cifs/Stats format.
#include "link/SupportLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fakes/TestSupport.h"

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

}  // namespace
}  // namespace quibnet
