#!/bin/bash
# scripts/build.sh [BUILD_TYPE [DIR]]: configures and builds everything.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
type=${1:-Release}
dir=${2:-build}
launcher=()
# ccache (when installed) shares compiled objects between build trees and
# checkouts; paths are taken relative to the checkout's parent.
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$here")}"
fi
cmake -S "$here" -B "$here/$dir" -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" >/dev/null
cmake --build "$here/$dir" -j"$(nproc)"
