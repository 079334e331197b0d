#!/bin/bash
# bench/board/board-load.sh [SECONDS [BUILD_DIR]]
#
# The room status board as a venue PC without a graphics chip shows it, on
# private Xvfb displays whose OpenGL is Mesa's llvmpipe (drawn by the
# processor), inside the network sandbox; every run is bounded in time.
# 1. Processor: 30 rooms reporting (korvella-stbsim), the copyright-fee
#    display on; the animated board (every third room's renewal reminder
#    blinking) and the board with calls pending (every third room has
#    called and nobody reads: its tile turns orange, its wait chip
#    flashes, the call list counts the ages) against the same board with
#    neither, on the automatic renderer and on forced OpenGL, SECONDS
#    (default 15) each, one after the other. Processor time of the manager plus the X server,
#    resident memory, and the frames drawn a second
#    (QQuickWindow::frameSwapped). Goal: animated and calls pending each
#    <= 1.3 x static (automatic renderer); frames: static 0, animated and
#    calls pending <= 4 a second.
# 2. Start-up: launch to the first frame of the log-in page against a bare
#    qmlscene showing one text (bare-text.qml, on the software scene graph
#    the manager chooses here), three each after one that fills the caches,
#    the medians; and the manager's stages (KORVELLA_STARTUP_TIMES), with
#    the one that dominates. Goal <= 2 x.
# 3. Memory: a static board of 200 rooms against a bare window with the
#    same grid of 200 rectangles and texts (bare-grid.qml, qmlscene, the
#    software scene graph the manager chooses here), and the difference by
#    what the resident pages hold (/proc/PID/smaps). Goal <= 1.15 x.
# The bare windows run without the X server's OpenGL integration
# (QT_XCB_GL_INTEGRATION=none): qmlscene loads Mesa's driver (some 50 MB)
# even for the software scene graph, the manager tries OpenGL in a helper
# process and never loads it.
# KORVELLA_BOARD_CPU_ONLY=1: part 1 only.
# Not a test: run by hand, the figures depend on the machine and its load.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"

usage() { sed -n '2,32p' "$0" >&2; exit 2; }

