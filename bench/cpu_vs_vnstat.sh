#!/usr/bin/env bash
# CPU time of quibnetd sampling an interface once a second, against vnStat's daemon watching the
# same interface over the same span on the same machine. Both start together, run for SECONDS,
# and their user + system time (every thread, from /proc/PID/stat) is read just before they are
# stopped; a reading after the first 10 s is printed too, so start-up and steady sampling can be
# told apart.
#
#   bench/cpu_vs_vnstat.sh [SECONDS] [INTERFACE]
#     SECONDS    how long both run (default 600)
#     INTERFACE  the interface both watch (default: the default route's, else lo)
#   QUIBNETD     the daemon to measure (default: the first of build-rel, build-release, build)
#   VNSTATD      vnStat's daemon (default: vnstatd on PATH; Debian's vnstat package, installed
#                by hand for this benchmark only)
#   WAKEFLOOR    the once-a-second reference process (default: bench/bench_wake_floor of that build)
#   NONETBIOSSTATS  quibnetd's NETWORK/NONETBIOSSTATS (default 1, the program's default: the SMB
#                client's counters are read every second too)
#
# The wake-ups column tells the two cadences apart: vnstatd reads its counters every 5 s, the
# sampler every second, so a second's share of the fixed cost of waking up weighs five times
# more on it. That fixed cost is measured too: bench_wake_floor (built beside quibnetd) does
# nothing but sleep to each whole second, and runs over the same span as a third row.
#
# quibnetd runs in router/LAN mode in a folder of its own (no dial-up entry, ROUTERLAN=1,
# NICINDEX = the interface's index), its address page served by a local http.server on
# 127.0.0.1; vnstatd runs with its built-in intervals and a database in a temporary folder.
# Run by hand: it takes SECONDS plus a few.
set -euo pipefail

seconds=${1:-600}
here=$(cd "$(dirname "$0")/.." && pwd)
startup_mark=10

if [[ -n ${2:-} ]]; then
    interface=$2
else
    interface=$(ip -o route show default 2>/dev/null | awk '{for (i = 1; i < NF; i++) if ($i == "dev") {print $(i + 1); exit}}')
    interface=${interface:-lo}
fi
index_file=/sys/class/net/$interface/ifindex
[[ -r $index_file ]] || { echo "no interface $interface" >&2; exit 1; }
index=$(<"$index_file")

quibnetd=${QUIBNETD:-}
if [[ -z $quibnetd ]]; then
    for dir in build-rel build-release build; do
        if [[ -x $here/$dir/bin/quibnetd ]]; then
            quibnetd=$here/$dir/bin/quibnetd
            break
        fi
    done
fi
[[ -n $quibnetd && -x $quibnetd ]] || { echo "quibnetd not found: build it or set QUIBNETD" >&2; exit 1; }
vnstatd=${VNSTATD:-$(command -v vnstatd || true)}
[[ -n $vnstatd ]] || { echo "vnstatd not found: install Debian's vnstat package for this benchmark" >&2; exit 1; }
vnstat=$(dirname "$vnstatd")/vnstat
floor=${WAKEFLOOR:-$(dirname "$quibnetd")/../bench/bench_wake_floor}
[[ -x $floor ]] || { echo "bench_wake_floor not found in the build of quibnetd: build it or set WAKEFLOOR" >&2; exit 1; }
[[ -x $vnstat ]] || vnstat=$(command -v vnstat)

# shellcheck source=../scripts/lib/scratch.sh
source "$here/scripts/lib/scratch.sh"

# utime + stime of a process, in clock ticks.
cpu_ticks() {
    # The name in field 2 may hold blanks: count from after its closing bracket.
    local stat
    stat=$(<"/proc/$1/stat")
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    echo $((fields[11] + fields[12]))  # fields 14 and 15 of the whole line
}
# Time on a CPU in nanoseconds, summed over the live threads (/proc/PID/task/*/schedstat): the
# clock ticks above are 10 ms each, coarse against a daemon that wakes for microseconds.
cpu_ns() {
    local total=0 ns _ task
    for task in /proc/"$1"/task/*/schedstat; do
        read -r ns _ <"$task" || continue
        total=$((total + ns))
    done
    echo "$total"
}
# How often the threads went to sleep of their own accord: the daemon's wake-ups.
wake_ups() {
    local total=0 task
    for task in /proc/"$1"/task/*/status; do
        total=$((total + $(awk '/^voluntary_ctxt_switches/ {print $2}' "$task")))
    done
    echo "$total"
}
ticks_per_second=$(getconf CLK_TCK)
as_seconds() {
    awk -v t="$1" -v hz="$ticks_per_second" 'BEGIN { printf "%.2f", t / hz }'
}

