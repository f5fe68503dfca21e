#!/usr/bin/env bash
# Screenshots of the tray application on a virtual screen: the main window and the opened tray
# menu, in French and in English; the first start (the configuration wizard after the language
# chooser, a question box, the sheet opened by the Setup button), in French and in English; then,
# as root, the main window and the traffic curve with traffic flowing, in the built-in colours and
# in a configured COLORS set.
#
#   scripts/screenshot.sh [OUTDIR]        (default: build/screenshots)
#
# The program is build/bin/quibnet (QUIBNET_BIN overrides it). Each language runs in a fresh app
# folder whose QUIBNET.INI answers the first-run questions and keeps the window on screen for a
# minute; trayer is the notification area. Writes main-window-fr.png, tray-menu-fr.png,
# main-window-en.png and tray-menu-en.png; then the main window's About button is clicked and the
# about box taken over the window and alone: about-fr.png, about-box-fr.png, about-en.png and
# about-box-en.png (the web site and the two mail addresses set, so every button is enabled).
#
# The first start runs in an empty app folder: first-run-wizard-{fr,en}.png (the wizard's first
# page over the splash), first-run-question-{fr,en}.png (the first question box of the settings
# load, its buttons in the language chosen) and setup-sheet-{fr,en}.png (the sheet of button 1022).
#
# The web helpers, opened from the main window's buttons in each language: the EZSearch window
# with a phrase typed over the starter engines (ezsearch-fr.png, ezsearch-en.png), and the EZTrack
# window once its first check of pages served by a local web server on 127.0.0.1 has run: a page
# changed, one unchanged since an earlier check, one not found (eztrack-fr.png, eztrack-en.png),
# and the main window afterwards with the failed check's event lines (main-after-eztrack-*.png).
#
# The windows drawn from fixed figures by build/tests/ui/window_shots (QUIBNET_WINDOW_SHOTS
# overrides it; tests/ui/shots/WindowShots.cpp): the main window's gauges at a few rates in the
# built-in and a configured colour scheme (main-builtin-{idle,half,full,above}.png,
# main-configured-{half,solid}.png), the curve window over a minute of varying traffic
# (curve-en-400x100.png, curve-fr-400x100.png, curve-en-640x160.png, curve-en-capacity0.png), the
# configuration sheet's nine pages in both languages (config-{fr,en}-N-TAB.png, and
# config-{fr,en}-1-RAS-dialup.png with a dial-up entry chosen), the wizard's first page
# (wizard-{fr,en}-first-page.png), and the about box with no web site or mail address set, its
# link buttons disabled (about-unconfigured-fr.png, about-unconfigured-en.png).
#
# The traffic history (scripts/screenshot-stats.sh): the statistics dialog over a month of history
# opened by the Statistics button, and the graph viewer over a day, a month and ten years, in both
# languages (stats-*.png, viewer-*.png).
#
# Traffic (root only: it makes two network namespaces joined by a veth pair, and removes them at
# the end): the program runs in the first one in router/LAN mode on the veth (NICINDEX), its
# address page served from the second one (203.0.113.7, a documentation address); a bounded
# UDP sender in each namespace varies the download and the upload for a minute. Writes
# traffic-builtin.png and traffic-colours.png (the whole screen), and curve-builtin.png and
# curve-colours.png (the curve window alone).
#
# Network tools (root only): build/tests/ui/tool_shots (QUIBNET_TOOL_SHOTS overrides it;
# tests/ui/shots/ToolShots.cpp) runs in the client of a chain of namespaces (client, router 1,
# router 2 whose ICMP errors nftables drops, target; names in /etc/netns/CLIENT/hosts) beside two
# whois stand-ins on its loopback, the first referring to the second. Writes netstat-, ping-,
# traceroute- and whois-{fr,en}.png. QUIBNET_SHOTS_ONLY=tools takes these pictures alone.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "${1:-}" != "--inner" ]; then
    out=$(mkdir -p "${1:-$root/build/screenshots}" && cd "${1:-$root/build/screenshots}" && pwd)
    bin=$(realpath "${QUIBNET_BIN:-$root/build/bin/quibnet}")
    [ -x "$bin" ] || { echo "screenshot: no program at $bin (build it first)" >&2; exit 1; }
    shots=$(realpath "${QUIBNET_WINDOW_SHOTS:-$root/build/tests/ui/window_shots}")
    [ -x "$shots" ] || { echo "screenshot: no window_shots at $shots (build it first)" >&2; exit 1; }
    tool_shots=$(realpath "${QUIBNET_TOOL_SHOTS:-$root/build/tests/ui/tool_shots}")
    export QUIBNET_TOOL_SHOTS=$tool_shots
    for tool in xvfb-run trayer xdotool import; do
        command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
    done
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "${BASH_SOURCE[0]}" --inner "$out" "$bin" "$shots"
fi