# utime + stime of a process, in clock ticks (fields 14 and 15 of
# /proc/PID/stat, counted after the command name in parentheses).
ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# Resident memory (kB) by what it holds, from /proc/PID/smaps, one line:
# "heap=N qt=N plugins=N libs=N gl=N fonts=N program=N files=N".
rss_parts() {
    awk -v program="$(readlink "/proc/$1/exe")" '
        /^[0-9a-f]+-[0-9a-f]+ / {
            path = NF >= 6 ? $6 : ""
            if (path == "" || path ~ /^\[/) part = "heap"
            else if (path == program) part = "program"
            else if (path ~ /\/qt5\/(qml|plugins)\//) part = "plugins"
            else if (path ~ /libQt5/) part = "qt"
            else if (path ~ /(libGL|libEGL|libgbm|_dri\.so|libLLVM|libglapi|libdrm)/) part = "gl"
            else if (path ~ /(\/fonts\/|fontconfig|\.tt[fc]$|\.otf$)/) part = "fonts"
            else if (path ~ /\.so/) part = "libs"
            else part = "files"
            next
        }
        /^Rss:/ { kb[part] += $2 }
        END {
            printf "heap=%d qt=%d plugins=%d libs=%d gl=%d fonts=%d program=%d files=%d\n",
                kb["heap"], kb["qt"], kb["plugins"], kb["libs"], kb["gl"], kb["fonts"],
                kb["program"], kb["files"]
        }' "/proc/$1/smaps"
}
now_ms() { date +%s%3N; }

# A private working directory with the manager's settings (fee display on)
# and the venue file of ROOMS rooms; the simulator then plays them.
pids=()
work=""
finish() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    [ -n "$work" ] && rm -rf "$work"
}
prepare() { # ROOMS
    work=$(mktemp -d /tmp/korvella-board.XXXXXX)
    trap finish EXIT
    mkdir -p "$work/config"
    printf '{\n    "korvellaConfig": {\n        "copyrightPayment": "1"\n    }\n}\n' \
        >"$work/config/korvella.conf"
    "$sim" --rooms "$1" --write-room-data "$work/config/roomData.conf" --write-only
}
simulate() { # ROOMS [SIM ARGS...]; control lines: echo ... >&3 (see "calls")
    local rooms=$1
    shift
    mkfifo "$work/control"
    ip netns exec "$KORVELLA_NETNS_STB" timeout 600 "$sim" --rooms "$rooms" --seed 7 "$@" \
        <"$work/control" >/dev/null 2>"$work/stbsim.err" &
    pids+=("$!")
    exec 3>"$work/control"
}
start_board() { # [MANAGER ARGS...]; sets pid
    (cd "$work" && exec env -u QT_QUICK_BACKEND -u QMLSCENE_DEVICE KORVELLA_NO_SPEECH=1 \
        timeout 600 "$board" "$@" >"$work/board.out" 2>"$work/board.err") &
    pid=$!
    pids+=("$pid")
}
wait_board() {
    for _ in $(seq 600); do
        grep -q '^board ' "$work/board.out" 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/board.err" >&2
    echo "board-load: the board did not come up" >&2
    exit 1
}
# the process under timeout(1): its child
manager_pid() { pgrep -P "$pid" -n || echo "$pid"; }

if [ "${1:-}" = "--measure" ]; then
    # One run, on the X display of scripts/xvfb-run-safe: --measure MODE
    # ANIMATED SECONDS BUILD_DIR (ANIMATED: yes, no or calls). Prints one
    # "result" line.
    mode=$2
    animated=$3
    seconds=$4
    build=$5
    sim="$build/tools/stbsim/korvella-stbsim"
    board="$build/bench/board/korvella_board"
    prepare 30
    if [ "$animated" = yes ]; then
        simulate 30 --renewal-due "$(seq -s, 1003 3 1030)"
    else
        simulate 30
    fi
    args=()
    [ "$mode" = gl ] && args=(--renderer gl)
    start_board "${args[@]}"
    wait_board
    if [ "$animated" = calls ]; then
        # every third room calls (the open ones reach the board); nobody reads
        for account in $(seq 1003 3 1030); do echo "service $account 加冰块" >&3; done
        sleep 6 # the calls are on the board, and counted by the next report
    fi
    sleep 1
    mpid=$(manager_pid)
    xpid=$KORVELLA_XVFB_PID
    frames() { sed -n 's/^frames //p' "$work/board.out" | tail -n 1; }
    f0=$(frames)
    p0=$(ticks "$mpid")
    x0=$(ticks "$xpid")
    t0=$(date +%s.%N)
    rss_sum=0
    for _ in $(seq "$seconds"); do
        sleep 1
        rss_sum=$((rss_sum + $(rss_kb "$mpid")))
    done
    p1=$(ticks "$mpid")
    x1=$(ticks "$xpid")
    t1=$(date +%s.%N)
    f1=$(frames)
    hz=$(getconf CLK_TCK)
    read -r tiles renewing calling < <(sed -n 's/^board tiles=\([0-9]*\) renewing=\([0-9]*\) calling=\([0-9]*\).*/\1 \2 \3/p' "$work/board.out" | tail -n 1)
    # the calling tiles stand in the "renew" column of the calls-pending run
    [ "$animated" = calls ] && renewing=$calling
    renderer=$(grep -m1 'renderer: ' "$work/board.err" | sed 's/^korvella: //')
    awk -v m="$mode" -v a="$animated" -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v hz="$hz" \
        -v t0="$t0" -v t1="$t1" -v ra="$((rss_sum / seconds))" -v f="$((f1 - f0))" \
        -v tiles="$tiles" -v renewing="$renewing" -v r="$renderer" 'BEGIN {
            s = t1 - t0
            printf "result %s %s %.2f %.2f %.1f %.2f %d %d %s\n", m, a, 100 * p / hz / s,
                100 * x / hz / s, ra / 1024, f / s, tiles, renewing, r
        }'
    exit 0
fi

if [ "${1:-}" = "--startup" ]; then
    # --startup manager|bare BUILD_DIR: milliseconds from the launch to the
    # first frame (the scene graph's own timing lines, stamped in UTC).
    kind=$2
    build=$3
    sim="$build/tools/stbsim/korvella-stbsim"
    board="$build/bench/board/korvella_board"
    prepare 1
    export TZ=UTC QSG_RENDER_TIMING=1 QT_LOGGING_RULES='qt.scenegraph.time.renderloop=true' QT_MESSAGE_PATTERN='%{time yyyy-MM-dd HH:mm:ss.zzz} %{message}'
    t0=$(now_ms)
    if [ "$kind" = manager ]; then
        KORVELLA_STARTUP_TIMES=1 start_board
    else
        (exec env -u QMLSCENE_DEVICE QT_QUICK_BACKEND=software QT_XCB_GL_INTEGRATION=none timeout 60 qmlscene "$here/bare-text.qml" \
            >"$work/board.out" 2>"$work/board.err") &
        pid=$!
        pids+=("$pid")
    fi
    for _ in $(seq 300); do
        grep -qi 'rendered' "$work/board.err" 2>/dev/null && break
        sleep 0.05
    done
    line=$(grep -m1 -i 'rendered' "$work/board.err" || true)
    if [ -z "$line" ]; then
        cat "$work/board.err" >&2
        echo "board-load: no first frame of '$kind'" >&2
        exit 1
    fi
    t1=$(date -u -d "$(cut -c1-23 <<<"$line")" +%s%3N)
    # the manager's stages (KORVELLA_STARTUP_TIMES), each as milliseconds
    # since the one before; the last one up to the first frame
    stages=""
    if [ "$kind" = manager ]; then
        for _ in $(seq 40); do
            grep -q 'start-up navigation' "$work/board.err" && break
            sleep 0.05
        done
        stages=$(awk -v t0="$t0" '/^korvella: start-up / {
                printf " %s=%d", $3, $4 - t0 - prev; prev = $4 - t0 }' "$work/board.err")
    fi
    echo "startup $kind $((t1 - t0))$stages"
    exit 0
