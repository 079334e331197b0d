#!/bin/bash
# Inside the sandbox, in the demo's working directory: starts the simulated
# STBs (when built) on the STB host and the manager on the front desk. The
# simulator's JSON lines (every command the rooms receive, the guests'
# calls) go to stbsim.jsonl beside config/. With KORVELLA_PHONE_SCREENSHOT,
# a paired phone's page is saved as well (scripts/demo-phone.py), with
# KORVELLA_GUEST_SCREENSHOT the guests' cards and a guest's page
# (scripts/demo-guest.py). With KORVELLA_SCREENSHOT (no display) the manager
# grabs its window after KORVELLA_SCREENSHOT_DELAY and stays until those
# pictures are done too (at most 100 s from here), then it is ended.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVELLA_BUILD_DIR:-$here/build}"
sim="$build/tools/stbsim/korvella-stbsim"
pids=()
helpers=() # the pictures' scripts
# shellcheck disable=SC2317 # run by the trap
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
    helpers+=($!)
fi
# The guests' cards and a guest's page (KORVELLA_GUEST_CARDS,
# KORVELLA_GUEST_SCREENSHOT, the demo floor phone's pairing link in
# KORVELLA_GUEST_PAIR_URL): headless Chromium on the STB host.
if [ -n "${KORVELLA_GUEST_SCREENSHOT:-}" ] && [ -n "${KORVELLA_GUEST_PAIR_URL:-}" ]; then
    ip netns exec "$KORVELLA_NETNS_STB" python3 "$here/scripts/demo-guest.py" \
        "$KORVELLA_GUEST_PAIR_URL" "$KORVELLA_GUEST_CARDS" "$KORVELLA_GUEST_SCREENSHOT" </dev/null &
    pids+=($!)
    helpers+=($!)
fi
# The demo build of the manager: the same program with the screenshot agent.
if [ -z "${KORVELLA_SCREENSHOT:-}" ]; then
    "$build/tools/screens/korvella-demo"
    exit 0
fi
export KORVELLA_SCREENSHOT_STAY=1
rm -f "$KORVELLA_SCREENSHOT"
"$build/tools/screens/korvella-demo" &
manager=$!
deadline=$((SECONDS + 100))
alive() { kill -0 "$1" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; }
# The pictures' scripts end by themselves (those still running at the
# deadline are stopped on the way out, and say so).
for p in "${helpers[@]}"; do
    while alive "$p" && alive "$manager"; do sleep 0.2; done
done
# The window's picture; the manager ends by itself when it cannot take it.
while [ ! -s "$KORVELLA_SCREENSHOT" ] && alive "$manager"; do sleep 0.2; done
kill -TERM "$manager" 2>/dev/null || true
rc=0
wait "$manager" || rc=$?
if [ "$rc" -eq 0 ] && [ ! -s "$KORVELLA_SCREENSHOT" ]; then
    echo "run.sh: the manager's window was not grabbed by the deadline" >&2
    rc=1
fi
exit "$rc"