out=$2
bin=$3
shots=$4
# shellcheck source=lib/scratch.sh
source "$root/scripts/lib/scratch.sh"

# shellcheck source=lib/await.sh
source "$root/scripts/lib/await.sh"

# No session bus: the tray icon takes the XEmbed road to trayer, and the key that protects the
# passwords goes to a key file in the scratch folder, never to the user's keyring.
unset DBUS_SESSION_BUS_ADDRESS
export XDG_CONFIG_HOME=$work/config
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

trayer --edge bottom --align right --widthtype request --height 28 --transparent false \
    --tint 0x303030 --SetDockType true --expand false >"$work/trayer.log" 2>&1 &
pids+=($!)
await xdotool search --classname trayer >/dev/null || { echo "screenshot: trayer did not start" >&2; exit 1; }

# The window of class quibnet that is icon-sized.
tray_icon() {
    local w
    for w in $(xdotool search --classname '^quibnet$'); do
        eval "$(xdotool getwindowgeometry --shell "$w")"
        if [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ] && [ "$WIDTH" -ge 8 ]; then
            echo "$w"
            return 0
        fi
    done
    return 1
}

# The traffic curve window (shown at start) in the top right corner: without a window manager
# the screen has no work area, and its default corner would cover trayer's icons.
curve_place='[TRAFFIC]\r\nLEFT=870\r\nTOP=10\r\nRIGHT=1270\r\nBOTTOM=110\r\n'

shoot() {
    local language=$1 name=$2 home=$work/home-$2 pid window
    mkdir -p "$home"
    printf '[MISCELLANEOUS]\r\nLANGUAGE=%s\r\nCHECKUPDATES=0\r\nCHECKUSERS=0\r\nSPLASHWINDOW=0\r\nWEBSITE=https://www.example.net\r\nAUTHORMAIL=author@example.net\r\nLISTMAIL=list@example.net\r\n[RAS]\r\nCHECKRAS=60\r\n[NETWORK]\r\nMYIPURL=http://127.0.0.1:9/\r\n%b' \
        "$language" "$curve_place" >"$home/QUIBNET.INI"

    track_pages "$home"
    "$bin" --home "$home" >"$work/quibnet-$name.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    window=$(await xdotool search --onlyvisible --name '^Quibnet v' | head -n1) ||
        { echo "screenshot: the main window did not show ($name)" >&2; cat "$work/quibnet-$name.log" >&2; exit 1; }
    sleep 1  # let the first paint and the tray's embedding settle
    import -window root "$out/main-window-$name.png"

    # The icon is the small window of ours (class quibnet) embedded in trayer: right-click its middle.
    tray=$(await tray_icon) || { echo "screenshot: no tray icon ($name)" >&2; exit 1; }
    eval "$(xdotool getwindowgeometry --shell "$tray")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
    sleep 1
    import -window root "$out/tray-menu-$name.png"
    xdotool key Escape
    sleep 0.3

    # The About button sits at (445,164) 60x11 dialog units: its middle is (596,255) in the window.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove $((X + 596)) $((Y + 255)) click 1
    about=$(await xdotool search --onlyvisible --name '^A propos de Quibnet$' | head -n1) ||
        { echo "screenshot: the about box did not show ($name)" >&2; exit 1; }
    sleep 1
    import -window root "$out/about-$name.png"
    import -window "$about" "$out/about-box-$name.png"
    # Without a window manager the keyboard follows the pointer, which is over the box.
    xdotool key Escape
    sleep 0.3

    # The web helpers from the buttons EZSearch (409,248 75x15) and EZTrack (484,248 75x15).
    shoot_helper "$window" 446 255 "Quibnet - EZSearch" "$out/ezsearch-$name.png" 0.5 "Paris"
    shoot_helper "$window" 521 255 "Quibnet - EZTrack" "$out/eztrack-$name.png" 2
    import -window "$window" "$out/main-after-eztrack-$name.png"  # the failed check's two event lines

    kill -TERM "$pid"
    wait "$pid" || echo "screenshot: quibnet ($name) ended with status $?" >&2
    echo "screenshot: $out/main-window-$name.png $out/tray-menu-$name.png $out/about-$name.png (window $window)"
}

