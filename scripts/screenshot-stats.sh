#!/usr/bin/env bash
# Screenshots of the traffic history on a virtual screen, in French and in English:
#
#   scripts/screenshot-stats.sh [OUTDIR]        (default: build/screenshots)
#
# The statistics dialog over a month of history, opened by the main window's Statistics button
# (stats-fr.png, stats-en.png); the same after a click on a day and three selected days (stats-day-
# fr.png, ...); the box of Graphics with nothing selected (stats-none-fr.png, ...); the viewer that
# Graphics starts over the three selected days (viewer-selected-fr.png, ...); and the viewer quibgfx
# started by hand over a day, a month and ten years (viewer-day-fr.png, viewer-month-fr.png,
# viewer-years-fr.png, ...; the mouse on a bar of the day and of the month, so the line below the
# chart shows its value). The programs are build/bin/quibnet and build/bin/quibgfx
# (QUIBNET_BIN and QUIBGFX_BIN override them); scripts/screenshot.sh runs this script too.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "${1:-}" != "--inner" ]; then
    out=$(mkdir -p "${1:-$root/build/screenshots}" && cd "${1:-$root/build/screenshots}" && pwd)
    bin=$(realpath "${QUIBNET_BIN:-$root/build/bin/quibnet}")
    viewer=$(realpath "${QUIBGFX_BIN:-$(dirname "$bin")/quibgfx}")
    for program in "$bin" "$viewer"; do
        [ -x "$program" ] || { echo "screenshot-stats: no program at $program (build it first)" >&2; exit 1; }
    done
    for tool in xvfb-run xdotool import python3; do
        command -v "$tool" >/dev/null || { echo "screenshot-stats: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
    done
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "${BASH_SOURCE[0]}" --inner "$out" "$bin" "$viewer"
fi

out=$2
bin=$3
viewer=$4
# shellcheck source=lib/scratch.sh
source "$root/scripts/lib/scratch.sh"
unset DBUS_SESSION_BUS_ADDRESS
export XDG_CONFIG_HOME=$work/config
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

# shellcheck source=lib/await.sh
source "$root/scripts/lib/await.sh"
# The middle of the main window's Statistics button: dialog units (385, 153) size 60 x 11, at
# 5 pixels per 4 units across and 11 per 8 down, below the 22-pixel caption of the classic frame.
statistics_x=$((3 + 385 * 5 / 4 + 60 * 5 / 8))
statistics_y=$((22 + 153 * 11 / 8 + 11 * 11 / 16))

make_home() {
    local home=$1 language=$2
    mkdir -p "$home"
    printf '[MISCELLANEOUS]\r\nLANGUAGE=%s\r\nCHECKUPDATES=0\r\nCHECKUSERS=0\r\nSPLASHWINDOW=0\r\nTRAFFICWINDOW=0\r\n[RAS]\r\nCHECKRAS=60\r\n[NETWORK]\r\nMYIPURL=http://127.0.0.1:9/\r\n' \
        "$language" >"$home/QUIBNET.INI"
}

shoot_stats() {
    local language=$1 name=$2 title=$3 graphics=$4 home=$work/stats-$2 pid main stats box gfx
    make_home "$home" "$language"
    python3 "$root/scripts/lib/make-history.py" "$home/LOGFILES" 20240301 31
    "$bin" --home "$home" >"$work/quibnet-$name.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    main=$(await visible_window '^Quibnet v') ||
        { echo "screenshot-stats: no main window ($name)" >&2; cat "$work/quibnet-$name.log" >&2; exit 1; }
    sleep 0.5
    xdotool mousemove --window "$main" "$statistics_x" "$statistics_y" click 1
    stats=$(await visible_window "^$title\$") || { echo "screenshot-stats: no statistics dialog ($name)" >&2; exit 1; }
    xdotool windowmove "$stats" 40 40
    sleep 1  # the loading and the first paint
    import -window "$stats" "$out/stats-$name.png"

    # Graphics with nothing selected: string 945.
    eval "$(xdotool getwindowgeometry --shell "$stats")"
    local sx=$X sy=$Y
    xdotool mousemove $((sx + 40)) $((sy + HEIGHT - 20)) click 1
    sleep 0.7
    import -window root "$work/none.png"
    convert "$work/none.png" -crop "$((WIDTH + 80))x$((HEIGHT + 80))+$((sx - 40))+$((sy - 40))" +repage "$out/stats-none-$name.png"
    xdotool key Return
    sleep 0.3

    # A click on the fourth day, then Ctrl+clicks on two more: its hours below, three days selected.
    # The day list starts 10 pixels down, under a header of about 22, with rows of about 15.
    local row=$((sy + 10 + 22 + 3 * 15 + 7))
    xdotool mousemove $((sx + 60)) "$row" click 1
    xdotool keydown ctrl mousemove $((sx + 60)) $((row + 60)) click 1 mousemove $((sx + 60)) $((row + 100)) click 1 keyup ctrl
    sleep 0.5
    import -window "$stats" "$out/stats-day-$name.png"

    # Graphics: the viewer over the earliest to the latest of them.
    xdotool mousemove $((sx + 40)) $((sy + HEIGHT - 20)) click 1
    gfx=$(await visible_window "^Quibnet - $graphics : ") || { echo "screenshot-stats: Graphics started no viewer ($name)" >&2; exit 1; }
    sleep 1
    import -window "$gfx" "$out/viewer-selected-$name.png"
    xdotool windowclose "$gfx" 2>/dev/null || true

    kill -TERM "$pid"
    wait "$pid" || echo "screenshot-stats: quibnet ($name) ended with status $?" >&2
    echo "screenshot-stats: $out/stats-$name.png $out/stats-none-$name.png $out/stats-day-$name.png $out/viewer-selected-$name.png"
}

shoot_viewer() {
    local language=$1 name=$2 shot=$3 first=$4 last=$5 graphics=$6 home=$work/years pid window
    QUIBNET_HOME=$home "$viewer" "$first" "$last" >"$work/quibgfx-$name-$shot.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    window=$(await visible_window "^Quibnet - $graphics : ") ||
        { echo "screenshot-stats: no viewer ($name $shot)" >&2; cat "$work/quibgfx-$name-$shot.log" >&2; exit 1; }
    sleep 1
    if [ "${7:-}" = hover ]; then
        # The mouse on a bar in the middle of the chart: its value replaces the zoom hint below.
        eval "$(xdotool getwindowgeometry --shell "$window")"
        xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * 3 / 4))
        sleep 0.5
    fi
    import -window "$window" "$out/viewer-$shot-$name.png"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
    echo "screenshot-stats: $out/viewer-$shot-$name.png"
}

shoot_stats 0 fr "Quibnet - Statistiques de trafic" Graphiques
shoot_stats 1 en "Quibnet - Traffic statistics" Graphics

# Ten years of history for the viewer started by hand.
python3 "$root/scripts/lib/make-history.py" "$work/years/LOGFILES" 20150101 3653
for language in 0 1; do
    name=$([ "$language" = 0 ] && echo fr || echo en)
    graphics=$([ "$language" = 0 ] && echo Graphiques || echo Graphics)
    make_home "$work/years" "$language"
    shoot_viewer "$language" "$name" day 20240315 20240315 "$graphics" hover
    shoot_viewer "$language" "$name" month 20240301 20240331 "$graphics" hover
    shoot_viewer "$language" "$name" years 20150101 20241231 "$graphics"
done
