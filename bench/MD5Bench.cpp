// Throughput of the page checks' MD5 (CMD5) on bytes in memory, in the piece sizes it meets:
// a small page, a large one, and the 16 MiB page the HTTP client takes at most; and of the
// digest a check really makes, that of the page's CR LF copy (trackedCopyOf), on pages of short
// HTML lines, where the hash is fed twice a line.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "web/MD5.h"
#include "web/TrackCheck.h"

namespace {

std::string bytesOf(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
    }
    return bytes;
}

void BM_Md5Digest(benchmark::State& state) {
    const std::string bytes = bytesOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(quibnet::CMD5::digestOf(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5Digest)->Arg(16 * 1024)->Arg(1024 * 1024)->Arg(16 * 1024 * 1024);

// A page of 80-byte lines (79 characters and an LF), cut to size.
std::string pageOf(std::size_t size) {
    std::string page(size, 'x');
    for (std::size_t i = 79; i < size; i += 80) {
        page[i] = '\n';
    }
    return page;
}

void BM_TrackedCopy(benchmark::State& state) {
    const std::string page = pageOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(quibnet::trackedCopyOf(page));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TrackedCopy)->Arg(16 * 1024)->Arg(1024 * 1024)->Arg(16 * 1024 * 1024);

}  // namespace
