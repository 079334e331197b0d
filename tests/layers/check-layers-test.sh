#!/bin/bash
# The layer check on the real tree, and on small trees that break a rule:
# each must be refused.
set -euo pipefail
check="$1/scripts/check-layers"
"$check" "$1/src"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tree() { rm -rf "$tmp/src"; mkdir -p "$tmp/src"/{a,b,glue/m,app}; }
put() { printf '#include "%s"\n' "$2" >"$tmp/src/$1"; }
refused() {
    if "$check" "$tmp/src" 2>"$tmp/err"; then
        echo "check-layers accepted $1" >&2
        exit 1
    fi
    grep -q "$2" "$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
}

tree; put a/a.h b.h; put b/b.h a.h
refused "a cycle between two plain folders" "cycle: a -> b"
tree; put a/a.h m.h; put glue/m/m.h a.h
refused "a plain folder including the glue" "includes m.h of glue/m"
tree; put glue/m/m.h main.h; put app/main.h m.h
refused "the glue including the app" "includes main.h of app"
tree; put app/main.h m.h; put glue/m/m.h a.h; put a/a.h x.h
"$check" "$tmp/src" >/dev/null
echo "check-layers: refuses cycles and upward includes"
