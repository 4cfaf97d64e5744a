#!/usr/bin/env bash
# Configures and builds with clang++ (g++ 12 miscompiles some co_await
# temporaries). Usage: scripts/build.sh BUILD_DIR BUILD_TYPE [cmake options...]
# MORVALE_BUILD_TARGETS (space-separated) builds only those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:?build directory}
build_type=${2:?build type}
shift 2

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Paths relative to the checkout, so clones and worktrees share the cache.
    export CCACHE_BASEDIR="$root"
fi

cmake -S "$root" -B "$build_dir" -G Ninja "${launcher[@]}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE="$build_type" "$@"
targets=()
for target in ${MORVALE_BUILD_TARGETS:-}; do
    targets+=(--target "$target")
done
cmake --build "$build_dir" "${targets[@]}" --parallel "$(nproc)"
