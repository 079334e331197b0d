#!/bin/bash
# Starts the demo chain (run by ./run.sh --chain) inside the network
# sandbox with three more venues (scripts/sandbox --venues 3): the broker
# (mosquitto, TLS from a test authority) and PostgreSQL as
# scripts/chain-broker and scripts/chain-db start them, on the headquarters
# address; headquarters (korvella-hq serve with its web overview on the
# desk's address, port 8780); three simulated venues and a fourth one:
#   xinjiekou, hexi, xianlin
#             the real manager (offscreen, no window) in a venue of its own,
#             with rooms played by korvella-stbsim on that venue's STB host
#             (24, 16 and 32 rooms, guests calling; nobody reads the calls,
#             some rooms withdraw theirs)
#   gulou     scripts/chain-demo-venue, a light publisher in place of a
#             manager: its fire alarm (a manager learns of one from a fire
#             panel on its serial port, which the demo has not) and its calls
#             read by staff earlier tonight fill the overview's figures at
#             once
# The venues have titles and eight weeks of generated nights before tonight
# (bench/hqhistorygen). It logs in to the overview with headless Chromium,
# writes screenshots of it and of the weeks view
# (screenshots/chain-overview.png, chain-weeks.png) and runs until Ctrl-C (or for
# KORVELLA_CHAIN_DEMO_SECONDS seconds). The overview's user is "demo"; its
# password is made fresh on every run, in build/chain-demo/overview.password.
# Each real venue's working directory (config/, history.db, the manager's
# and the simulator's output) is build/chain-demo/venues/NAME; a chain-wide
# message from headquarters shows in stbsim.jsonl there.
# KORVELLA_CHAIN_DEMO_DIR and KORVELLA_CHAIN_SHOTS put the demo's files and
# the screenshot elsewhere (the test does).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KORVELLA_BUILD_DIR:-$here/build}"
export KORVELLA_BUILD_DIR="$build"
# A sandbox of its own (also inside another one): three more venues, each
# with up to 32 rooms.
if [ "${KORVELLA_VENUES:-0}" -lt 3 ]; then
    exec "$here/scripts/sandbox" -n 32 --venues 3 "$0" "$@"
fi

hq="$build/korvella-hq"
sim="$build/tools/stbsim/korvella-stbsim"
manager="$build/korvella"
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
"$here/scripts/chain-broker" start "$work/broker" --bind "$KORVELLA_HQ_ADDR"
db_url=$("$here/scripts/chain-db" start "$work/db")
real=(xinjiekou hexi xianlin)
venues=("${real[@]}" gulou)
declare -A titles=([xinjiekou]="新街口店" [hexi]="河西店" [xianlin]="仙林店" [gulou]="鼓楼店")
for v in "${venues[@]}"; do
    "$hq" venue add "$v" --passwd "$work/broker/passwd" --acl "$work/broker/acl" \
        --db "$db_url" --title "${titles[$v]}" 2>/dev/null \
        | sed -n 's/^chainPassword=//p' >"$work/$v.secret"
    chmod 0600 "$work/$v.secret"
done
# Eight weeks of nights before tonight, for the weeks view.
if [ -x "$build/bench/hqhistorygen" ]; then
    "$build/bench/hqhistorygen" --db "$db_url" --names "$(IFS=,; echo "${venues[*]}")" \
        --weeks 8 --calls 40 --nights-only 1 >/dev/null
else
    echo "run.sh: no $build/bench/hqhistorygen: the weeks view has tonight only" >&2
fi
"$here/scripts/chain-broker" reload "$work/broker"

(umask 077 && openssl rand -hex 8 >"$demo/overview.password")
"$hq" user set demo --users "$demo/users.json" <"$demo/overview.password"
broker="mqtts://$KORVELLA_HQ_ADDR:8883"
"$hq" serve --db "$db_url" --broker "$broker" \
    --ca-file "$work/broker/tls/ca.crt" --password-file "$work/broker/hq.secret" \
    --listen "$KORVELLA_DESK_ADDR:$port" --users "$demo/users.json" 2>"$demo/hq.log" &
pids+=($!)
sleep 1
ca="$work/broker/tls/ca.crt"

