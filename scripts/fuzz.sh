#!/usr/bin/env bash
# Runs one libFuzzer harness of fuzz/ for a while, starting from its seed
# corpus. Usage: scripts/fuzz.sh NAME MINUTES [libFuzzer options...]
# e.g. scripts/fuzz.sh png_decode 10. Inputs that reach new code are kept in
# build/fuzz/corpus/NAME; a crash is written to build/fuzz/crash-* and is
# worth copying into fuzz/corpus/NAME once it is fixed.
#
# scripts/fuzz.sh --smoke builds every harness this way and runs each once
# over its seeds (a few seconds): the test script runs it, so a harness that
# no longer links or trips on its corpus is seen at once. Mutating is left to
# the long runs: one mutated input may be a valid picture of 100 million
# pixels, which takes minutes under the sanitizers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$root/build/fuzz"
configure=(-DMORVALE_FUZZ=ON -DMORVALE_BUILD_TESTS=OFF -DMORVALE_BUILD_BENCH=OFF)

if [[ ${1:-} == --smoke ]]; then
    names=()
    for source in "$root"/fuzz/fuzz_*.cpp; do
        stem=$(basename "$source" .cpp)
        names+=("${stem#fuzz_}")
    done
    targets=$(printf 'fuzz_%s ' "${names[@]}")
    MORVALE_BUILD_TARGETS="$targets" "$root/scripts/build.sh" "$build_dir" RelWithDebInfo \
        "${configure[@]}"
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    for name in "${names[@]}"; do
        mkdir -p "$scratch/$name"
        (cd "$scratch" && "$build_dir/fuzz/fuzz_$name" -runs=0 -rss_limit_mb=2560 \
            -malloc_limit_mb=2048 "$scratch/$name" "$root/fuzz/corpus/$name" >"$scratch/$name.log" 2>&1) ||
            { tail -n 40 "$scratch/$name.log" >&2; echo "fuzz_$name failed" >&2; exit 1; }
        echo "fuzz_$name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$scratch/$name.log")"
        rm -rf "${scratch:?}/$name"
    done
    exit 0
fi

name=${1:?harness name, e.g. png_decode}
minutes=${2:?minutes to run}
shift 2

if [[ ! -f "$root/fuzz/fuzz_$name.cpp" ]]; then
    echo "no harness fuzz/fuzz_$name.cpp" >&2
    exit 2
fi

MORVALE_BUILD_TARGETS="fuzz_$name" "$root/scripts/build.sh" "$build_dir" RelWithDebInfo \
    "${configure[@]}"

corpus="$build_dir/corpus/$name"
mkdir -p "$corpus"
cd "$build_dir"
# Leaks are reported; a picture may take at most 2 GB while it is decoded.
exec "$build_dir/fuzz/fuzz_$name" -max_total_time=$((minutes * 60)) -rss_limit_mb=2560 \
    -malloc_limit_mb=2048 -print_final_stats=1 "$@" "$corpus" "$root/fuzz/corpus/$name"
