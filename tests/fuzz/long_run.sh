#!/usr/bin/env bash
# The longer fuzzing run of `make bench`: every fuzz target built with libFuzzer (clang, with
# AddressSanitizer and UndefinedBehaviorSanitizer) in a build tree of its own, all run at once for
# SECONDS each on their seeds, their dictionary and the corpus kept from earlier runs, then one
# line of figures per target: executions, executions per second, corpus, coverage (edges) and
# features reached, peak memory, and what was found.
#   bash tests/fuzz/long_run.sh [SECONDS]      (default 120, or QUIBNET_FUZZ_LONG_SECONDS)
# The build tree is build-fuzz/ (QUIBNET_FUZZ_BUILD names another); a crash leaves its input in
# build-fuzz/tests/fuzz/artifacts/ and makes the exit status 1.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds="${1:-${QUIBNET_FUZZ_LONG_SECONDS:-120}}"
build="${QUIBNET_FUZZ_BUILD:-$top/build-fuzz}"

# libFuzzer comes with clang's runtime libraries (Debian: clang and libclang-rt-14-dev, which
# scripts/install-deps.sh installs).
if ! command -v clang++ >/dev/null || [ ! -f "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; then
    echo "fuzz long run: needs clang++ and its libFuzzer runtime: apt-get install clang libclang-rt-14-dev" \
         "(or bash scripts/install-deps.sh)" >&2
    exit 1
fi

# The engine only (no windows, no benchmarks). Warnings are not errors here: clang -Wpedantic
# flags the C99 compound literal inside sd-bus's SD_BUS_ERROR_NULL, which g++ accepts.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIBNET_LIBFUZZER=ON -DQUIBNET_SANITIZE=ON -DQUIBNET_WERROR=OFF \
    -DQUIBNET_BUILD_GUI=OFF -DQUIBNET_BUILD_BENCH=OFF >/dev/null || exit 1
# The build's own status decides (its warnings name sd_bus_error): on a failure, its last lines.
if ! built=$(cmake --build "$build" -j "$(nproc)" --target tests/fuzz/all 2>&1); then
    tail -40 <<<"$built" >&2
    exit 1
fi

# Each target's command as CTest holds it (the seeds, the dictionary, the corpus folder), its
# time replaced by ours.
mapfile -t commands < <(ctest --test-dir "$build" -L fuzz --show-only=json-v1 | /usr/bin/python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    print("\t".join(a for a in test["command"] if not a.startswith("-max_total_time=")))
')
out="$build/tests/fuzz/long-run"
artifacts="$build/tests/fuzz/artifacts"
rm -rf "$out"
mkdir -p "$out" "$artifacts"
# A small quarantine: a dozen sanitized processes at once would hold 256 MB of freed memory each.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=32}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
echo "fuzz long run: ${#commands[@]} targets, ${seconds} s each, all at once"
pids=()
for line in "${commands[@]}"; do
    IFS=$'\t' read -r -a argv <<<"$line"
    name=$(basename "${argv[0]}")
    (cd "$build/tests/fuzz" && "${argv[@]:0:1}" -max_total_time="$seconds" -rss_limit_mb=1536 \
        -artifact_prefix="$artifacts/$name-" "${argv[@]:1}" >"$out/$name.log" 2>&1
     echo $? >"$out/$name.status") &
    pids+=($!)
done
wait "${pids[@]}"

status=0
printf '%-20s %12s %9s %16s %7s %8s %8s  %s\n' target executions exec/s corpus cov features rss result
for log in "$out"/*.log; do
    name=$(basename "$log" .log)
    done_line=$(grep -E '^#[0-9]+' "$log" | tail -1)
    field() { sed -nE "s/.* $1: ([^ ]+).*/\1/p" <<<"$done_line"; }
    stat() { sed -nE "s/^stat::$1: *([0-9]+)/\1/p" "$log" | tail -1; }
    result=ok
    if [ "$(cat "$out/$name.status")" != 0 ]; then
        result="FOUND: $(grep -m1 -E 'ERROR: |fuzz: |SUMMARY: ' "$log" | cut -c1-100) (see $log)"
        status=1
    fi
    printf '%-20s %12s %9s %16s %7s %8s %8s  %s\n' "$name" "$(stat number_of_executed_units)" \
        "$(stat average_exec_per_sec)" "$(field corp)" "$(field cov)" "$(field ft)" "$(stat peak_rss_mb)MB" \
        "$result"
done
exit $status
