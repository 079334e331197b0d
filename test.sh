#!/bin/bash
# ./test.sh: installs what is missing, builds, runs every fuzz target for a
# few seconds and every test inside the private network sandbox. Exits
# non-zero on any failure.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
scripts/install-deps.sh
scripts/build.sh Release build
# Short runs of every fuzz target (clang with sanitizers, build-fuzz/; about
# two minutes with the build). KORVELLA_FUZZ_SECONDS=0 skips them.
fuzz_seconds=${KORVELLA_FUZZ_SECONDS:-6}
fuzz_status=0
if [ "$fuzz_seconds" != 0 ]; then
    scripts/fuzz -t "$fuzz_seconds" || fuzz_status=$?
fi
cd build
status=0
"$here/scripts/sandbox" ctest --output-on-failure --no-tests=error -j2 "$@" || status=$?
if [ "$fuzz_status" -ne 0 ]; then
    echo "test.sh: the fuzz targets failed (see above)" >&2
    [ "$status" -ne 0 ] || status=$fuzz_status
fi
exit "$status"
