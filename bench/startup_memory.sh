#!/usr/bin/env bash
# Start-up time and idle memory of the two programs, on a fresh app folder each.
#
#   bench/startup_memory.sh [BUILD_DIR] [daemon|gui|all]      (default: build all)
#
# - quibnetd: time from the start of the process to its first event lines in Quibnet.LOG, and
#   the resident memory (VmRSS of /proc/PID/status) after BENCH_IDLE_SECONDS (default 60) idle.
# - quibnet, on a virtual screen (xvfb-run, trayer as the notification area when installed),
#   with SPLASHWINDOW 0: time from the start of the process to the main window shown, and the
#   resident memory after the same idle time. The window's first showing is the line
#   "quibnet-bench: shown NS" that the program writes on standard error when QUIBNET_BENCH_MARK=1
#   is in its environment (NS: CLOCK_REALTIME in nanoseconds when the window was first exposed).
#   Without that line the time is the first time xdotool finds the window mapped (10 ms polls).
#
# With BENCH_MYIP_PAGE=1 the my-ip page is a real one on loopback (Python's http.server serving
# an address), so the daemon's minute includes an HTTP fetch through libcurl and a first address
# change; the mail, DNS and FTP settings stay empty, so no notification goes out.
#
# Goals: main window shown within 300 ms; quibnet at most 30 MB and quibnetd at most 5 MB resident.
# Measure a release build (make build: RelWithDebInfo); a sanitizer build says nothing here.
# The figures are printed and written to BUILD_DIR/bench/startup_memory.txt.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
which=${2:-all}
idle=${BENCH_IDLE_SECONDS:-60}
bin="$build/bin"
results="$build/bench/startup_memory.txt"
mkdir -p "$build/bench"

if [ "${3:-}" = "--inner-gui" ]; then
    inner_gui=1
else
    inner_gui=0
fi

# shellcheck source=../scripts/lib/scratch.sh
source "$root/scripts/lib/scratch.sh"

# No session bus and the key file in the scratch folder: the user's keyring is never touched.
export XDG_CONFIG_HOME=$work/config
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
unset QUIBNET_HOME
# Without RAS settings the programs work in router/LAN mode and fetch their my-ip page: point it
# at a loopback port where nothing listens, and send any other request to the same refused port,
# so a measurement never reaches outside this machine.
loopback_page=http://127.0.0.1:9/
export http_proxy=$loopback_page https_proxy=$loopback_page HTTPS_PROXY=$loopback_page ALL_PROXY=$loopback_page
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

now_ns() { date +%s%N; }

myip_page=$loopback_page
if [ "${BENCH_MYIP_PAGE:-0}" = 1 ]; then
    mkdir -p "$work/page"
    printf '192.0.2.7\n' >"$work/page/myip"
    /usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$work/page" 0 >"$work/page.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 500); do
        port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/page.out" | head -n1)
        [ -n "$port" ] && break
        sleep 0.01
    done
    [ -n "${port:-}" ] || { echo "bench: the loopback page did not start" >&2; exit 1; }
    myip_page=http://127.0.0.1:$port/myip
fi

# A fresh app folder whose settings ask nothing and show no splash.
seed_home() {
    local home=$1
    mkdir -p "$home"
    printf '[MISCELLANEOUS]\r\nLANGUAGE=1\r\nSPLASHWINDOW=0\r\nCHECKUPDATES=0\r\nCHECKUSERS=0\r\n[NETWORK]\r\nMYIPURL=%s\r\n' \
        "$myip_page" >"$home/QUIBNET.INI"
}

# Polls a command every 10 ms for up to 30 s.
await() {
    local i
    for i in $(seq 3000); do
        if "$@"; then
            return 0
        fi
        sleep 0.01
    done
    return 1
}

status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

report() {
    printf '%s\n' "$*" | tee -a "$results"
}

stop_and_check() {
    local pid=$1 name=$2 rc=0
    kill -TERM "$pid"
    wait "$pid" || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "bench: $name exited with status $rc" >&2
        return 1
    fi
}

bench_daemon() {
    [ -x "$bin/quibnetd" ] || { echo "bench: no $bin/quibnetd (build first)" >&2; return 1; }
    local home=$work/daemon t0 t1 pid
    seed_home "$home"
    t0=$(now_ns)
    "$bin/quibnetd" --home "$home" </dev/null >"$work/daemon.out" 2>"$work/daemon.err" &
    pid=$!
    pids+=("$pid")
    await grep -q 'seconds before starting' "$home/Quibnet.LOG" 2>/dev/null ||
        { echo "bench: quibnetd did not start: $(cat "$work/daemon.err")" >&2; return 1; }
    t1=$(now_ns)
    report "quibnetd  start to first event lines: $(((t1 - t0) / 1000000)) ms (polled every 10 ms)"
    sleep "$idle"
    report "quibnetd  after ${idle} s idle: VmRSS $(status_kb "$pid" VmRSS) kB" \
        "(anon $(status_kb "$pid" RssAnon) kB, file $(status_kb "$pid" RssFile) kB, peak $(status_kb "$pid" VmHWM) kB)" \
        "goal <= 5120 kB"
    stop_and_check "$pid" quibnetd
}

bench_gui_inner() {
    local home=$work/gui t0 shown pid line
    seed_home "$home"
    if command -v trayer >/dev/null; then
        trayer --edge bottom --align right --widthtype request --height 28 --SetDockType true >/dev/null 2>&1 &
        pids+=($!)
        await xdotool search --classname trayer >/dev/null 2>&1 || true
    fi
    t0=$(now_ns)
    QUIBNET_BENCH_MARK=1 "$bin/quibnet" --home "$home" </dev/null >"$work/gui.out" 2>"$work/gui.err" &
    pid=$!
    pids+=("$pid")
    shown=""
    marked() { grep -q '^quibnet-bench: shown [0-9]*$' "$work/gui.err"; }
    mapped() { xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; }
    first_of() { marked || mapped; }
    if await first_of; then
        if line=$(grep -m1 '^quibnet-bench: shown [0-9]*$' "$work/gui.err"); then
            shown=${line##* }
            report "quibnet   start to main window shown: $(((shown - t0) / 1000000)) ms (exposure mark) goal <= 300 ms"
        else
            shown=$(now_ns)
            report "quibnet   start to main window mapped: $(((shown - t0) / 1000000)) ms (xdotool, 10 ms polls) goal <= 300 ms"
        fi
    else
        echo "bench: the main window did not show: $(cat "$work/gui.err")" >&2
        return 1
    fi
    sleep "$idle"
    report "quibnet   after ${idle} s idle: VmRSS $(status_kb "$pid" VmRSS) kB" \
        "(anon $(status_kb "$pid" RssAnon) kB, file $(status_kb "$pid" RssFile) kB, peak $(status_kb "$pid" VmHWM) kB)" \
        "goal <= 30720 kB"
    stop_and_check "$pid" quibnet
}

if [ "$inner_gui" = 1 ]; then
    bench_gui_inner
    exit
fi

: >"$results"
report "# $(date -u +%Y-%m-%dT%H:%M:%SZ) $(uname -srm), $(nproc) cores, build $build"
case "$which" in
    daemon | all) bench_daemon ;;
esac
case "$which" in
    gui | all)
        [ -x "$bin/quibnet" ] || { echo "bench: no $bin/quibnet (build with Qt first)" >&2; exit 1; }
        for tool in xvfb-run xdotool; do
            command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
        done
        # The inner run appends its own lines to the same file.
        xvfb-run -a -s "-screen 0 1280x800x24" bash "${BASH_SOURCE[0]}" "$build" gui --inner-gui
        ;;
esac
