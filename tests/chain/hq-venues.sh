#!/bin/bash
# korvella-hq venue add/list/remove: mosquitto's password file (written by
# mosquitto_passwd) and one ACL block per venue, other lines kept; bad or
# repeated names refused without touching the files.
set -euo pipefail
hq=${KORVELLA_BINARY_DIR:?}/korvella-hq
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
files=(--passwd "$d/passwd" --acl "$d/acl")
printf 'user hq\ntopic readwrite korvella/#\n' >"$d/acl"

"$hq" venue add v1 "${files[@]}" >"$d/v1.out" 2>/dev/null
"$hq" venue add v-2 "${files[@]}" >/dev/null 2>&1
grep -qx 'chainVenue=v1' "$d/v1.out" || fail "no chainVenue printed"
pw=$(sed -n 's/^chainPassword=//p' "$d/v1.out")
[ ${#pw} -eq 32 ] || fail "password '$pw'"
[ "$("$hq" venue list --acl "$d/acl" | tr '\n' ' ')" = "v1 v-2 " ] || fail "list"
grep -q '^v1:\$7\$' "$d/passwd" || fail "v1 has no hashed password"
grep -c '^v' "$d/passwd" | grep -qx 2 || fail "two passwords expected"
grep -qx 'topic write korvella/v1/events' "$d/acl" || fail "v1 cannot publish its events"
grep -qx 'topic read korvella/v1/replay' "$d/acl" || fail "v1 cannot read its replays"
if grep -q 'topic write korvella/v1/replay\|topic readwrite korvella/v1' "$d/acl"; then
    fail "v1 may publish its own replay requests"
fi

before=$(md5sum "$d/acl" "$d/passwd")
for bad in "" all V1 "a/b" "a+" "#" "$(printf 'x%.0s' $(seq 33))" v1 hq; do
    if "$hq" venue add "$bad" "${files[@]}" >/dev/null 2>&1; then
        fail "the name '$bad' was accepted"
    fi
done
if "$hq" venue remove nosuch "${files[@]}" >/dev/null 2>&1; then
    fail "removing an unknown venue succeeded"
fi
[ "$(md5sum "$d/acl" "$d/passwd")" = "$before" ] || fail "a refused command changed the files"

"$hq" venue remove v1 "${files[@]}" 2>/dev/null
[ "$("$hq" venue list --acl "$d/acl")" = "v-2" ] || fail "list after remove"
if grep -q 'v1' "$d/acl" "$d/passwd"; then fail "v1 is still there"; fi
head -2 "$d/acl" | diff - <(printf 'user hq\ntopic readwrite korvella/#\n') >/dev/null \
    || fail "headquarters' own lines changed"
echo PASS
