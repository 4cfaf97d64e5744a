#!/usr/bin/env bash
# Capture start-up beside the peers, measured in the same run on the X server
# in $DISPLAY (start one with: xvfb-run -a -s "-screen 0 1920x1080x24"
# dbus-run-session -- bench/capture_start.sh BUILD_DIR).
#
#  1. From the command to the selection's overlay on the screen: each
#     program is started and the root window's pixel at the screen's centre
#     is read every millisecond until the overlay (which every one of them
#     dims) has changed it; Escape then closes it. Programs: our
#     `--capture --output`, our `--capture` (into the editor), `flameshot
#     gui`, `ksnip -r`.
#  2. A whole-screen capture to a file: our `--capture --full --output
#     FILE` beside `ksnip -f -p FILE` and `flameshot full -p FILE`, with
#     hyperfine when it is installed, else a loop of the same runs.
#
# Peers that are not installed are skipped with a note; nothing is
# installed here. Usage: bench/capture_start.sh [BUILD_DIR] [RUNS]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/test}
runs=${2:-10}
program="$build/bin/morvale_native"
[ -x "$program" ] || { echo "no $program: build morvale_native and App first" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run on an X server (see the top of this file)" >&2; exit 2; }
command -v xdotool >/dev/null || { echo "xdotool is needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The timing helper: a few lines of C on libxcb, built for this run.
cc -O2 -o "$work/paint_wait" "$root/bench/capture_paint_wait.c" -lxcb ||
    { echo "cannot build the timing helper (cc and libxcb1-dev are needed)" >&2; exit 2; }
# A private configuration, so no remembered setting of the user's counts.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
read -r width height < <(xdpyinfo 2>/dev/null | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
cx=$(( ${width:-1920} / 2 )); cy=$(( ${height:-1080} / 2 ))
# A white window at the centre (a bare server's black root stays black when
# dimmed), so every overlay's dimming shows at that pixel.
xmessage -geometry "400x300+$(( cx - 200 ))+$(( cy - 150 ))" -bg white -fg white " " &
backdrop=$!
trap 'kill "$backdrop" 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
# The pointer away from that pixel: a magnifier or cursor there is no change.
xdotool mousemove 5 5

have() { command -v "$1" >/dev/null 2>&1; }

# One start: prints the milliseconds to the overlay, or nothing.
overlay_once() {
    local out="$work/ms"
    : > "$out"
    "$work/paint_wait" "$cx" "$cy" "$@" > "$out" 2>/dev/null &
    local waiter=$!
    for _ in $(seq 1 1000); do [ -s "$out" ] && break; sleep 0.01; done
    sleep 0.3
    xdotool key Escape
    wait "$waiter"
    cat "$out"
}

# Median and mean of the numbers on standard input.
summary() {
    sort -n | awk '{ v[NR] = $1; s += $1 } END {
        if (NR == 0) { print "no overlay seen"; exit }
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median %.0f ms, mean %.0f ms, min %.0f ms, max %.0f ms (%d runs)\n", m, s / NR, v[1], v[NR], NR }'
}

overlay() {
    local label=$1; shift
    overlay_once "$@" > /dev/null # warm-up: caches, and a peer's daemon
    local all=""
    for _ in $(seq 1 "$runs"); do all+="$(overlay_once "$@")"$'\n'; done
    printf '%-40s %s\n' "$label" "$(printf '%s' "$all" | grep -v '^$' | summary)"
}

echo "== Command to the selection's overlay on the screen (centre pixel changed)"
overlay "morvale --capture --output" "$program" --capture --output "$work/o.png"
overlay "morvale --capture (editor)" "$program" --capture
if have flameshot; then overlay "flameshot gui" flameshot gui; else echo "flameshot gui: skipped, flameshot is not installed"; fi
if have ksnip; then overlay "ksnip -r" ksnip -r; else echo "ksnip -r: skipped, ksnip is not installed"; fi

echo
echo "== Whole screen to a file"
commands=("$program --capture --full --output $work/m.png")
if have ksnip; then commands+=("ksnip -f -p $work/k.png"); else echo "ksnip -f -p: skipped, ksnip is not installed"; fi
if have flameshot; then commands+=("flameshot full -p $work/f.png"); else echo "flameshot full -p: skipped, flameshot is not installed"; fi
if have hyperfine; then
    hyperfine -N -w 2 -r "$runs" "${commands[@]}"
else
    for command in "${commands[@]}"; do
        all=""
        for _ in $(seq 1 "$runs"); do
            start=$(date +%s%N)
            $command > /dev/null 2>&1
            all+="$(( ($(date +%s%N) - start) / 1000000 ))"$'\n'
        done
        printf '%-40s %s\n' "${command%% *} ${command#* }" "$(printf '%s' "$all" | grep -v '^$' | summary)"
    done
fi
