#!/bin/bash
# Inside the sandbox, in the demo's working directory: starts the simulated
# STBs (when built) on the STB host and the manager on the front desk. The
# simulator's JSON lines (every command the rooms receive, the guests'
# calls) go to stbsim.jsonl beside config/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVELLA_BUILD_DIR:-$here/build}"
sim="$build/tools/stbsim/korvella-stbsim"
if [ -x "$sim" ]; then
    ip netns exec "$KORVELLA_NETNS_STB" "$sim" --demo </dev/null >stbsim.jsonl 2>stbsim.err &
    simpid=$!
    trap 'kill $simpid 2>/dev/null || true; wait $simpid 2>/dev/null || true' EXIT
fi
# The demo build of the manager: the same program with the screenshot agent.
"$build/tools/screens/korvella-demo"
