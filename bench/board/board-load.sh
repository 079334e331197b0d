#!/bin/bash
# bench/board/board-load.sh [SECONDS [BUILD_DIR]]
#
# The room status board as a venue PC without a graphics chip shows it:
# 30 rooms reporting (korvella-stbsim on the STB host of the network
# sandbox), the copyright-fee display on and every third room's renewal
# reminder animating, on a private Xvfb display whose OpenGL is Mesa's
# llvmpipe (drawn by the processor). Three runs, one after the other, each
# on a display of its own: the software scene graph (--renderer software),
# OpenGL (--renderer gl) and the program's own choice. Each run starts the
# manager with a member of staff's log-in (korvella_board), waits until
# the board is up and measures for SECONDS (default 40) the processor time
# of the manager and of the X server and the manager's resident memory.
# Prints the three side by side, the ratios OpenGL / software, and the
# automatic choice against the goal: at most 3 % of one core, at most 80 MB.
# Not a test: run by hand, the figures depend on the machine and its load.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"

usage() { sed -n '2,16p' "$0" >&2; exit 2; }

if [ "${1:-}" = "--measure" ]; then
    # One run, on the X display of scripts/xvfb-run-safe: --measure MODE
    # SECONDS BUILD_DIR. Prints one "result" line.
    mode=$2
    seconds=$3
    build=$4
    sim="$build/tools/stbsim/korvella-stbsim"
    board="$build/bench/board/korvella_board"
    work=$(mktemp -d /tmp/korvella-board.XXXXXX)
    pids=()
    finish() {
        for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
        for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
        rm -rf "$work"
    }
    trap finish EXIT

    mkdir -p "$work/config"
    printf '{\n    "korvellaConfig": {\n        "copyrightPayment": "1"\n    }\n}\n' \
        >"$work/config/korvella.conf"
    "$sim" --rooms 30 --write-room-data "$work/config/roomData.conf" --write-only
    due=$(seq -s, 1003 3 1030)
    ip netns exec "$KORVELLA_NETNS_STB" "$sim" --rooms 30 --renewal-due "$due" --seed 7 \
        </dev/null >/dev/null 2>"$work/stbsim.err" &
    pids+=("$!")

    args=()
    case "$mode" in
        software) args=(--renderer software) ;;
        gl) args=(--renderer gl) ;;
        auto) ;;
    esac
    (cd "$work" && exec env -u QT_QUICK_BACKEND -u QMLSCENE_DEVICE KORVELLA_NO_SPEECH=1 \
        "$board" "${args[@]}" >"$work/board.out" 2>"$work/board.err") &
    pid=$!
    pids+=("$pid")
    for _ in $(seq 600); do
        grep -q '^board ' "$work/board.out" 2>/dev/null && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q '^board ' "$work/board.out" 2>/dev/null; then
        cat "$work/board.err" >&2
        echo "board-load: the board of run '$mode' did not come up" >&2
        exit 1
    fi

    # utime + stime of a process, in clock ticks (fields 14 and 15 of
    # /proc/PID/stat, counted after the command name in parentheses).
    ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
    rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
    xpid=$KORVELLA_XVFB_PID
    p0=$(ticks "$pid")
    x0=$(ticks "$xpid")
    t0=$(date +%s.%N)
    rss_max=0
    rss_sum=0
    for _ in $(seq "$seconds"); do
        sleep 1
        r=$(rss_kb "$pid")
        rss_sum=$((rss_sum + r))
        [ "$r" -gt "$rss_max" ] && rss_max=$r
    done
    p1=$(ticks "$pid")
    x1=$(ticks "$xpid")
    t1=$(date +%s.%N)
    rss_end=$(rss_kb "$pid")
    hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
    hz=$(getconf CLK_TCK)
    read -r tiles renewing < <(sed -n 's/^board tiles=\([0-9]*\) renewing=\([0-9]*\).*/\1 \2/p' "$work/board.out")
    renderer=$(grep -m1 'renderer: ' "$work/board.err" | sed 's/^korvella: //')
    awk -v m="$mode" -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" \
        -v re="$rss_end" -v rm="$rss_max" -v ra="$((rss_sum / seconds))" -v hwm="$hwm" \
        -v tiles="$tiles" -v renewing="$renewing" -v r="$renderer" 'BEGIN {
            s = t1 - t0
            printf "result %s %.2f %.2f %.1f %.1f %.1f %.1f %d %d %s\n", m, 100 * p / hz / s,
                100 * x / hz / s, re / 1024, ra / 1024, rm / 1024, hwm / 1024, tiles, renewing, r
        }'
    exit 0
fi

seconds=${1:-40}
if ! [[ "$seconds" =~ ^[1-9][0-9]{0,3}$ ]]; then
    echo "board-load: SECONDS takes a number of seconds from 1 to 9999, not '$seconds'" >&2
    usage
fi
build=$(realpath -m "${2:-$src/build}")

if [ -z "${KORVELLA_NETNS_DESK:-}" ]; then
    if ! cmake --build "$build" -j2 --target korvella_board korvella-stbsim >/dev/null; then
        echo "board-load: the build failed (scripts/build.sh Release first)" >&2
        exit 1
    fi
    exec "$src/scripts/sandbox" -n 30 "$0" "$seconds" "$build"
fi

echo "board-load: 30 rooms, fee display on, every third room's renewal reminder animating;"
echo "board-load: private Xvfb display (Mesa llvmpipe), ${seconds} s per scene graph, one after the other"
results=()
for mode in software gl auto; do
    line=$("$src/scripts/xvfb-run-safe" "$0" --measure "$mode" "$seconds" "$build" | grep '^result ')
    results+=("$line")
done

printf '%s\n' "${results[@]}" | awk '
    BEGIN {
        name["software"] = "software scene graph"
        name["gl"] = "OpenGL (llvmpipe)"
        name["auto"] = "automatic choice"
        printf "%-22s %10s %10s %10s %10s %10s %8s\n", "", "manager", "X server", "RSS end",
            "RSS mean", "RSS peak", "tiles"
        printf "%-22s %10s %10s %10s %10s %10s %8s\n", "", "% of core", "% of core", "MB", "MB",
            "MB", "renew"
    }
    {
        m = $2; cpu[m] = $3; xcpu[m] = $4; rss[m] = $5; mean[m] = $6; peak[m] = $7; hwm[m] = $8
        printf "%-22s %10.2f %10.2f %10.1f %10.1f %10.1f %5d/%-2d\n", name[m], $3, $4, $5, $6, $8,
            $9, $10
        line = $11
        for (i = 12; i <= NF; ++i)
            line = line " " $i
        chosen[m] = line
    }
    END {
        printf "\nautomatic: %s\n", chosen["auto"]
        if (cpu["software"] > 0 && mean["software"] > 0)
            printf "OpenGL / software: processor %.1f x (with the X server %.1f x), resident memory %.1f x (peak %.1f x)\n",
                cpu["gl"] / cpu["software"],
                (cpu["gl"] + xcpu["gl"]) / (cpu["software"] + xcpu["software"]),
                mean["gl"] / mean["software"], hwm["gl"] / hwm["software"]
        ok = cpu["auto"] <= 3 && hwm["auto"] <= 80
        printf "goal for the automatic choice (<= 3 %% of a core, <= 80 MB): %.2f %%, %.1f MB peak: %s\n",
            cpu["auto"], hwm["auto"], ok ? "met" : "NOT met"
    }'
