#!/bin/bash
# Inside the sandbox, in the demo's working directory: starts the simulated
# STBs (when built) on the STB host and the manager on the front desk. The
# simulator's JSON lines (every command the rooms receive, the guests'
# calls) go to stbsim.jsonl beside config/. With KORVELLA_PHONE_SCREENSHOT,
# a paired phone's page is saved as well (scripts/demo-phone.py).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVELLA_BUILD_DIR:-$here/build}"
sim="$build/tools/stbsim/korvella-stbsim"
pids=()
stop_all() {
    local p
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
}
trap stop_all EXIT
control=
if [ -x "$sim" ]; then
    # Its control input is a pipe that it holds open itself (read and write),
    # so the phone's picture can have guests call.
    control="$PWD/stbsim.control"
    rm -f "$control"
    mkfifo -m 600 "$control"
    ip netns exec "$KORVELLA_NETNS_STB" "$sim" --demo <>"$control" >stbsim.jsonl 2>stbsim.err &
    pids+=($!)
fi
# A paired phone's page as a picture (KORVELLA_PHONE_SCREENSHOT, with the
# pairing link in KORVELLA_PHONE_PAIR_URL): headless Chromium on the STB host.
if [ -n "${KORVELLA_PHONE_SCREENSHOT:-}" ] && [ -n "${KORVELLA_PHONE_PAIR_URL:-}" ]; then
    ip netns exec "$KORVELLA_NETNS_STB" python3 "$here/scripts/demo-phone.py" \
        "$KORVELLA_PHONE_PAIR_URL" "$KORVELLA_PHONE_SCREENSHOT" ${control:+"$control"} </dev/null &
    pids+=($!)
fi
# The guests' cards and a guest's page (KORVELLA_GUEST_CARDS,
# KORVELLA_GUEST_SCREENSHOT, the demo floor phone's pairing link in
# KORVELLA_GUEST_PAIR_URL): headless Chromium on the STB host.
if [ -n "${KORVELLA_GUEST_SCREENSHOT:-}" ] && [ -n "${KORVELLA_GUEST_PAIR_URL:-}" ]; then
    ip netns exec "$KORVELLA_NETNS_STB" python3 "$here/scripts/demo-guest.py" \
        "$KORVELLA_GUEST_PAIR_URL" "$KORVELLA_GUEST_CARDS" "$KORVELLA_GUEST_SCREENSHOT" </dev/null &
    pids+=($!)
fi
# The demo build of the manager: the same program with the screenshot agent.
"$build/tools/screens/korvella-demo"
