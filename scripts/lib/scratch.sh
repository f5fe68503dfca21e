# Sourced by the hand-run scripts: a scratch folder ($work) and the background processes they
# start (`command & pids+=($!)`), both gone when the script exits, however it exits: every
# process is ended by its pid and waited for, then the folder is removed. A script with more to
# undo traps EXIT itself and calls cleanup from there.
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