fi

if [ "${1:-}" = "--rss" ]; then
    # --rss manager|bare BUILD_DIR: resident memory (kB) of a static
    # 200-room board, or of the bare grid, settled.
    kind=$2
    build=$3
    sim="$build/tools/stbsim/korvella-stbsim"
    board="$build/bench/board/korvella_board"
    prepare 200
    if [ "$kind" = manager ]; then
        simulate 200
        start_board
        wait_board
        sleep 3
        mpid=$(manager_pid)
        renderer=$(grep -m1 'renderer: ' "$work/board.err" | sed 's/^korvella: //')
        echo "parts manager $(rss_parts "$mpid")"
        echo "rss manager $(rss_kb "$mpid") $(sed -n 's/^board tiles=\([0-9]*\).*/\1/p' "$work/board.out") $renderer"
    else
        (exec env QT_QUICK_BACKEND=software QT_XCB_GL_INTEGRATION=none timeout 60 qmlscene "$here/bare-grid.qml" \
            >"$work/board.out" 2>"$work/board.err") &
        pid=$!
        pids+=("$pid")
        sleep 4
        echo "parts bare $(rss_parts "$(manager_pid)")"
        echo "rss bare $(rss_kb "$(manager_pid)")"
    fi
    exit 0
fi

seconds=${1:-15}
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
    exec "$src/scripts/sandbox" -n 200 "$0" "$seconds" "$build"
fi

xrun() { "$src/scripts/xvfb-run-safe" "$0" "$@"; }

echo "board-load: 30 rooms, fee display on; animated: every third room's renewal reminder blinking;"
echo "board-load: calls pending: every third room has called, unread (its tile turns orange, its wait chip flashes)"
echo "board-load: private Xvfb displays (Mesa llvmpipe), ${seconds} s per run, one after the other"
results=()
for mode in auto gl; do
    for animated in yes calls no; do
        results+=("$(xrun --measure "$mode" "$animated" "$seconds" "$build" | grep '^result ')")
    done
done
printf '%s\n' "${results[@]}" | awk '
    BEGIN {
        name["auto"] = "automatic"
        name["gl"] = "OpenGL (llvmpipe)"
        printf "%-18s %-9s %10s %10s %10s %9s %8s\n", "renderer", "board", "manager", "X server",
            "RSS mean", "frames/s", "marked"
        printf "%-18s %-9s %10s %10s %10s %9s %8s\n", "", "", "% of core", "% of core", "MB", "", ""
    }
    {
        m = $2; a = $3; cpu[m, a] = $4 + $5; fps[m, a] = $7
        printf "%-18s %-9s %10.2f %10.2f %10.1f %9.2f %5d/%-2d\n", name[m],
            a == "yes" ? "animated" : (a == "calls" ? "calls" : "static"), $4, $5, $6, $7, $9, $8
        if (m == "auto") {
            line = $10
            for (i = 11; i <= NF; ++i)
                line = line " " $i
            chosen = line
        }
    }
    END {
        printf "\nautomatic: %s\n", chosen
        for (m in name) {
            r = cpu[m, "no"] > 0 ? cpu[m, "yes"] / cpu[m, "no"] : 0
            printf "%s: animated / static, manager + X server: %.2f x (goal <= 1.3 x%s): %s\n",
                name[m], r, m == "auto" ? "" : ", reported", r <= 1.3 ? "met" : "NOT met"
            r = cpu[m, "no"] > 0 ? cpu[m, "calls"] / cpu[m, "no"] : 0
            printf "%s: calls pending / static, manager + X server: %.2f x (goal <= 1.3 x%s): %s\n",
                name[m], r, m == "auto" ? "" : ", reported", r <= 1.3 ? "met" : "NOT met"
        }
        printf "frames a second, automatic: static %.2f (goal 0), animated %.2f, calls pending %.2f (goal <= 4): %s\n",
            fps["auto", "no"], fps["auto", "yes"], fps["auto", "calls"],
            fps["auto", "no"] == 0 && fps["auto", "yes"] <= 4 && fps["auto", "calls"] <= 4 ? "met" : "NOT met"
    }'

