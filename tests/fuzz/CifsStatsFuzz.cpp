// Fuzz target for the kernel SMB client's statistics (/proc/fs/cifs/Stats): the sum of the text,
// and the support library's export reading the same text from a file, as it reads the kernel's.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "FuzzSupport.h"
#include "support/CifsStatsText.h"
#include "support/QuibnetSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace quibnet;
using fuzz::check;
using support::CifsTotals;
using support::sumCifsStats;

// The file the export reads, rewritten in place for each input (the export keeps it open).
class StatsFixture {
public:
    StatsFixture() {
        std::string pattern =
            (::access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
            "/quibnet-cifs-fuzz-XXXXXX";
        check(::mkdtemp(pattern.data()) != nullptr, "cannot make the fuzz folder", pattern);
        folder_ = pattern;
        file_ = folder_ / "Stats";
        ::setenv(support::kCifsStatsVariable, file_.c_str(), 1);
    }
    ~StatsFixture() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    StatsFixture(const StatsFixture&) = delete;
    StatsFixture& operator=(const StatsFixture&) = delete;

    void write(std::string_view content) const {
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        check(fd >= 0, "cannot write the statistics file");
        for (std::string_view rest = content; !rest.empty();) {
            const ssize_t n = ::write(fd, rest.data(), rest.size());
            check(n > 0, "cannot write the statistics file");
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ::close(fd);
    }

private:
    fs::path folder_;
    fs::path file_;
};

bool operator==(const CifsTotals& a, const CifsTotals& b) {
    return a.read == b.read && a.written == b.written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const StatsFixture fixture;
    fuzz::Input input(data, size);
    const std::size_t split = input.number(2);
    const std::string_view text = input.rest();
    const CifsTotals totals = sumCifsStats(text);

    // Lines count one by one: the text cut after any line end sums to the sum of both parts.
    const std::size_t lf = text.find('\n', std::min(split, text.size()));
    if (lf != std::string_view::npos) {
        const CifsTotals head = sumCifsStats(text.substr(0, lf + 1));
        const CifsTotals tail = sumCifsStats(text.substr(lf + 1));
        check(totals == CifsTotals{head.read + tail.read, head.written + tail.written},
              "the sum of the lines is not the sum of the text", text);
    }
    // A text without digits counts no byte.
    std::string noDigits(text);
    std::erase_if(noDigits, [](char c) { return c >= '0' && c <= '9'; });
    check(sumCifsStats(noDigits) == CifsTotals{}, "bytes counted without a number", noDigits);

    // The export reads the whole file, whatever its size, and gives the same sum.
    fixture.write(text);
    unsigned long long received = 1;
    unsigned long long transmitted = 2;
    check(GetNetBiosStats(&received, &transmitted) == 1, "the statistics file could not be read");
    check(received == totals.read && transmitted == totals.written, "the export's sum is not the text's", text);
    return 0;
}
