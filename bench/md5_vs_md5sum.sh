#!/usr/bin/env bash
# Throughput of the page checks' MD5 (CMD5, GnuTLS underneath) beside coreutils' md5sum, on the
# same file in the same run: a file of MIB MiB of random bytes, read once first so both hash it
# from the page cache, then ROUNDS rounds that run the two one after the other. Each digest is
# checked against md5sum's; the median MiB/s of each is printed and written to
# BUILD_DIR/bench/md5_vs_md5sum.txt. Where openssl is installed, its own MD5 figure (openssl
# speed, 16 KiB blocks in memory, no file read) is added as a third line.
#
#   bench/md5_vs_md5sum.sh [BUILD_DIR] [MIB] [ROUNDS]     (default: build 256 7)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
mib=${2:-256}
rounds=${3:-7}
tool="$build/bench/md5_file_digest"
[ -x "$tool" ] || { echo "md5_vs_md5sum: no $tool (build it first)" >&2; exit 1; }
command -v md5sum >/dev/null || { echo "md5_vs_md5sum: md5sum is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/data.bin
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$data"
cat "$data" >/dev/null
expected=$(md5sum "$data" | cut -d' ' -f1)

now() { date +%s.%N; }
ours=()
theirs=()
for _ in $(seq "$rounds"); do
    read -r digest seconds < <("$tool" "$data")
    [ "$digest" = "$expected" ] || { echo "md5_vs_md5sum: CMD5 gave $digest, md5sum $expected" >&2; exit 1; }
    ours+=("$(awk -v m="$mib" -v s="$seconds" 'BEGIN { printf "%.1f", m / s }')")

    start=$(now)
    md5sum "$data" >/dev/null
    end=$(now)
    theirs+=("$(awk -v m="$mib" -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", m / (b - a) }')")
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
report="$build/bench/md5_vs_md5sum.txt"
{
    echo "data: $mib MiB of random bytes from the page cache, $rounds rounds, digest $expected"
    echo "CMD5 (GnuTLS) median $(median "${ours[@]}") MiB/s   rounds: ${ours[*]}"
    echo "md5sum        median $(median "${theirs[@]}") MiB/s   rounds: ${theirs[*]}"
    if command -v openssl >/dev/null; then
        # Its figure is in thousands of bytes per second, as "md5  728743.94k".
        openssl speed -evp md5 -seconds 2 -bytes 16384 2>/dev/null |
            awk '$1 == "md5" { sub(/k$/, "", $2); printf "openssl speed %.1f MiB/s (16 KiB blocks in memory)\n", $2 * 1000 / 1048576 }'
    fi
} | tee "$report"
