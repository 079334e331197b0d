#!/bin/bash
# scripts/build.sh [BUILD_TYPE [DIR]]: configures and builds everything.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
type=${1:-Release}
dir=${2:-build}
cmake -S "$here" -B "$here/$dir" -DCMAKE_BUILD_TYPE="$type" >/dev/null
cmake --build "$here/$dir" -j"$(nproc)"