# ---- Network tools: the four windows with real content, in both languages ----
shoot_tools() {
    local base=qt$$ c r1 r2 t k whois_dir
    c=${base}c r1=${base}r1 r2=${base}r2 t=${base}t
    tool_namespaces=("$c" "$r1" "$r2" "$t")
    for n in "${tool_namespaces[@]}"; do
        ip netns add "$n"
        ip -n "$n" link set lo up
        ip netns exec "$n" sysctl -q -w net.ipv4.ping_group_range="0 2147483647"
    done
    # Link k: 10.153.k.1 on the left, 10.153.k.2 on the right.
    local chain=("$c" "$r1" "$r2" "$t")
    for k in 1 2 3; do
        ip link add "${base}a$k" netns "${chain[$((k - 1))]}" type veth peer name "${base}b$k" netns "${chain[$k]}"
        ip -n "${chain[$((k - 1))]}" addr add "10.153.$k.1/24" dev "${base}a$k"
        ip -n "${chain[$k]}" addr add "10.153.$k.2/24" dev "${base}b$k"
        ip -n "${chain[$((k - 1))]}" link set "${base}a$k" up
        ip -n "${chain[$k]}" link set "${base}b$k" up
    done
    ip -n "$c" route add default via 10.153.1.2
    ip -n "$r1" route add default via 10.153.2.2
    ip -n "$r2" route add 10.153.1.0/24 via 10.153.2.1
    ip -n "$t" route add default via 10.153.3.1
    ip netns exec "$r1" sysctl -q -w net.ipv4.ip_forward=1
    ip netns exec "$r2" sysctl -q -w net.ipv4.ip_forward=1
    ip netns exec "$r2" nft 'add table inet shot; add chain inet shot out { type filter hook output priority 0; }; add rule inet shot out icmp type time-exceeded drop'
    mkdir -p "/etc/netns/$c"
    printf '127.0.0.1 localhost\n::1 localhost\n10.153.1.2 gw.quibnet.test\n10.153.3.2 target.quibnet.test\n' >"/etc/netns/$c/hosts"

    # Two whois stand-ins on the client's loopback: the first refers to the second.
    whois_dir=$work/whois
    mkdir -p "$whois_dir"
    cat >"$whois_dir/record.txt" <<'TXT'
% This is a stand-in whois server of the Quibnet screenshots.

inetnum:        198.51.100.0 - 198.51.100.255
netname:        TEST-NET-2
descr:          Documentation address block (RFC 5737)
country:        ZZ
admin-c:        DOC1-TEST
tech-c:         DOC1-TEST
status:         ASSIGNED PA
mnt-by:         TEST-MNT
created:        2010-01-01T00:00:00Z
last-modified:  2024-01-01T00:00:00Z
source:         TEST

role:           Documentation Contact
address:        Nowhere 1
nic-hdl:        DOC1-TEST
TXT
    ip netns exec "$c" /usr/bin/python3 "$root/tests/integration/nettools/whois_standin.py" "$whois_dir/second.port" "$whois_dir/second.log" answer "$whois_dir/record.txt" >"$whois_dir/second.err" 2>&1 &
    pids+=($!)
    await cat "$whois_dir/second.port" >/dev/null || { echo "screenshot: no whois stand-in" >&2; exit 1; }
    ip netns exec "$c" /usr/bin/python3 "$root/tests/integration/nettools/whois_standin.py" "$whois_dir/first.port" "$whois_dir/first.log" refer "127.0.0.1:$(cat "$whois_dir/second.port")" >"$whois_dir/first.err" 2>&1 &
    pids+=($!)
    await cat "$whois_dir/first.port" >/dev/null || { echo "screenshot: no whois stand-in" >&2; exit 1; }
    printf '[MISCELLANEOUS]\r\nWHOISSERVER=127.0.0.1:%s\r\n' "$(cat "$whois_dir/first.port")" >"$whois_dir/QUIBNET.INI"

    ip netns exec "$c" "$QUIBNET_TOOL_SHOTS" "$out" "$whois_dir/QUIBNET.INI" target.quibnet.test 198.51.100.9 ||
        { echo "screenshot: tool_shots failed" >&2; exit 1; }
    for n in "${tool_namespaces[@]}"; do
        ip netns del "$n"
    done
    rm -rf "/etc/netns/$c"
}

