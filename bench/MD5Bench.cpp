// Throughput of the page checks' MD5 (CMD5) on bytes in memory, in the piece sizes it meets:
// a small page, a large one, and the 16 MiB page the HTTP client takes at most.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "web/MD5.h"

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

}  // namespace
