#!/bin/bash
# The chain's real components as the project's scripts start them, inside the
# network sandbox: the broker takes TLS from the test authority and wants a
# password; the database takes connections with the URL it printed.
set -euo pipefail
src=${KORVELLA_SOURCE_DIR:?}
d=$(mktemp -d /tmp/korvella-chain.XXXXXX)
chmod 0755 "$d"
cleanup() {
    "$src/scripts/chain-broker" stop "$d/broker" || true
    "$src/scripts/chain-db" stop "$d/db" || true
    rm -rf "$d"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$src/scripts/chain-broker" start "$d/broker"
url=$("$src/scripts/chain-db" start "$d/db" --port 5433)
secret=$(cat "$d/broker/hq.secret")
tls=(-h localhost -p 8883 --cafile "$d/broker/tls/ca.crt")

# TLS with the test authority and the right password: a QoS 1 message arrives.
mosquitto_sub "${tls[@]}" -u hq -P "$secret" -t 'korvella/#' -C 1 -W 10 -v >"$d/got" &
sub=$!
# The subscription may not be in place yet when the first message goes:
# publish again until the subscriber has its message (or gives up).
for _ in $(seq 40); do
    kill -0 $sub 2>/dev/null || break
    mosquitto_pub "${tls[@]}" -u hq -P "$secret" -q 1 -t korvella/a/events -m hello
    sleep 0.25
done
wait $sub || fail "the subscriber received nothing"
[ "$(cat "$d/got")" = "korvella/a/events hello" ] || fail "received '$(cat "$d/got")'"

# A wrong password and a client that does not trust the authority are refused.
if mosquitto_pub "${tls[@]}" -u hq -P wrong -q 1 -t korvella/a/events -m x 2>/dev/null; then
    fail "a wrong password was accepted"
fi
if mosquitto_pub -h localhost -p 8883 --capath /nonexistent -u hq -P "$secret" -q 1 \
    -t korvella/a/events -m x 2>/dev/null; then
    fail "a broker certificate from the test authority was trusted without it"
fi
# Anonymous clients are refused on the plain listener too.
if mosquitto_pub -h 127.0.0.1 -p 1883 -q 1 -t korvella/a/events -m x 2>/dev/null; then
    fail "an anonymous client was accepted"
fi

# The database runs as nobody and takes the printed URL.
[ "$(psql "$url" -tAc 'select current_user')" = korvella ] || fail "database log-in"
owner=$(ps -o user= -p "$(head -1 "$d/db/pgdata/postmaster.pid")")
[ "$owner" = nobody ] || fail "postgres runs as $owner"
owner=$(ps -o user= -p "$(cat "$d/broker/mosquitto.pid")")
[ "$owner" = mosquitto ] || fail "mosquitto runs as $owner"
echo PASS