if [ "${QUIBNET_SHOTS_ONLY:-}" = tools ]; then
    [ "$(id -u)" -eq 0 ] || { echo "screenshot: the tool windows need root (network namespaces)" >&2; exit 1; }
    shoot_tools
    exit 0
fi

# ---- Web helpers: a local site whose pages the EZTrack window checks ----
mkdir -p "$work/site"
printf '<html>\n<p>Debian news</p>\n</html>\n' >"$work/site/news.html"
printf '<html>\n<p>The project page</p>\n</html>\n' >"$work/site/project.html"
cat >"$work/site.py" <<'PY'
import functools, http.server, os, sys
root, port_file = sys.argv[1], sys.argv[2]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=root))
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
PY
python3 "$work/site.py" "$work/site" "$work/site.port" >"$work/site.log" 2>&1 &
pids+=($!)
site_port=$(await cat "$work/site.port") || { echo "screenshot: the local site did not start" >&2; exit 1; }
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

# The pages of an app folder: checked once by quibnetd --eztrack, then the project page's last
# change set back three days and the news page changed, so the window's own check shows all
# three cases.
track_pages() {
    local home=$1 site="http://127.0.0.1:$site_port" daemon
    daemon="$(dirname "$bin")/quibnetd"
    # Each language starts from the first news page, so each window finds it changed.
    printf '<html>\n<p>Debian news</p>\n</html>\n' >"$work/site/news.html"
    printf '[Debian news]\r\nURL=%s/news.html\r\n[Project page]\r\nURL=%s/project.html\r\n[Old page]\r\nURL=%s/old.html\r\n' \
        "$site" "$site" "$site" >"$home/QUIBTRAK.TXT"
    "$daemon" --home "$home" --eztrack >/dev/null || true
    sed -i "/^\[Project page\]/,/^\[/ s/^LASTCHANGE=.*/LASTCHANGE=$(($(date +%s) - 3 * 86400))\r/" "$home/QUIBTRAK.TXT"
    printf '<html>\n<p>Debian news, a new item</p>\n</html>\n' >"$work/site/news.html"
}

# Clicks a button of the main window (its centre, in window pixels), then shoots the window
# whose title it opens and closes it with Escape.
shoot_helper() {
    local main=$1 x=$2 y=$3 title=$4 file=$5 settle=$6 typed=${7:-} helper
    xdotool mousemove --window "$main" "$x" "$y" click 1
    helper=$(await xdotool search --onlyvisible --name "^$title\$") || { echo "screenshot: no $title window" >&2; exit 1; }
    xdotool windowfocus --sync "$helper" 2>/dev/null || true
    if [ -n "$typed" ]; then
        xdotool type --window "$helper" --delay 20 "$typed"
    fi
    sleep "$settle"
    import -window "$helper" "$file"
    xdotool windowfocus --sync "$helper" key Escape 2>/dev/null || xdotool key --window "$helper" Escape
    sleep 0.5
    echo "screenshot: $file"
}

shoot 0 fr
shoot 1 en

# The window of that exact title that is on screen, once it shows.
window_named() {
    await xdotool search --onlyvisible --name "$1" | head -n1
}

# Presses keys in a window: focus it first (there is no window manager to do it).
keys_to() {
    local window=$1
    shift
    xdotool windowfocus --sync "$window" key "$@"
}

# Presses keys that close a window, and waits until it has left the screen.
close_with() {
    local window=$1 i
    keys_to "$@"
    for i in $(seq 100); do
        xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$window" || return 0
        sleep 0.1
    done
    echo "screenshot: window $window did not close" >&2
    return 1
}

