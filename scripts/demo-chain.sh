#!/bin/bash
# Starts the demo chain (run by ./run.sh --chain) inside the network
# sandbox: the broker (mosquitto, TLS from a test authority) and PostgreSQL
# as scripts/chain-broker and scripts/chain-db start them, headquarters
# (korvella-hq serve with its web overview on the desk's address, port
# 8780) and three venues played by scripts/chain-demo-venue, a light
# publisher in place of a manager with simulated rooms. It logs in to the
# overview with headless Chromium, writes a screenshot of it
# (screenshots/chain-overview.png) and runs until Ctrl-C (or for
# KORVELLA_CHAIN_DEMO_SECONDS seconds). The overview's user is "demo"; its
# password is made fresh on every run, in build/chain-demo/overview.password.
# KORVELLA_CHAIN_DEMO_DIR and KORVELLA_CHAIN_SHOTS put the demo's files and
# the screenshot elsewhere (the test does).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVELLA_BUILD_DIR:-$here/build}"
export KORVELLA_BUILD_DIR="$build"
if [ -z "${KORVELLA_NETNS_DESK:-}" ]; then
    exec "$here/scripts/sandbox" -n 1 "$0" "$@"
fi

hq="$build/korvella-hq"
demo="${KORVELLA_CHAIN_DEMO_DIR:-$build/chain-demo}"
shots="${KORVELLA_CHAIN_SHOTS:-$here/screenshots}"
port=8780
rm -rf "$demo"
mkdir -p "$demo" "$shots"
# The broker and the database run as users of their own: their directory
# must be reachable by them, so it lives under /tmp.
work=$(mktemp -d /tmp/korvella-chain-demo.XXXXXX)
chmod 0755 "$work"
pids=()
cleanup() {
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null || true
    done
    for p in "${pids[@]}"; do
        wait "$p" 2>/dev/null || true
    done
    "$here/scripts/chain-broker" stop "$work/broker" || true
    "$here/scripts/chain-db" stop "$work/db" || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "run.sh: starting the broker and PostgreSQL"
"$here/scripts/chain-broker" start "$work/broker"
db_url=$("$here/scripts/chain-db" start "$work/db")
venues=(xinjiekou hexi xianlin)
for v in "${venues[@]}"; do
    "$hq" venue add "$v" --passwd "$work/broker/passwd" --acl "$work/broker/acl" 2>/dev/null \
        | sed -n 's/^chainPassword=//p' >"$work/$v.secret"
    chmod 0600 "$work/$v.secret"
done
"$here/scripts/chain-broker" reload "$work/broker"

(umask 077 && openssl rand -hex 8 >"$demo/overview.password")
"$hq" user set demo --users "$demo/users.json" <"$demo/overview.password"
"$hq" serve --db "$db_url" --broker mqtts://localhost:8883 \
    --ca-file "$work/broker/tls/ca.crt" --password-file "$work/broker/hq.secret" \
    --listen "$KORVELLA_DESK_ADDR:$port" --users "$demo/users.json" 2>"$demo/hq.log" &
pids+=($!)
sleep 1
ca="$work/broker/tls/ca.crt"
"$here/scripts/chain-demo-venue" xinjiekou "$work/xinjiekou.secret" "$ca" --rooms 24 --pace 6 \
    --wait 45 >>"$demo/venues.log" 2>&1 &
pids+=($!)
"$here/scripts/chain-demo-venue" hexi "$work/hexi.secret" "$ca" --rooms 16 --pace 9 --wait 80 \
    --fire 2 >>"$demo/venues.log" 2>&1 &
pids+=($!)
"$here/scripts/chain-demo-venue" xianlin "$work/xianlin.secret" "$ca" --rooms 32 --pace 4 \
    --wait 150 >>"$demo/venues.log" 2>&1 &
pids+=($!)

url="http://$KORVELLA_DESK_ADDR:$port/"
echo "run.sh: headquarters' overview (inside the sandbox): $url"
echo "run.sh: log in as demo, password in $demo/overview.password; headquarters logs to $demo/hq.log"
# Tonight's figures are counted every few seconds: the picture waits for them.
sleep "${KORVELLA_CHAIN_SHOT_DELAY:-8}"
if "$here/scripts/chain-overview-shot" "$url" demo "$demo/overview.password" \
    "$shots/chain-overview.png" 1280 800; then
    echo "run.sh: a screenshot of the overview: $shots/chain-overview.png"
else
    echo "run.sh: no screenshot of the overview (see $demo/hq.log)" >&2
fi
if [ -n "${KORVELLA_CHAIN_DEMO_SECONDS:-}" ]; then
    sleep "$KORVELLA_CHAIN_DEMO_SECONDS"
    exit 0
fi
echo "run.sh: the demo chain runs until Ctrl-C"
while kill -0 "${pids[0]}" 2>/dev/null; do
    sleep 1
done
echo "run.sh: headquarters stopped; see $demo/hq.log" >&2
exit 1
