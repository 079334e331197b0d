#!/bin/sh
# Rebuilds the picture generator and redraws every picture of the interface
# into images/ and newImage/ (commit the PNGs afterwards).
#   tools/pictures/make-pictures.sh [BUILD_DIR]
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build}
cmake -S "$src" -B "$build" >/dev/null
cmake --build "$build" --target korvella_pictures
QT_QPA_PLATFORM=offscreen "$build/tools/pictures/korvella_pictures" "$src"
