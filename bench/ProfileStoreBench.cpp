// Cost of one profile call on a settings-sized file (4 KB, 10 sections of 10 keys): a read
// parses the file from disk every time; a write adds the atomic replace (temporary file,
// fdatasync, rename), so its figure depends on the disk under $TMPDIR (or QUIBNET_BENCH_DIR).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "base/ProfileStore.h"

namespace {

namespace fs = std::filesystem;
using namespace quibnet;

constexpr int kSections = 10;
constexpr int kKeysPerSection = 10;
constexpr std::size_t kFileBytes = 4096;

class BenchFolder {
public:
    BenchFolder() {
        const char* env = std::getenv("QUIBNET_BENCH_DIR");
        std::string pattern = (env ? fs::path(env) : fs::temp_directory_path()).string() + "/quibnet-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~BenchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string settingsText(std::size_t padding) {
    std::string text;
    for (int s = 0; s < kSections; ++s) {
        text += "[SECTION" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < kKeysPerSection; ++k) {
            text += "KEY" + std::to_string(k) + "=" + std::string(padding, 'v') + "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

// kFileBytes (or just over) of CR LF INI text, the values padded to reach the size.
fs::path makeSettingsFile(const fs::path& dir) {
    std::size_t padding = 1;
    while (settingsText(padding).size() < kFileBytes) {
        ++padding;
    }
    const fs::path file = dir / "QUIBNET.INI";
    std::ofstream(file, std::ios::binary) << settingsText(padding);
    return file;
}

void BM_ReadOneKeyOf4KFile(benchmark::State& state) {
    const BenchFolder dir;
    const fs::path file = makeSettingsFile(dir.path());
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(file));
    for (auto _ : state) {
        // A key of the last section: the whole file is scanned.
        std::string value = profile::readString(file, "section9", "key5", "");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ReadOneKeyOf4KFile);

void BM_ReadIntOf4KFile(benchmark::State& state) {
    const BenchFolder dir;
    const fs::path file = makeSettingsFile(dir.path());
    for (auto _ : state) {
        benchmark::DoNotOptimize(profile::readInt(file, "SECTION5", "KEY5", 0));
    }
}
BENCHMARK(BM_ReadIntOf4KFile);

void BM_WriteOneKeyOf4KFile(benchmark::State& state) {
    const BenchFolder dir;
    const fs::path file = makeSettingsFile(dir.path());
    long i = 0;
    for (auto _ : state) {
        // The value changes every time: an unchanged value would skip the replace.
        if (!profile::writeString(file, "SECTION5", "KEY5", std::to_string(i++))) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_WriteOneKeyOf4KFile)->UseRealTime();

}  // namespace