# The address page quibnetd asks for every minute, on a free port of the loopback.
mkdir -p "$work/www"
echo 203.0.113.7 >"$work/www/index.html"
python3 -m http.server 0 --bind 127.0.0.1 --directory "$work/www" >"$work/http.log" 2>&1 &
pids+=($!)
port=
for _ in $(seq 100); do
    port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/http.log" | head -1)
    [[ -n $port ]] && break
    sleep 0.05
done
[[ -n $port ]] || { echo "the address page did not start" >&2; exit 1; }

mkdir -p "$work/home"
printf '%s\r\n' "[MISCELLANEOUS]" "LANGUAGE=1" "SPLASHWINDOW=0" "TRAFFICWINDOW=0" "CHECKUPDATES=0" "CHECKUSERS=0" \
    "[RAS]" "CHECKRAS=0" \
    "[NETWORK]" "ROUTERLAN=1" "NICINDEX=$index" "NONETBIOSSTATS=${NONETBIOSSTATS:-1}" "MYIPURL=http://127.0.0.1:$port/" >"$work/home/QUIBNET.INI"

mkdir -p "$work/vnstat"
cat >"$work/vnstat.conf" <<EOF
DatabaseDir "$work/vnstat"
Interface "$interface"
UseLogging 0
AlwaysAddNewInterfaces 0
EOF
"$vnstatd" --config "$work/vnstat.conf" --initdb >/dev/null
"$vnstat" --config "$work/vnstat.conf" --add -i "$interface" >/dev/null

"$quibnetd" --home "$work/home" </dev/null >"$work/quibnetd.log" 2>&1 &
quibnet_pid=$!
pids+=("$quibnet_pid")
"$vnstatd" -n --noadd --config "$work/vnstat.conf" </dev/null >"$work/vnstatd.log" 2>&1 &
vnstat_pid=$!
pids+=("$vnstat_pid")
"$floor" &
floor_pid=$!
pids+=("$floor_pid")

sleep "$startup_mark"
quibnet_early_ns=$(cpu_ns "$quibnet_pid")
vnstat_early_ns=$(cpu_ns "$vnstat_pid")
quibnet_early_wakes=$(wake_ups "$quibnet_pid")
vnstat_early_wakes=$(wake_ups "$vnstat_pid")
floor_early_ns=$(cpu_ns "$floor_pid")
floor_early_wakes=$(wake_ups "$floor_pid")
sleep $((seconds > startup_mark ? seconds - startup_mark : 0))
quibnet_total=$(cpu_ticks "$quibnet_pid")
vnstat_total=$(cpu_ticks "$vnstat_pid")
quibnet_ns=$(cpu_ns "$quibnet_pid")
vnstat_ns=$(cpu_ns "$vnstat_pid")
quibnet_wakes=$(wake_ups "$quibnet_pid")
vnstat_wakes=$(wake_ups "$vnstat_pid")
floor_total=$(cpu_ticks "$floor_pid")
floor_ns=$(cpu_ns "$floor_pid")
floor_wakes=$(wake_ups "$floor_pid")

grep -q "Perfs timer ON" "$work/quibnetd.log" || { echo "quibnetd never started sampling:" >&2; cat "$work/quibnetd.log" >&2; exit 1; }

steady=$((seconds > startup_mark ? seconds - startup_mark : 1))
echo "interface $interface (index $index), $seconds s side by side"
echo "CPU: user + system time of the whole run (clock ticks of 1/$ticks_per_second s); then, from ${startup_mark} s on,"
echo "the time on a CPU (scheduler, ns), the wake-ups and what one wake-up costs"
printf '%-36s %10s %12s %8s %10s %10s\n' "" "CPU (run)" "on-CPU" "per s" "wake-ups" "per wake"
row() {  # name ticks ns early_ns wakes early_wakes
    local ns=$(($3 - $4)) wakes=$(($5 - $6))
    printf '%-36s %8s s %9s ms %5s us %10s %7s us\n' "$1" "$(as_seconds "$2")" \
        "$(awk -v n="$ns" 'BEGIN { printf "%.1f", n / 1e6 }')" $((ns / steady / 1000)) "$wakes" \
        $((wakes > 0 ? ns / wakes / 1000 : 0))
}
row "quibnetd (a sample every second)" "$quibnet_total" "$quibnet_ns" "$quibnet_early_ns" "$quibnet_wakes" \
    "$quibnet_early_wakes"
row "vnstatd $("$vnstatd" --version | awk '{print $3; exit}') (built-in intervals)" "$vnstat_total" "$vnstat_ns" \
    "$vnstat_early_ns" "$vnstat_wakes" "$vnstat_early_wakes"
row "a process that only wakes each second" "$floor_total" "$floor_ns" "$floor_early_ns" "$floor_wakes" \
    "$floor_early_wakes"
