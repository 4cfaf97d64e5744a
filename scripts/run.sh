#!/usr/bin/env bash
# Installs what is missing, builds a Release and starts the editor; arguments
# go to morvale_native (for example a PNG file to open).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build/release" Release -DMORVALE_BUILD_TESTS=OFF -DMORVALE_BUILD_BENCH=OFF

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display found: starting the editor on a virtual X server (xvfb-run)." >&2
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$root/build/release/bin/morvale_native" "$@"
fi
exec "$root/build/release/bin/morvale_native" "$@"
