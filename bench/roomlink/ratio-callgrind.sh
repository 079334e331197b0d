#!/bin/bash
# bench/roomlink/ratio-callgrind.sh [BUILD_DIR]
# Counts the instructions of both receive benchmarks under callgrind (fixed
# iteration counts, inside the sandbox) and prints their ratio.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$src/build}")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
n=20000
for bm in BareParse ReceivePath; do
    KORVELLA_BENCH_ITERATIONS=$n "$src/scripts/sandbox" valgrind --tool=callgrind \
        --toggle-collect="*BM_$bm*" --callgrind-out-file="$out/$bm.out" \
        "$build/bench/roomlink/bench_receive" --benchmark_filter="BM_$bm" >/dev/null 2>&1
done
ir() { callgrind_annotate "$out/$1.out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'; }
bare=$(ir BareParse)
whole=$(ir ReceivePath)
echo "instructions per datagram: bare parse $((bare / n)), receive path $((whole / n))"
awk -v a="$whole" -v b="$bare" 'BEGIN { printf "receive path / bare parse (instructions) = %.2f (goal: at most 2.00)\n", a / b }'