# The first start: the language chooser, then the configuration wizard; the wizard cancelled, the
# two questions of the settings load, then the main window and its Setup button's sheet.
shoot_first_run() {
    local language=$1 name=$2 home=$work/home-first-$2 pid window main
    mkdir -p "$home"
    "$bin" --home "$home" >"$work/quibnet-first-$name.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    window=$(window_named '^Quibnet$') || { echo "screenshot: no language chooser ($name)" >&2; exit 1; }
    if [ "$language" = 1 ]; then
        keys_to "$window" Down
    fi
    close_with "$window" Return
    window=$(window_named '^Configuration$') || { echo "screenshot: no wizard ($name)" >&2; exit 1; }
    sleep 1
    import -window root "$out/first-run-wizard-$name.png"
    close_with "$window" Escape
    window=$(window_named '^Quibnet$') || { echo "screenshot: no question box ($name)" >&2; exit 1; }
    sleep 0.5
    import -window root "$out/first-run-question-$name.png"
    close_with "$window" Escape
    window=$(window_named '^Quibnet$') || { echo "screenshot: no second question ($name)" >&2; exit 1; }
    close_with "$window" Escape
    # A first start waits 0 s before hiding in the tray: a second start shows the window again.
    sleep 1
    "$bin" --home "$home" >/dev/null 2>&1
    main=$(window_named '^Quibnet v') || { echo "screenshot: no main window ($name)" >&2; exit 1; }
    sleep 0.5
    # Button 1022 at 445,153 (60 x 11 dialog units): its middle is 596,239 in the window.
    eval "$(xdotool getwindowgeometry --shell "$main")"
    xdotool mousemove $((X + 596)) $((Y + 239)) click 1
    window=$(window_named '^Configuration$') || { echo "screenshot: no sheet from Setup ($name)" >&2; exit 1; }
    sleep 1
    import -window root "$out/setup-sheet-$name.png"
    close_with "$window" Escape
    sleep 0.3
    kill -TERM "$pid"
    wait "$pid" || echo "screenshot: quibnet (first run, $name) ended with status $?" >&2
    echo "screenshot: $out/first-run-wizard-$name.png $out/first-run-question-$name.png $out/setup-sheet-$name.png"
}

shoot_first_run 0 fr
shoot_first_run 1 en

# The gauges and the curve window from fixed figures, on the same screen.
"$shots" "$out" || { echo "screenshot: window_shots failed" >&2; exit 1; }

# The traffic history: the statistics dialog and the graph viewer, on a screen of their own.
QUIBNET_BIN=$bin bash "$root/scripts/screenshot-stats.sh" "$out" || { echo "screenshot: screenshot-stats.sh failed" >&2; exit 1; }

# ---- Traffic accounting: the gauges, the texts, the address and the curve with traffic flowing ----
if [ "$(id -u)" -ne 0 ]; then
    echo "screenshot: not root, no network namespaces: the traffic screenshots are left out" >&2
    exit 0
fi

traffic_seconds=80  # a minute of curve, the start and some to spare; the senders stop by themselves
ns=qshot$$
mon=$ns-mon
peer=$ns-peer
cleanup_namespaces() {
    cleanup
    ip netns del "$mon" 2>/dev/null || true
    ip netns del "$peer" 2>/dev/null || true
}
trap cleanup_namespaces EXIT
ip netns add "$mon"
ip netns add "$peer"
ip link add "${ns}a" type veth peer name "${ns}b"
ip link set "${ns}a" netns "$mon"
ip link set "${ns}b" netns "$peer"
ip -n "$mon" addr add 10.77.0.1/24 dev "${ns}a"
ip -n "$peer" addr add 10.77.0.2/24 dev "${ns}b"
for n in "$mon" "$peer"; do
    ip -n "$n" link set lo up
done
ip -n "$mon" link set "${ns}a" up
ip -n "$peer" link set "${ns}b" up
nic=$(ip netns exec "$mon" cat "/sys/class/net/${ns}a/ifindex")

# The address page, in the peer namespace.
mkdir -p "$work/www"
echo 203.0.113.7 >"$work/www/index.html"
ip netns exec "$peer" python3 -m http.server 8080 --bind 10.77.0.2 --directory "$work/www" >"$work/www.log" 2>&1 &
pids+=($!)
await ip netns exec "$mon" python3 -c 'import urllib.request; print(urllib.request.urlopen("http://10.77.0.2:8080/", timeout=1).read().decode())' >/dev/null ||
    { echo "screenshot: the address page did not start" >&2; exit 1; }

