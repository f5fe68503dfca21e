#!/usr/bin/env bash
# Starts Quibnet from a build tree: the tray application when a display is available, the
# headless daemon otherwise, saying which on standard error. The first argument is the build
# folder (default build); the others are passed on: bash scripts/run.sh build --home /tmp/q
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-build}"
if [ $# -gt 0 ]; then
    shift
fi
case "$build" in
    /*) ;;
    *) build="$top/$build" ;;
esac
bin="$build/bin"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    if [ -x "$bin/quibnet" ]; then
        echo "run: a display is available (${WAYLAND_DISPLAY:+Wayland $WAYLAND_DISPLAY}${WAYLAND_DISPLAY:+ }${DISPLAY:+X11 $DISPLAY}): starting the tray application $bin/quibnet" >&2
        exec "$bin/quibnet" "$@"
    fi
    echo "run: a display is available but $bin/quibnet was not built (is Qt 6 installed?): starting the headless daemon instead" >&2
else
    echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): starting the headless daemon $bin/quibnetd (Ctrl+C stops it)" >&2
fi
if [ ! -x "$bin/quibnetd" ]; then
    echo "run: $bin/quibnetd is missing: build first (make build)" >&2
    exit 1
fi
exec "$bin/quibnetd" "$@"
