#!/usr/bin/env bash
# Runs the benchmarks of a build tree: every Google Benchmark program in BUILD/bench (medians of
# 10 repetitions), then the whole-process measurements of bench/*.sh that need no root (the
# comparison with vnStat only where it is installed), then the longer fuzzing run
# (tests/fuzz/long_run.sh: libFuzzer in a clang build of its own, build-fuzz/,
# QUIBNET_FUZZ_LONG_SECONDS per target, 120 by default):
#   bash scripts/bench.sh [BUILD_DIR]
# bench/cpu_vs_vnstat.sh (10 minutes, needs vnstat installed), bench/memory_cpu_vs_peers.sh (11
# minutes, installs its two peers) and bench/trace_parallel.sh (root: network namespaces) are run
# by hand; the helper programs they start (bench_wake_floor, bench_myip_floor, ...) are not
# Google Benchmark programs and are left out here.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-build}"
case "$build" in
    /*) ;;
    *) build="$top/$build" ;;
esac
status=0
for program in "$build"/bench/bench_*Bench; do
    [ -x "$program" ] || continue
    echo "== $(basename "$program")"
    "$program" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true || status=1
done
echo "== md5_vs_md5sum.sh"
bash "$top/bench/md5_vs_md5sum.sh" "$build" || status=1
echo "== startup_memory.sh"
bash "$top/bench/startup_memory.sh" "$build" all || status=1
echo "== stats_vs_vnstat.sh"
bash "$top/bench/stats_vs_vnstat.sh" "$build" || status=1
echo "== fuzz targets, libFuzzer"
bash "$top/tests/fuzz/long_run.sh" || status=1
exit $status
