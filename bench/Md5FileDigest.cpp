// The page checks' digest of a whole file, timed, for bench/md5_vs_md5sum.sh, which runs it beside
// md5sum on the same file:
//
//   md5_file_digest FILE
//
// Prints "DIGEST SECONDS" (wall time of CMD5::digestOfFile, reading included) and exits 0, or a
// line on standard error and 1 when the file cannot be read.
#include <chrono>
#include <cstdio>

#include "web/MD5.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: md5_file_digest FILE\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const quibnet::Result<std::string> digest = quibnet::CMD5::digestOfFile(argv[1]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!digest) {
        std::fprintf(stderr, "md5_file_digest: %s\n", digest.error().text.c_str());
        return 1;
    }
    std::printf("%s %.6f\n", digest->c_str(), took.count());
    return 0;
}
