#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: first a Release build,
# then the same tests built with AddressSanitizer and UBSan. Tests run on a
# virtual X server with a throwaway HOME, each on a session bus of its own
# that starts no service by itself (tests/CMakeLists.txt); each test picks its
# Qt platform (offscreen unless it needs X; the Wayland tests start sway). The fuzz harnesses
# are built as scripts/fuzz.sh builds them and run over their seeds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

run_suite() {
    local build_dir=$1
    local sandbox
    sandbox=$(mktemp -d)
    mkdir -m 700 "$sandbox/runtime"
    mkdir -p "$sandbox/home/.config"
    HOME="$sandbox/home" XDG_RUNTIME_DIR="$sandbox/runtime" XDG_CONFIG_HOME="$sandbox/home/.config" \
        xvfb-run -a -s "-screen 0 1920x1080x24" \
        dbus-run-session -- ctest --test-dir "$build_dir" --output-on-failure --no-tests=error
    rm -rf "$sandbox"
}

"$root/scripts/build.sh" "$root/build/test" RelWithDebInfo -DMORVALE_BUILD_BENCH=ON
run_suite "$root/build/test"

"$root/scripts/fuzz.sh" --smoke

"$root/scripts/build.sh" "$root/build/asan" Debug -DMORVALE_SANITIZE=ON -DMORVALE_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 run_suite "$root/build/asan"
