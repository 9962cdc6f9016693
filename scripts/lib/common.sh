# Shared by the project's scripts: where things are, and how to get a display.
# Everything a script prints besides its real output goes to standard error,
# so that `scripts/run --mcp` keeps standard output for protocol messages.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${PENROOK_BUILD_DIR:-$ROOT/build}"

say() { printf '%s\n' "$*" >&2; }

# Start Xvfb on a free display unless one is usable; sets DISPLAY and
# XVFB_PID (empty when an existing display is used).
ensure_display() {
    XVFB_PID=""
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    local fifo
    fifo="$(mktemp -u)"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    local number
    if ! read -r -t 20 number <"$fifo"; then
        rm -f "$fifo"
        say "Xvfb did not start"
        return 1
    fi
    rm -f "$fifo"
    export DISPLAY=":$number"
}

stop_display() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
}

build_all() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2 &&
        cmake --build "$BUILD_DIR" -j "$(nproc)" "$@" >&2
}
