#!/bin/bash
# ./run.sh --chain's demo chain starts in the network sandbox (a nested one
# with its venues), its three real managers come online at headquarters, it
# prints the overview's URL and writes a screenshot of it, and stops cleanly.
set -euo pipefail
src=${KORVELLA_SOURCE_DIR:?}
d=$(mktemp -d /tmp/korvella-chain-demo-test.XXXXXX)
trap 'rm -rf "$d"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
KORVELLA_BUILD_DIR=${KORVELLA_BINARY_DIR:?} KORVELLA_CHAIN_DEMO_DIR="$d/demo" \
    KORVELLA_CHAIN_SHOTS="$d/shots" KORVELLA_CHAIN_DEMO_SECONDS=0 \
    "$src/scripts/demo-chain.sh" >"$d/out" 2>&1 || { cat "$d/out"; fail "the demo failed"; }
cat "$d/out"
grep -q "overview (inside the sandbox): http://10.213.7.1:8780/" "$d/out" || fail "no URL"
grep -q "a screenshot of the overview: $d/shots/chain-overview.png" "$d/out" || fail "no path"
[ "$(head -c 8 "$d/shots/chain-overview.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] \
    || fail "the screenshot is no PNG"
[ "$(stat -c %s "$d/shots/chain-overview.png")" -gt 20000 ] || fail "the screenshot is empty"
grep -q "a screenshot of the weeks view: $d/shots/chain-weeks.png" "$d/out" || fail "no weeks view"
[ "$(stat -c %s "$d/shots/chain-weeks.png")" -gt 20000 ] || fail "the weeks view is empty"
[ "$(stat -c %a "$d/demo/overview.password")" = 600 ] || fail "the password file is readable"
grep -q "demo logged in" "$d/demo/hq.log" || fail "the screenshot did not log in"
! grep -q "$(cat "$d/demo/overview.password")" "$d/demo/hq.log" "$d/out" || fail "password logged"
# Three venues are real managers with simulated rooms, online at
# headquarters, and stopped cleanly at the end.
for v in xinjiekou hexi xianlin; do
    grep -q "venue $v is online at headquarters" "$d/out" || fail "$v did not come online"
    grep -q "signal 15, closing down" "$d/demo/venues/$v/korvella.log" || fail "$v not stopped"
    grep -q '"event":"ready"' "$d/demo/venues/$v/stbsim.jsonl" || fail "$v has no rooms"
done
# Nothing of the demo is left running.
! pgrep -f "$d/demo/users.json" >/dev/null || fail "headquarters still runs"
echo PASS
