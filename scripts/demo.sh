#!/bin/bash
# Starts the manager in the demo venue (run by ./run.sh in the demo's own
# working directory): inside the network sandbox, on $DISPLAY when there is
# one, otherwise on a private Xvfb display with a screenshot after a few
# seconds.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

if [ -n "${DISPLAY:-}" ]; then
    exec "$here/scripts/sandbox" "$here/scripts/demo-venue.sh"
fi
shots="$here/screenshots"
mkdir -p "$shots"
export KORVELLA_SCREENSHOT="$shots/korvella.png"
export KORVELLA_SCREENSHOT_DELAY=${KORVELLA_SCREENSHOT_DELAY:-6000}
echo "run.sh: no display, so the manager runs on a private Xvfb display;"
echo "run.sh: a screenshot of its window will be written to $KORVELLA_SCREENSHOT"
exec "$here/scripts/sandbox" "$here/scripts/xvfb-run-safe" "$here/scripts/demo-venue.sh"
