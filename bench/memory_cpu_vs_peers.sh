#!/usr/bin/env bash
# Memory and CPU of the two programs beside their floors and two peers, all started together and
# measured in one run on the same machine, so the load of the moment weighs on every row alike:
#
#   bench/memory_cpu_vs_peers.sh [BUILD_DIR]            (default: build; a RelWithDebInfo build)
#     BENCH_IDLE_SECONDS  idle time after the start before memory is read (default 60)
#     BENCH_CPU_SECONDS   span over which the on-CPU time is counted (default 600)
#     BENCH_SETTLE_SECONDS  start-up time left out of the CPU span (default 15)
#
# Rows (each in a fresh folder of its own; every address is on the loopback):
# - quibnetd: settings left at their defaults except router/LAN mode on the default route's
#   interface, its my-ip page a local http.server, and the update and user-count checks off (they
#   would ask outside this machine).
# - bench_myip_floor: the floor of quibnetd's libraries (libcurl's GnuTLS flavour, GnuTLS,
#   libsystemd), asking the same page once a minute from an sd-event loop (bench/MyIpFloor.c).
# - inadyn (Debian's package): its own HTTP over GnuTLS, checking the same page once a minute
#   and "updating" a custom provider on the same local server. Installed here when missing.
# - vnstatd (Debian's vnstat package): its built-in intervals on the same interface, with its
#   database in the scratch folder. Installed here when missing.
# - bench_wake_floor: nothing but a wake-up at each whole second (bench/WakeFloor.cpp).
# - On one virtual screen (Xvfb, trayer as the notification area): quibnet hidden in the tray
#   (the curve window off), bench_qt_tray_floor (bench/QtTrayFloor.cpp: a QSystemTrayIcon and a
#   hidden window), and quibnet hidden in the tray with the curve window shown (repainted once a
#   second); the main windows are sent to the tray with Escape, as a user would.
#
# Memory after the idle time, from /proc/PID/smaps_rollup: Rss, Pss and the private pages
# (anonymous plus private dirty: a written private page is anonymous, so the larger of the two).
# CPU: the process CPU clock of each row (every thread, the ended ones too, in ns: bench_cpu_clock)
# read after the settling time and again BENCH_CPU_SECONDS later, shown per second of that span.
# The load average is printed beside the figures.
#
# Goals: quibnetd Rss <= 1.15 x bench_myip_floor's, private <= 2048 kB, CPU <= 1.5 x the wake
# floor's; quibnet hidden Rss <= 1.4 x the Qt floor's, CPU <= 1.5 x quibnetd's. The figures are
# printed and written to BUILD_DIR/bench/memory_cpu_vs_peers.txt. Run as root (it installs the two
# peers with apt-get) or with both peers already installed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
idle=${BENCH_IDLE_SECONDS:-60}
cpu_span=${BENCH_CPU_SECONDS:-600}
settle=${BENCH_SETTLE_SECONDS:-15}
bin=$build/bin
benchbin=$build/bench
results=$build/bench/memory_cpu_vs_peers.txt

for program in "$bin/quibnetd" "$bin/quibnet" "$benchbin/bench_myip_floor" "$benchbin/bench_qt_tray_floor" \
    "$benchbin/bench_wake_floor" "$benchbin/bench_cpu_clock"; do
    [ -x "$program" ] || { echo "bench: no $program (make build first)" >&2; exit 1; }
done

# A program just linked has its pages dirty in the page cache until they are written back, and
# dirty pages mapped by one process count as private dirty: written back first, they are the
# file's clean pages they are.
sync

# The peers are for this benchmark only: not among the build's or the tests' packages.
missing=()
command -v vnstatd >/dev/null || missing+=(vnstat)
command -v inadyn >/dev/null || missing+=(inadyn)
for tool in Xvfb trayer xdotool; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "bench: installing ${missing[*]} for this benchmark"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
fi
# Debian's packages may start their own instances where an init system runs: those are left
# alone, the rows below are the instances this script starts.

# shellcheck source=../scripts/lib/scratch.sh
source "$root/scripts/lib/scratch.sh"

# No session bus and the key file in the scratch folder: the user's keyring is never touched.
export XDG_CONFIG_HOME=$work/config
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
unset QUIBNET_HOME
# Any request that is not to the local page goes to a refused loopback port.
refused=http://127.0.0.1:9/
export http_proxy=$refused https_proxy=$refused HTTPS_PROXY=$refused ALL_PROXY=$refused
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

interface=$(ip -o route show default 2>/dev/null | awk '{for (i = 1; i < NF; i++) if ($i == "dev") {print $(i + 1); exit}}')
interface=${interface:-lo}
index=$(<"/sys/class/net/$interface/ifindex")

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

