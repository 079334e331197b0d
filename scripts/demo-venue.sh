#!/bin/bash
# Inside the sandbox: starts the simulated STBs (when built) on the STB host
# and the manager on the front desk.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
sim="$here/build/tools/stbsim/korvella-stbsim"
if [ -x "$sim" ]; then
    ip netns exec "$KORVELLA_NETNS_STB" "$sim" --demo >/dev/null 2>&1 &
    simpid=$!
    trap 'kill $simpid 2>/dev/null || true' EXIT
fi
"$here/build/korvella"
