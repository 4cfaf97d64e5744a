#!/usr/bin/env bash
# Runs one libFuzzer harness of fuzz/ for a while, starting from its seed
# corpus. Usage: scripts/fuzz.sh NAME MINUTES [libFuzzer options...]
# e.g. scripts/fuzz.sh png_decode 10. Inputs that reach new code are kept in
# build/fuzz/corpus/NAME; a crash is written to build/fuzz/crash-* and is
# worth copying into fuzz/corpus/NAME once it is fixed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:?harness name, e.g. png_decode}
minutes=${2:?minutes to run}
shift 2
build_dir="$root/build/fuzz"

if [[ ! -f "$root/fuzz/fuzz_$name.cpp" ]]; then
    echo "no harness fuzz/fuzz_$name.cpp" >&2
    exit 2
fi

MORVALE_BUILD_TARGETS="fuzz_$name" "$root/scripts/build.sh" "$build_dir" RelWithDebInfo \
    -DMORVALE_FUZZ=ON -DMORVALE_BUILD_TESTS=OFF -DMORVALE_BUILD_BENCH=OFF

corpus="$build_dir/corpus/$name"
mkdir -p "$corpus"
cd "$build_dir"
# Leaks are reported; a picture may take at most 2 GB while it is decoded.
exec "$build_dir/fuzz/fuzz_$name" -max_total_time=$((minutes * 60)) -rss_limit_mb=2560 \
    -malloc_limit_mb=2048 -print_final_stats=1 "$@" "$corpus" "$root/fuzz/corpus/$name"