# ---- The local server: the my-ip page, and the update path of inadyn's custom provider.
mkdir -p "$work/www"
echo 203.0.113.7 >"$work/www/myip"
echo "good 203.0.113.7" >"$work/www/update"
/usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$work/www" 0 >"$work/www.log" 2>&1 &
pids+=($!)
port=
page_port() { port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/www.log" | head -n1); [ -n "$port" ]; }
await page_port || { echo "bench: the local page did not start" >&2; exit 1; }
page=http://127.0.0.1:$port/myip

# ---- Settings of the three quibnet rows.
seed_home() {  # folder traffic-window
    mkdir -p "$1"
    printf '%s\r\n' "[MISCELLANEOUS]" "LANGUAGE=1" "SPLASHWINDOW=0" "TRAFFICWINDOW=$2" "CHECKUPDATES=0" \
        "CHECKUSERS=0" "[NETWORK]" "ROUTERLAN=1" "NICINDEX=$index" "MYIPURL=$page" >"$1/QUIBNET.INI"
}
seed_home "$work/daemon" 0
seed_home "$work/hidden" 0
seed_home "$work/curve" 1

# ---- inadyn: a custom provider on the local server, checking the same page every minute.
mkdir -p "$work/inadyn"
cat >"$work/inadyn.conf" <<EOF
period = 60
verify-address = false
custom bench@loopback {
    ssl = false
    checkip-ssl = false
    checkip-server = 127.0.0.1:$port
    checkip-path = "/myip"
    ddns-server = 127.0.0.1:$port
    ddns-path = "/update?hostname=%h&myip=%i"
    username = bench
    password = bench
    hostname = bench.example
}
EOF

# ---- vnstatd: a database of its own on the same interface.
mkdir -p "$work/vnstat"
cat >"$work/vnstat.conf" <<EOF
DatabaseDir "$work/vnstat"
Interface "$interface"
UseLogging 0
AlwaysAddNewInterfaces 0
EOF
vnstatd --config "$work/vnstat.conf" --initdb >/dev/null
vnstat --config "$work/vnstat.conf" --add -i "$interface" >/dev/null

# ---- The virtual screen and its notification area.
display=
for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
done
[ -n "$display" ] || { echo "bench: no free display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
pids+=("$xvfb_pid")
export DISPLAY=$display
await xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "bench: Xvfb did not start" >&2; exit 1; }
trayer --edge bottom --align right --widthtype request --height 28 --SetDockType true >/dev/null 2>&1 &
pids+=($!)
await xdotool search --classname trayer >/dev/null 2>&1 || true

# ---- Every row starts now.
declare -A pid_of
start_row() {  # name command...
    local name=$1
    shift
    "$@" </dev/null >"$work/$name.out" 2>&1 &
    pid_of[$name]=$!
    pids+=($!)
}
rows=(quibnetd myip_floor inadyn vnstatd wake_floor quibnet_hidden qt_floor quibnet_curve)
start_row quibnetd "$bin/quibnetd" --home "$work/daemon"
start_row myip_floor "$benchbin/bench_myip_floor" "$page"
start_row inadyn inadyn --foreground --no-pidfile --config "$work/inadyn.conf" --cache-dir "$work/inadyn" -l notice
start_row vnstatd vnstatd -n --noadd --config "$work/vnstat.conf"
start_row wake_floor "$benchbin/bench_wake_floor"
start_row quibnet_hidden "$bin/quibnet" --home "$work/hidden"
start_row qt_floor "$benchbin/bench_qt_tray_floor"
start_row quibnet_curve "$bin/quibnet" --home "$work/curve"

# The two main windows go to the tray as a user sends them there: Escape in the window.
to_tray() {
    local pid=$1 window
    mapped() { window=$(xdotool search --onlyvisible --pid "$pid" --name '^Quibnet' 2>/dev/null | head -n1); [ -n "$window" ]; }
    await mapped || { echo "bench: the main window of $pid did not show" >&2; return 1; }
    # The curve window's title begins with the program's name too: the main window is the one
    # whose title is the program's name and version.
    for window in $(xdotool search --onlyvisible --pid "$pid" --name '^Quibnet v' 2>/dev/null); do
        xdotool windowfocus --sync "$window" key --clearmodifiers Escape 2>/dev/null ||
            xdotool key --window "$window" Escape
    done
}
to_tray "${pid_of[quibnet_hidden]}"
to_tray "${pid_of[quibnet_curve]}"

visible_windows() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }

sleep "$settle"
for name in "${rows[@]}"; do
    kill -0 "${pid_of[$name]}" 2>/dev/null || { echo "bench: $name ended early: $(cat "$work/$name.out")" >&2; exit 1; }
done
cpu_clocks() {
    local name
    for name in "${rows[@]}"; do printf '%s ' "${pid_of[$name]}"; done
    printf '%s\n' "$xvfb_pid"
}
read -r -a cpu_start <<<"$("$benchbin/bench_cpu_clock" $(cpu_clocks) | tr '\n' ' ')"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

