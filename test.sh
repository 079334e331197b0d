#!/bin/bash
# ./test.sh: installs what is missing, builds, and runs every test inside
# the private network sandbox. Exits non-zero on any failure.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
scripts/install-deps.sh
scripts/build.sh Release build
cd build
exec "$here/scripts/sandbox" ctest --output-on-failure --no-tests=error -j2 "$@"