# A UDP sender whose rate follows a slow wave, and a receiver that drains what comes; both stop by
# themselves after the given number of seconds.
cat >"$work/traffic.py" <<'PY'
import math, socket, sys, time

role, seconds = sys.argv[1], float(sys.argv[2])
end = time.monotonic() + seconds
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
if role == "drain":
    s.bind((sys.argv[3], int(sys.argv[4])))
    s.settimeout(0.5)
    while time.monotonic() < end:
        try:
            s.recv(65536)
        except socket.timeout:
            pass
    sys.exit(0)
host, port, base, swing, period = sys.argv[3], int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]), float(sys.argv[7])
start = time.monotonic()
step = 0.05
payload = b"q" * 1000
owed = 0.0
while time.monotonic() < end:
    t = time.monotonic() - start
    rate = base + swing * math.sin(2 * math.pi * t / period) + 0.3 * swing * math.sin(2 * math.pi * t / (period / 3.7))
    owed += max(rate, 0.0) * step
    while owed >= len(payload):
        s.sendto(payload, (host, port))
        owed -= len(payload)
    time.sleep(step)
PY


shoot_traffic() {
    local name=$1 colours=$2 home=$work/home-traffic-$1 pid main curve senders=()
    mkdir -p "$home"
    printf '[MISCELLANEOUS]\r\nLANGUAGE=1\r\nCHECKUPDATES=0\r\nCHECKUSERS=0\r\nSPLASHWINDOW=0\r\nTRAFFICWINDOW=1\r\n[RAS]\r\nCHECKRAS=0\r\n[NETWORK]\r\nROUTERLAN=1\r\nNICINDEX=%s\r\nMYIPURL=http://10.77.0.2:8080/\r\n%b%b' \
        "$nic" "$curve_place" "$colours" >"$home/QUIBNET.INI"

    # Download: the peer sends 8 to 57 kB/s against the 64 kB/s line; upload: 2 to 14 kB/s of 16.
    ip netns exec "$mon" python3 "$work/traffic.py" drain "$traffic_seconds" 10.77.0.1 9000 &
    senders+=($!)
    ip netns exec "$peer" python3 "$work/traffic.py" drain "$traffic_seconds" 10.77.0.2 9001 &
    senders+=($!)
    ip netns exec "$peer" python3 "$work/traffic.py" send "$traffic_seconds" 10.77.0.1 9000 33000 20000 24 &
    senders+=($!)
    ip netns exec "$mon" python3 "$work/traffic.py" send "$traffic_seconds" 10.77.0.2 9001 8000 5000 15 &
    senders+=($!)
    pids+=("${senders[@]}")

    # CHECKRAS 0: the window hides at once and the supervisor reports router/LAN mode; a second
    # start then asks for the window again.
    ip netns exec "$mon" "$bin" --home "$home" >"$work/quibnet-traffic-$name.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    await grep -l "Perfs timer ON" "$home/Quibnet.LOG" >/dev/null ||
        { echo "screenshot: no sampling ($name)" >&2; cat "$work/quibnet-traffic-$name.log" >&2; exit 1; }
    ip netns exec "$mon" "$bin" --home "$home" >/dev/null 2>&1
    main=$(await visible_window '^Quibnet v') || { echo "screenshot: no main window ($name)" >&2; exit 1; }
    curve=$(await visible_window '^Download :') || { echo "screenshot: no curve window ($name)" >&2; exit 1; }

    sleep 62  # a minute of varying traffic on the curve
    import -window root "$out/traffic-$name.png"
    import -window "$curve" "$out/curve-$name.png"

    kill -TERM "$pid"
    wait "$pid" || echo "screenshot: quibnet (traffic, $name) ended with status $?" >&2
    kill "${senders[@]}" 2>/dev/null || true
    wait "${senders[@]}" 2>/dev/null || true
    echo "screenshot: $out/traffic-$name.png $out/curve-$name.png (windows $main $curve)"
}

shoot_tools
shoot_traffic builtin ''
# 0x00BBGGRR values: dark green buttons with cream text, a black list with green text, plum text
# zones with white figures.
shoot_traffic colours '[COLORS]\r\nButtonsBackground=2639400\r\nButtonsText=9889535\r\nListsBackground=1315860\r\nListsText=8453888\r\nZonesBackground=3937340\r\nZonesText=16777215\r\n'