# A real venue: venue K of the sandbox, the manager on its desk and
# korvella-stbsim on its STB host, in a working directory of its own.
real_venue() {
    local name=$1 k=$2 rooms=$3
    shift 3
    local dir="$demo/venues/$name" ns_desk ns_stb addrs
    ns_desk=$(printenv "KORVELLA_VENUE${k}_NETNS_DESK")
    ns_stb=$(printenv "KORVELLA_VENUE${k}_NETNS_STB")
    addrs=$(printenv "KORVELLA_VENUE${k}_STB_ADDRS")
    mkdir -p "$dir/config"
    "$sim" --rooms "$rooms" --write-room-data "$dir/config/roomData.conf" --write-only
    # The venue's chain settings; the password only in this owner-only file.
    (umask 077 && python3 - "$name" "$work/$name.secret" "$broker" "$ca" \
        >"$dir/config/korvella.conf" <<'PY'
import json, sys
venue, secret, broker, ca = sys.argv[1:]
settings = {'chainBroker': broker, 'chainVenue': venue, 'chainCaFile': ca,
            'chainPassword': open(secret, encoding='utf-8').read().strip()}
print(json.dumps({'korvellaConfig': settings}, indent=4))
PY
    )
    (cd "$dir" && exec ip netns exec "$ns_stb" "$sim" --rooms "$rooms" --addresses "$addrs" "$@" \
        </dev/null >stbsim.jsonl 2>stbsim.err) &
    pids+=($!)
    (cd "$dir" && QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software KORVELLA_NO_SPEECH=1 \
        exec ip netns exec "$ns_desk" "$manager" </dev/null >korvella.log 2>&1) &
    pids+=($!)
    echo "run.sh: venue $name: the manager with $rooms simulated rooms, in $dir"
}
real_venue xinjiekou 1 24 --service-rate 6 --locked 1004,1009,1015,1021 --offline 1012
real_venue hexi 2 16 --service-rate 4 --locked 1006,1013
real_venue xianlin 3 32 --service-rate 8 --locked 1003,1011,1017,1025,1030
"$here/scripts/chain-demo-venue" gulou "$work/gulou.secret" "$ca" --rooms 20 --pace 9 --wait 80 \
    --fire 2 --host "$KORVELLA_HQ_ADDR" >>"$demo/venues.log" 2>&1 &
pids+=($!)
echo "run.sh: venue gulou: a light publisher with a fire alarm (log in $demo/venues.log)"

url="http://$KORVELLA_DESK_ADDR:$port/"
echo "run.sh: headquarters' overview (inside the sandbox): $url"
echo "run.sh: log in as demo, password in $demo/overview.password; headquarters logs to $demo/hq.log"
# The real venues come online at headquarters once their managers run.
online() {
    PGPASSWORD=$(cat "$work/db/db.secret") psql -h 127.0.0.1 -U korvella -d korvella -Atc \
        "SELECT venue FROM venues WHERE online AND venue IN ('xinjiekou', 'hexi', 'xianlin')
         ORDER BY 1" \
        2>/dev/null | tr '\n' ' '
}
for _ in $(seq 60); do
    [ "$(online)" = "hexi xianlin xinjiekou " ] && break
    sleep 0.5
done
for v in "${real[@]}"; do
    case " $(online)" in
        *" $v "*) echo "run.sh: venue $v is online at headquarters" ;;
        *) echo "run.sh: venue $v is not online at headquarters (see $demo/venues/$v)" >&2 ;;
    esac
done
# Tonight's figures are counted every few seconds: the picture waits for them.
sleep "${KORVELLA_CHAIN_SHOT_DELAY:-8}"
if "$here/scripts/chain-overview-shot" "$url" demo "$demo/overview.password" \
    "$shots/chain-overview.png" 1280 800; then
    echo "run.sh: a screenshot of the overview: $shots/chain-overview.png"
else
    echo "run.sh: no screenshot of the overview (see $demo/hq.log)" >&2
fi
if "$here/scripts/chain-overview-shot" "$url" demo "$demo/overview.password" \
    "$shots/chain-weeks.png" 1280 800 zh-CN weeks; then
    echo "run.sh: a screenshot of the weeks view: $shots/chain-weeks.png"
else
    echo "run.sh: no screenshot of the weeks view (see $demo/hq.log)" >&2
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
