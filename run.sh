#!/bin/bash
# ./run.sh          demo venue: the manager in a private network sandbox
# ./run.sh --lan    the manager on this machine's real network (a real venue)
# ./run.sh --chain  a demo chain in the sandbox: broker, PostgreSQL, headquarters
#                   with its web overview and three simulated venues
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"

mode=demo
case "${1:-}" in
    "") ;;
    --lan) mode=lan ;;
    --chain) mode=chain ;;
    -h|--help) sed -n '2,5p' "$0"; exit 0 ;;
    *) echo "usage: ./run.sh [--lan | --chain]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
scripts/build.sh Release build >/dev/null

if [ "$mode" = lan ]; then
    # A real venue: the configuration lives in ./config of the working directory.
    exec build/korvella
fi

if [ "$mode" = chain ]; then
    exec scripts/demo-chain.sh
fi

# Demo venue: its own working directory, so no real configuration is touched.
demo="$here/build/demo"
mkdir -p "$demo"
cd "$demo"
exec "$here/scripts/demo.sh"
