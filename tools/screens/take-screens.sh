#!/bin/bash
# tools/screens/take-screens.sh [OUTDIR] [SCENE...]
# Builds the screenshot command and runs it inside the network sandbox on a
# private Xvfb display (Mesa's llvmpipe renders; the offscreen platform
# cannot be grabbed). Writes OUTDIR/<scene>_<zh|en>.png at 1280 x 720 and
# OUTDIR/<scene>_<zh|en>_1920x1080.png (default OUTDIR: screens/), and fails
# when a text does not fit at 1280 x 720.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVELLA_BUILD_DIR:-$src/build}
out=$(realpath -m "${1:-screens}")
shift || true
cmake -S "$src" -B "$build" >/dev/null
cmake --build "$build" --target korvella_qrcode_tables >/dev/null
cmake --build "$build" --target korvella_screens
unset QT_QUICK_BACKEND
# nobody listens on the private display
export KORVELLA_NO_SPEECH=1
export LIBGL_ALWAYS_SOFTWARE=1
# room for the 1920 x 1080 pictures
export XVFB_SCREEN=1920x1200x24
exec "$src/scripts/sandbox" "$src/scripts/xvfb-run-safe" \
    "$build/tools/screens/korvella_screens" "$out" "$@"
