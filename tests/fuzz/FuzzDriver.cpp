// Runs a fuzz target where libFuzzer is not used (g++, the sanitizer build under CTest): every
// seed once, then random mutations of the seeds until a time budget is spent.
//
//   fuzz_x SEED_DIR_OR_FILE...
//   QUIBNET_FUZZ_SECONDS  mutation time in seconds (default 20; 0 runs the seeds only)
//   QUIBNET_FUZZ_SEED     random seed, to replay a run (printed at the start)
//
// An input that crashes the target is saved as <program>-crash.bin in the working folder;
// pass that file as the only argument with QUIBNET_FUZZ_SECONDS=0 to replay it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUIBNET_FUZZ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUIBNET_FUZZ_SANITIZED 1
#endif
#endif
#ifdef QUIBNET_FUZZ_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

constexpr double kDefaultSeconds = 20.0;
constexpr std::size_t kMaxInputBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxLongRun = 64 * 1024;

// What the crash handlers need, set before each input runs. Plain data only: the handlers may
// use nothing but async-signal-safe calls.
struct CurrentInput {
    const char* data = nullptr;
    std::size_t size = 0;
    char crashPath[4096] = {};
};
CurrentInput current;

void saveCurrentInput() {
    if (current.data == nullptr) {
        return;  // the failure came between inputs (e.g. the leak check at exit)
    }
    const int fd = ::open(current.crashPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    std::size_t done = 0;
    while (done < current.size) {
        const ssize_t n = ::write(fd, current.data + done, current.size - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    static const char kNote[] = "fuzz driver: the failing input was saved to ";
    ssize_t ignored = ::write(2, kNote, sizeof(kNote) - 1);
    ignored = ::write(2, current.crashPath, std::strlen(current.crashPath));
    ignored = ::write(2, "\n", 1);
    (void)ignored;
}

void onAbort(int sig) {
    saveCurrentInput();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void run(const std::string& input) {
    current.data = input.data();
    current.size = input.size();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    current.data = nullptr;
    current.size = 0;
}

std::vector<std::string> loadSeeds(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        if (fs::is_directory(arg)) {
            for (const auto& entry : fs::directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        } else {
            files.push_back(arg);
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> seeds;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

// Pieces that matter to the INI grammar and to the value rules (quotes, UTF-8, numbers).
const std::vector<std::string> kTokens = {
    "[",
    "]",
    "=",
    "\r\n",
    "\n",
    "\r",
    std::string(1, '\0'),
    "\"",
    "'",
    ";",
    "#",
    " ",
    "\t",
    "\xEF\xBB\xBF",
    "\xC3\xA9",
    "\xE2\x82\xAC",
    "\xF0\x9F\x98\x80",
    "\x80",
    "\xFF",
    "[RAS]\r\n",
    "KEY=value\r\n",
    "[FUZZNEW]",
    "FUZZKEY=",
    "-2147483649",
    "4294967295",
    "12abc",
    "[]",
    "=\r\n",
    "[A]\n[a]\n",
};

class Mutator {
public:
    Mutator(std::uint64_t seed, const std::vector<std::string>& seeds) : rng_(seed), seeds_(seeds) {}

    std::string next() {
        std::string s = seeds_.empty() ? std::string() : seeds_[below(seeds_.size())];
        const std::size_t steps = 1 + below(8);
        for (std::size_t i = 0; i < steps; ++i) {
            mutate(s);
        }
        if (s.size() > kMaxInputBytes) {
            s.resize(kMaxInputBytes);
        }
        return s;
    }

private:
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }
    std::size_t position(const std::string& s) { return below(s.size() + 1); }

    void mutate(std::string& s) {
        switch (below(10)) {
            case 0:
                if (!s.empty()) {
                    s[below(s.size())] ^= static_cast<char>(1u << below(8));
                }
                break;
            case 1:
                if (!s.empty()) {
                    s[below(s.size())] = static_cast<char>(below(256));
                }
                break;
            case 2:
                s.insert(position(s), 1, static_cast<char>(below(256)));
                break;
            case 3:
                if (!s.empty()) {
                    const std::size_t at = below(s.size());
                    s.erase(at, 1 + below(std::min<std::size_t>(s.size() - at, 64)));
                }
                break;
            case 4:
                s.insert(position(s), kTokens[below(kTokens.size())]);
                break;
            case 5:
                if (!s.empty()) {
                    const std::size_t at = below(s.size());
                    const std::string piece = s.substr(at, 1 + below(256));
                    s.insert(position(s), piece);
                }
                break;
            case 6:
                if (!seeds_.empty()) {
                    const std::string& other = seeds_[below(seeds_.size())];
                    s = s.substr(0, position(s)) + other.substr(below(other.size() + 1));
                }
                break;
            case 7: {
                // Long runs: values past the read limit, and lines far longer than any buffer.
                const std::size_t length = below(4) == 0 ? below(kMaxLongRun) : 250 + below(20);
                s.insert(position(s), std::string(length, below(2) ? 'x' : static_cast<char>(below(256))));
                break;
            }
            case 8:
                if (const std::size_t at = s.find("\r\n", position(s)); at != std::string::npos) {
                    s.erase(at, 1);
                }
                break;
            default:
                s.resize(position(s));
                break;
        }
    }

    std::mt19937_64 rng_;
    const std::vector<std::string>& seeds_;
};

double envSeconds() {
    const char* text = std::getenv("QUIBNET_FUZZ_SECONDS");
    return text ? std::strtod(text, nullptr) : kDefaultSeconds;
}

std::uint64_t envSeed() {
    if (const char* text = std::getenv("QUIBNET_FUZZ_SEED")) {
        return std::strtoull(text, nullptr, 10);
    }
    return std::random_device{}();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string crashPath = fs::path(argv[0]).filename().string() + "-crash.bin";
    std::snprintf(current.crashPath, sizeof(current.crashPath), "%s", crashPath.c_str());
    std::signal(SIGABRT, onAbort);
#ifdef QUIBNET_FUZZ_SANITIZED
    __sanitizer_set_death_callback(saveCurrentInput);
#endif

    const std::vector<std::string> seeds = loadSeeds(argc, argv);
    if (seeds.empty()) {
        std::fprintf(stderr, "fuzz driver: no seed given or found\n");
        return 2;
    }
    const double seconds = envSeconds();
    const std::uint64_t seed = envSeed();
    std::printf("fuzz driver: %zu seeds, %.0f s of mutations, QUIBNET_FUZZ_SEED=%llu\n", seeds.size(), seconds,
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);

    for (const std::string& input : seeds) {
        run(input);
    }
    Mutator mutator(seed, seeds);
    const auto start = std::chrono::steady_clock::now();
    const auto budget = std::chrono::duration<double>(seconds);
    std::size_t runs = 0;
    while (std::chrono::steady_clock::now() - start < budget) {
        run(mutator.next());
        ++runs;
    }
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("fuzz driver: %zu seeds and %zu mutated inputs passed in %.1f s\n", seeds.size(), runs, spent);
    return 0;
}
