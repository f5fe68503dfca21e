# Sourced by the screenshot scripts: waiting for what a program started in the background shows.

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

# The first visible window whose title matches the pattern.
visible_window() {
    xdotool search --onlyvisible --name "$1" | head -n1
}