# ---- Memory after the idle time.
sleep $((idle > settle ? idle - settle : 0))
declare -A rss pss private
rollup() {  # pid field
    awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/smaps_rollup"
}
for name in "${rows[@]}"; do
    pid=${pid_of[$name]}
    rss[$name]=$(rollup "$pid" Rss)
    pss[$name]=$(rollup "$pid" Pss)
    anon=$(rollup "$pid" Anonymous)
    dirty=$(rollup "$pid" Private_Dirty)
    private[$name]=$((anon > dirty ? anon : dirty))
done
hidden_windows=$(visible_windows "${pid_of[quibnet_hidden]}")
curve_windows=$(visible_windows "${pid_of[quibnet_curve]}")

# ---- CPU over the span.
sleep $((cpu_span + settle > idle ? cpu_span + settle - idle : 0))
read -r -a cpu_end <<<"$("$benchbin/bench_cpu_clock" $(cpu_clocks) | tr '\n' ' ')"
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
for name in "${rows[@]}"; do
    kill -0 "${pid_of[$name]}" 2>/dev/null || { echo "bench: $name ended early: $(cat "$work/$name.out")" >&2; exit 1; }
done
grep -q 'Perfs timer ON' "$work/daemon/Quibnet.LOG" 2>/dev/null ||
    { echo "bench: quibnetd never started sampling: $(cat "$work/quibnetd.out")" >&2; exit 1; }
grep -q '"GET /myip' "$work/www.log" || { echo "bench: nothing asked for the page" >&2; exit 1; }

declare -A cpu_us
i=0
for name in "${rows[@]}" xvfb; do
    cpu_us[$name]=$(awk -v a="${cpu_start[$i]}" -v b="${cpu_end[$i]}" -v s="$cpu_span" 'BEGIN { printf "%.1f", (b - a) / s / 1000 }')
    i=$((i + 1))
done

: >"$results"
report() { printf '%s\n' "$*" | tee -a "$results"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0 ? "%.2f" : "-"), a / b }'; }
report "# $(date -u +%Y-%m-%dT%H:%M:%SZ) $(uname -srm), $(nproc) cores, build $build"
report "# load average $load_start at the start of the CPU span, $load_end at its end"
report "# interface $interface; memory after ${idle} s; CPU over ${cpu_span} s from ${settle} s on"
report "$(printf '%-34s %9s %9s %12s %12s' row 'Rss kB' 'Pss kB' 'private kB' 'CPU us/s')"
label() {
    case $1 in
        quibnetd) echo "quibnetd" ;;
        myip_floor) echo "floor: libcurl+GnuTLS+sd-bus (C)" ;;
        inadyn) echo "inadyn $(inadyn -v 2>/dev/null | head -n1)" ;;
        vnstatd) echo "vnstatd $(vnstatd --version | awk '{print $3; exit}')" ;;
        wake_floor) echo "floor: a wake-up each second" ;;
        quibnet_hidden) echo "quibnet hidden in the tray" ;;
        qt_floor) echo "floor: Qt 6 tray + hidden window" ;;
        quibnet_curve) echo "quibnet, curve window shown" ;;
    esac
}
for name in "${rows[@]}"; do
    report "$(printf '%-34s %9s %9s %12s %12s' "$(label "$name")" "${rss[$name]}" "${pss[$name]}" "${private[$name]}" \
        "${cpu_us[$name]}")"
done
report "$(printf '%-34s %9s %9s %12s %12s' "Xvfb (the screen of the last three)" - - - "${cpu_us[xvfb]}")"
report ""
report "quibnetd Rss / floor           $(ratio "${rss[quibnetd]}" "${rss[myip_floor]}")   goal <= 1.15"
report "quibnetd private               ${private[quibnetd]} kB   goal <= 2048 kB"
report "quibnetd CPU / wake floor      $(ratio "${cpu_us[quibnetd]}" "${cpu_us[wake_floor]}")   goal <= 1.5"
report "quibnet hidden Rss / Qt floor  $(ratio "${rss[quibnet_hidden]}" "${rss[qt_floor]}")   goal <= 1.4"
report "quibnet hidden CPU / quibnetd  $(ratio "${cpu_us[quibnet_hidden]}" "${cpu_us[quibnetd]}")   goal <= 1.5"
report "curve window, once a second    $(awk -v a="${cpu_us[quibnet_curve]}" -v b="${cpu_us[quibnet_hidden]}" \
    'BEGIN { printf "%.1f", a - b }') us a repaint in quibnet (shown minus hidden), beside Xvfb's ${cpu_us[xvfb]} us/s"
report "visible windows at the memory reading: hidden $hidden_windows, curve $curve_windows (each tray icon is one)"
