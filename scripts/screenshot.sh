#!/usr/bin/env bash
# Screenshots of the tray application on a virtual screen: the main window and the opened tray
# menu, in French and in English.
#
#   scripts/screenshot.sh [OUTDIR]        (default: build/screenshots)
#
# The program is build/bin/quibnet (QUIBNET_BIN overrides it). Each language runs in a fresh app
# folder whose QUIBNET.INI answers the first-run questions and keeps the window on screen for a
# minute; trayer is the notification area. Writes main-window-fr.png, tray-menu-fr.png,
# main-window-en.png and tray-menu-en.png.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "${1:-}" != "--inner" ]; then
    out=$(mkdir -p "${1:-$root/build/screenshots}" && cd "${1:-$root/build/screenshots}" && pwd)
    bin=$(realpath "${QUIBNET_BIN:-$root/build/bin/quibnet}")
    [ -x "$bin" ] || { echo "screenshot: no program at $bin (build it first)" >&2; exit 1; }
    for tool in xvfb-run trayer xdotool import; do
        command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
    done
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "${BASH_SOURCE[0]}" --inner "$out" "$bin"
fi

out=$2
bin=$3
work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Polls a command for up to 10 s; prints its output once it succeeds with some.
await() {
    local i found
    for i in $(seq 100); do
        if found=$("$@" 2>/dev/null) && [ -n "$found" ]; then
            printf '%s\n' "$found"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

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

shoot() {
    local language=$1 name=$2 home=$work/home-$2 pid window
    mkdir -p "$home"
    printf '[MISCELLANEOUS]\r\nLANGUAGE=%s\r\nCHECKUPDATES=0\r\nCHECKUSERS=0\r\nSPLASHWINDOW=0\r\n[RAS]\r\nCHECKRAS=60\r\n' \
        "$language" >"$home/QUIBNET.INI"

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

    kill -TERM "$pid"
    wait "$pid" || echo "screenshot: quibnet ($name) ended with status $?" >&2
    echo "screenshot: $out/main-window-$name.png $out/tray-menu-$name.png (window $window)"
}

shoot 0 fr
shoot 1 en
