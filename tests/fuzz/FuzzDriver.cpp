// Runs a fuzz target where libFuzzer is not used (g++, the sanitizer build under CTest): every
// seed once, then random mutations of the seeds until a time budget is spent.
//
//   fuzz_x [-max_total_time=SECONDS] [-dict=FILE] SEED_DIR_OR_FILE...
//   -max_total_time       mutation time in seconds (default 20; 0 runs the seeds only)
//   -dict                 a dictionary in libFuzzer's format: its tokens are inserted as well
//   QUIBNET_FUZZ_SECONDS  overrides -max_total_time (QUIBNET_FUZZ_SECONDS=0 replays the seeds)
//   QUIBNET_FUZZ_SEED     random seed, to replay a run (printed at the start)
// The options are spelt as libFuzzer spells them, so one command line serves both; libFuzzer's
// other options (-timeout=..., -rss_limit_mb=...) are accepted and have no effect here.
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
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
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

// What the command line asks for.
struct Options {
    double seconds = kDefaultSeconds;
    std::vector<fs::path> seedPaths;
    std::vector<fs::path> dictionaries;
};

Options parseOptions(int argc, char** argv) {
    constexpr std::string_view kTimeFlag = "-max_total_time=";
    constexpr std::string_view kDictFlag = "-dict=";
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(kTimeFlag)) {
            options.seconds = std::strtod(argv[i] + kTimeFlag.size(), nullptr);
        } else if (arg.starts_with(kDictFlag)) {
            options.dictionaries.emplace_back(arg.substr(kDictFlag.size()));
        } else if (!arg.starts_with("-")) {
            options.seedPaths.emplace_back(arg);
        }
    }
    if (const char* text = std::getenv("QUIBNET_FUZZ_SECONDS")) {
        options.seconds = std::strtod(text, nullptr);
    }
    return options;
}

std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> loadSeeds(const std::vector<fs::path>& paths) {
    std::vector<fs::path> files;
    for (const fs::path& arg : paths) {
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
        seeds.push_back(readWhole(file));
    }
    return seeds;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// One entry of a libFuzzer dictionary: `name="value"` or `"value"`, with \\, \" and \xNN escapes.
// Comments (#) and blank lines give nothing.
std::optional<std::string> dictionaryToken(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    const std::size_t open = line.find('"');
    const std::size_t close = line.rfind('"');
    if (first == std::string_view::npos || line[first] == '#' || open == std::string_view::npos || close == open) {
        return std::nullopt;
    }
    const std::string_view body = line.substr(open + 1, close - open - 1);
    std::string token;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 == body.size()) {
            token += body[i];
        } else if (body[i + 1] == 'x' && i + 3 < body.size() && hexDigit(body[i + 2]) >= 0 &&
                   hexDigit(body[i + 3]) >= 0) {
            token += static_cast<char>(hexDigit(body[i + 2]) * 16 + hexDigit(body[i + 3]));
            i += 3;
        } else {
            token += body[++i];
        }
    }
    return token;
}

std::vector<std::string> loadDictionaries(const std::vector<fs::path>& files) {
    std::vector<std::string> tokens;
    for (const fs::path& file : files) {
        std::istringstream lines(readWhole(file));
        for (std::string line; std::getline(lines, line);) {
            if (std::optional<std::string> token = dictionaryToken(line)) {
                tokens.push_back(std::move(*token));
            }
        }
    }
    return tokens;
}

// Pieces that matter to most text formats: line ends, NUL, quotes, blanks, UTF-8 sequences whole
// and broken, numbers at the edges of their types. A target's own words come from its dictionary.
const std::vector<std::string> kTokens = {
    "\r\n",
    "\n",
    "\r",
    std::string(1, '\0'),
    "\"",
    "'",
    " ",
    "\t",
    "\xEF\xBB\xBF",
    "\xC3\xA9",
    "\xE2\x82\xAC",
    "\xF0\x9F\x98\x80",
    "\x80",
    "\xFF",
    "-2147483649",
    "4294967295",
    "18446744073709551616",
    "12abc",
};

// Values that make binary fields interesting (lengths, counts, flags), in both byte orders.
constexpr std::uint64_t kInterestingValues[] = {
    0,
    1,
    2,
    3,
    4,
    0x7F,
    0x80,
    0xFF,
    0x100,
    0x7FFF,
    0x8000,
    0xFFFF,
    0x10000,
    0x7FFFFFFF,
    0x80000000,
    0xFFFFFFFF,
    0x7FFFFFFFFFFFFFFF,
    0x8000000000000000,
    0xFFFFFFFFFFFFFFFF,
};

class Mutator {
public:
    Mutator(std::uint64_t seed, const std::vector<std::string>& seeds, std::vector<std::string> tokens)
        : rng_(seed), seeds_(seeds), tokens_(std::move(tokens)) {}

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
        switch (below(11)) {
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
                s.insert(position(s), tokens_[below(tokens_.size())]);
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
            case 9:
                overwriteNumber(s);
                break;
            default:
                s.resize(position(s));
                break;
        }
    }

    // A field of 1, 2, 4 or 8 bytes set to an interesting value, little- or big-endian.
    void overwriteNumber(std::string& s) {
        const std::size_t width = std::size_t{1} << below(4);
        if (s.size() < width) {
            return;
        }
        const std::size_t at = below(s.size() - width + 1);
        std::uint64_t value = kInterestingValues[below(std::size(kInterestingValues))];
        if (below(4) == 0) {
            value += below(2) ? 1 : std::uint64_t(-1);  // just past the edge
        }
        const bool bigEndian = below(2) != 0;
        for (std::size_t i = 0; i < width; ++i) {
            const auto byte = static_cast<char>((value >> (8 * i)) & 0xFF);
            s[at + (bigEndian ? width - 1 - i : i)] = byte;
        }
    }

    std::mt19937_64 rng_;
    const std::vector<std::string>& seeds_;
    const std::vector<std::string> tokens_;
};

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

    const Options options = parseOptions(argc, argv);
    const std::vector<std::string> seeds = loadSeeds(options.seedPaths);
    if (seeds.empty()) {
        std::fprintf(stderr, "fuzz driver: no seed given or found\n");
        return 2;
    }
    std::vector<std::string> tokens = kTokens;
    const std::vector<std::string> own = loadDictionaries(options.dictionaries);
    tokens.insert(tokens.end(), own.begin(), own.end());
    const double seconds = options.seconds;
    const std::uint64_t seed = envSeed();
    std::printf("fuzz driver: %zu seeds, %zu dictionary tokens, %.0f s of mutations, QUIBNET_FUZZ_SEED=%llu\n",
                seeds.size(), own.size(), seconds, static_cast<unsigned long long>(seed));
    std::fflush(stdout);

    for (const std::string& input : seeds) {
        run(input);
    }
    Mutator mutator(seed, seeds, std::move(tokens));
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