[ "${KORVELLA_BOARD_CPU_ONLY:-}" = 1 ] && exit 0

echo
echo "board-load: start-up to the first frame, three launches each after one"
echo "board-load: that fills the caches (compiled QML, the OpenGL probe's answer), medians"
xrun --startup manager "$build" >/dev/null
xrun --startup bare "$build" >/dev/null
man=()
bare=()
stage_lines=()
for _ in 1 2 3; do
    line=$(xrun --startup manager "$build" | sed -n 's/^startup manager //p')
    man+=("${line%% *}")
    stage_lines+=("$line")
    bare+=("$(xrun --startup bare "$build" | sed -n 's/^startup bare //p')")
done
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
m=$(median "${man[@]}")
b=$(median "${bare[@]}")
awk -v m="$m" -v b="$b" -v ml="${man[*]}" -v bl="${bare[*]}" 'BEGIN {
    printf "log-in page: %d ms (%s); bare qmlscene, one text: %d ms (%s)\n", m, ml, b, bl
    printf "start-up ratio: %.2f x (goal <= 2 x): %s\n", m / b, m / b <= 2 ? "met" : "NOT met"
}'
# the stages of the launch with the median time
for line in "${stage_lines[@]}"; do
    [ "${line%% *}" = "$m" ] || continue
    printf '%s\n' "$line" | awk '{
        name["libraries"] = "loading the libraries, up to main()"
        name["application"] = "the application object (display connection, network interface)"
        name["renderer"] = "the renderer choice (OpenGL probe or its remembered answer)"
        name["backend"] = "the backend (messenger, history, serial ports, phones)"
        name["interface"] = "the interface (QML types, the log-in page)"
        name["first-frame"] = "the first frame"
        printf "stages of the %d ms launch:\n", $1
        for (i = 2; i <= NF; ++i) {
            split($i, kv, "=")
            if (kv[1] == "navigation") {
                later = kv[2]
                continue
            }
            printf "  %5d ms  %s\n", kv[2], name[kv[1]]
            if (kv[2] > most) { most = kv[2]; what = name[kv[1]] }
        }
        printf "dominated by %s: %d ms of %d\n", what, most, $1
        if (later != "")
            printf "then, while the log-in page fades in: %d ms for the navigation frame and its pages\n", later
    }'
    break
done

echo
echo "board-load: resident memory, a static board of 200 rooms against the bare grid"
rm_out=$(xrun --rss manager "$build")
rb_out=$(xrun --rss bare "$build")
rm_line=$(grep '^rss ' <<<"$rm_out")
rb_line=$(grep '^rss ' <<<"$rb_out")
awk -v a="$rm_line" -v b="$rb_line" 'BEGIN {
    split(a, m, " "); split(b, r, " ")
    printf "manager, %d tiles: %.1f MB; bare grid of 200 (qmlscene, software): %.1f MB\n",
        m[4], m[3] / 1024, r[3] / 1024
    printf "memory ratio: %.2f x (goal <= 1.15 x): %s\n", m[3] / r[3],
        m[3] / r[3] <= 1.15 ? "met" : "NOT met"
}'
# where the difference lies, by what the resident pages hold (smaps)
awk -v a="$(grep '^parts ' <<<"$rm_out")" -v b="$(grep '^parts ' <<<"$rb_out")" 'BEGIN {
    name["heap"] = "heap and other anonymous memory"
    name["qt"] = "Qt libraries"
    name["plugins"] = "Qt plugins and QML modules"
    name["libs"] = "other libraries"
    name["gl"] = "OpenGL driver"
    name["fonts"] = "fonts and their configuration"
    name["program"] = "the program (code, built-in resources)"
    name["files"] = "other mapped files (compiled QML cache, locale)"
    n = split(a, m, " "); split(b, r, " ")
    printf "%-48s %9s %9s %9s\n", "resident MB", "manager", "bare", "more"
    for (i = 3; i <= n; ++i) {
        split(m[i], mk, "="); split(r[i], rk, "=")
        printf "%-48s %9.1f %9.1f %+9.1f\n", name[mk[1]], mk[2] / 1024, rk[2] / 1024,
            (mk[2] - rk[2]) / 1024
    }
}'
echo "(where the heap goes: bench/board/README.md)"
