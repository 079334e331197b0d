#!/bin/bash
# Starts the manager in the demo venue (run by ./run.sh): in its own working
# directory build/demo with a fresh config/ on every run (24 simulated rooms
# bound to areas and room types, the copyright-fee display switched on), so
# a real venue's configuration is never touched. Runs inside the network
# sandbox (24 STB addresses), on $DISPLAY when there is one, otherwise on a
# private Xvfb display with a screenshot after 20 seconds; it then ends once
# the other pictures are done as well. Either way a paired phone's page is
# saved beside it (screenshots/phone.png), and the guests' cards with a
# guest's page (screenshots/guest-cards.pdf, screenshots/guest.png).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVELLA_BUILD_DIR:-$here/build}"
# The demo's working directory and where its pictures go (tests choose
# their own).
demo="${KORVELLA_DEMO_DIR:-$build/demo}"
shots="${KORVELLA_SCREENSHOT_DIR:-$here/screenshots}"
sim="$build/tools/stbsim/korvella-stbsim"
rooms=24

mkdir -p "$demo"
cd "$demo"
rm -rf "$demo/config"
mkdir -p "$demo/config"
printf '{\n    "korvellaConfig": {\n        "copyrightPayment": "1",\n        "guestPort": "8687"\n    }\n}\n' \
    >"$demo/config/korvella.conf"
if [ -x "$sim" ]; then
    "$sim" --rooms "$rooms" --write-room-data "$demo/config/roomData.conf" --write-only
    echo "run.sh: $rooms simulated rooms; their commands are logged to $demo/stbsim.jsonl"
fi
export KORVELLA_BUILD_DIR="$build"
# A floor phone's pairing code for the demo (valid 10 minutes); the page is
# served on the desk's address inside the sandbox.
phones="$build/tools/phones/korvella-phones"
if [ -x "$phones" ]; then
    code=$("$phones" pair --name "演示手机" | tail -n 1)
    echo "run.sh: pair a phone (inside the sandbox, 10 minutes): http://10.213.7.1:8686/pair?code=$code"
    # A second phone pairs itself for the picture of a phone's page.
    shot_code=$("$phones" pair --name "前台演示" | tail -n 1)
    export KORVELLA_PHONE_PAIR_URL="http://10.213.7.1:8686/pair?code=$shot_code"
    export KORVELLA_PHONE_SCREENSHOT="$shots/phone.png"
    mkdir -p "$shots"
    rm -f "$KORVELLA_PHONE_SCREENSHOT"
    echo "run.sh: a paired phone's page (headless Chromium, 360 x 780) will be written to $KORVELLA_PHONE_SCREENSHOT"
    # The guests' cards of every room and a guest's page with a call the
    # demo's floor phone 小王 took (scripts/demo-guest.py).
    guest_code=$("$phones" pair --name "小王" | tail -n 1)
    export KORVELLA_GUEST_PAIR_URL="http://10.213.7.1:8686/pair?code=$guest_code"
    export KORVELLA_GUEST_CARDS="$shots/guest-cards.pdf"
    export KORVELLA_GUEST_SCREENSHOT="$shots/guest.png"
    rm -f "$KORVELLA_GUEST_CARDS" "$KORVELLA_GUEST_SCREENSHOT"
    echo "run.sh: guests call on http://10.213.7.1:8687 (the cards: $KORVELLA_GUEST_CARDS)"
fi

if [ -n "${DISPLAY:-}" ]; then
    exec "$here/scripts/sandbox" -n "$rooms" "$here/scripts/demo-venue.sh"
fi
mkdir -p "$shots"
# Nobody listens on a private display: no speech there.
export KORVELLA_NO_SPEECH=1
export KORVELLA_SCREENSHOT="$shots/korvella.png"
export KORVELLA_SCREENSHOT_DELAY=${KORVELLA_SCREENSHOT_DELAY:-20000}
# The picture shows the board: the demo venue has no password of its own, so
# the factory password is typed into the log-in page halfway through.
export KORVELLA_SCREENSHOT_PASSWORD=${KORVELLA_SCREENSHOT_PASSWORD:-90586217}
echo "run.sh: no display, so the manager runs on a private Xvfb display;"
echo "run.sh: a screenshot of its window will be written to $KORVELLA_SCREENSHOT"
exec "$here/scripts/sandbox" -n "$rooms" "$here/scripts/xvfb-run-safe" "$here/scripts/demo-venue.sh"
