#!/bin/bash
# korvella-hq user set/list/remove: the password from standard input only,
# kept as a salted digest in an owner-only file; bad names, empty passwords
# and a damaged file refused without touching it.
set -euo pipefail
hq=${KORVELLA_BINARY_DIR:?}/korvella-hq
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
u=(--users "$d/users.json")

echo 'first secret' | "$hq" user set owner "${u[@]}" || fail "set owner"
printf 'second secret\n' | "$hq" user set ana.li "${u[@]}" || fail "set ana.li"
[ "$(stat -c %a "$d/users.json")" = 600 ] || fail "the users file is not owner-only"
! grep -q secret "$d/users.json" || fail "a password in the clear"
grep -q '"owner": "pbkdf2-sha256\$' "$d/users.json" || fail "no salted digest"
[ "$("$hq" user list "${u[@]}")" = "$(printf 'ana.li\nowner')" ] || fail "list"

cp "$d/users.json" "$d/before"
for name in 'bad name' '' "$(printf 'x%.0s' $(seq 33))" 'a/b'; do
    if echo pw | "$hq" user set "$name" "${u[@]}" 2>/dev/null; then
        fail "the name '$name' was taken"
    fi
done
if "$hq" user set empty "${u[@]}" </dev/null 2>/dev/null; then
    fail "no password was taken"
fi
if echo pw | "$hq" user set owner 2>/dev/null; then
    fail "no users file was taken"
fi
if "$hq" user remove nobody "${u[@]}" 2>/dev/null; then
    fail "an unknown user was removed"
fi
cmp -s "$d/before" "$d/users.json" || fail "a refused command changed the file"

# A new password replaces the old digest.
echo 'third secret' | "$hq" user set owner "${u[@]}"
cmp -s "$d/before" "$d/users.json" && fail "the password did not change"
"$hq" user remove ana.li "${u[@]}"
[ "$("$hq" user list "${u[@]}")" = owner ] || fail "remove"

echo '{broken' >"$d/users.json"
if echo pw | "$hq" user set x "${u[@]}" 2>/dev/null; then
    fail "a damaged file was overwritten"
fi
[ "$(cat "$d/users.json")" = '{broken' ] || fail "the damaged file changed"
echo PASS
