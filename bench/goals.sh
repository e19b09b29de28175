#!/usr/bin/env bash
# The speed goal table in one command: runs every benchmark behind the
# table, in interleaved rounds (each round runs each program once, so a burst
# of load on the machine falls on all rows alike), prints each figure with
# the load average it was taken at, then the table: min / median / max over
# the rounds and whether the goal is met.
#
# A row that a program reports as min / median / max over its own inner
# rounds takes the min of the minima, the median of the medians and the max
# of the maxima. "every round" goals are judged on the min (or max), the
# others on the median.
#
#   bench/goals.sh [--build DIR] [--rounds N] [--keep DIR]
#   (N = 3; a whole run is ~10-15 min; --keep keeps each program's output)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build=$repo/build
rounds=3
keep=
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --keep) keep=$2; mkdir -p "$keep"; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--rounds N] [--keep DIR]" >&2; exit 2 ;;
    esac
done
b=$build/bench
display=$repo/tests/support/with-display.sh
session=$repo/tests/support/with-window-session.sh
figures=$(mktemp)
log=$(mktemp)
trap 'rm -f "$figures" "$log"' EXIT

load() { cut -d' ' -f1 /proc/loadavg; }

# figure KEY MIN MEDIAN MAX: one run's figure, printed with the load.
figure() {
    local l
    l=$(load)
    printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$l" >>"$figures"
    printf '  %-28s min %9s  median %9s  max %9s   (load %s)\n' "$1" "$2" "$3" "$4" "$l"
}

# run NAME COMMAND...: runs one benchmark, its output into $log.
run() {
    local name=$1
    shift
    printf '[%s] %s (load %s)\n' "$(date -u +%H:%M:%S)" "$name" "$(load)"
    local status=0
    "$@" >"$log" 2>&1 || status=$?
    if [ -n "$keep" ]; then
        cp "$log" "$keep/round$round-${name//[^a-z0-9_]/_}.txt"
    fi
    if [ $status -ne 0 ]; then
        echo "  $name failed:"
        tail -20 "$log" | sed 's/^/    /'
        return 1
    fi
}

# Field after a word on the line matching a pattern: nth LINE-PATTERN AWK-PROGRAM
pick() { grep -E "$1" "$log" | head -1 | awk "$2"; }

requests() {
    run requests_bench "$b/requests/requests_bench" --rounds 3 --count 300 --soak 0 || return
    # "/           persistent / bare loop  1.20x  1.25x  1.30x | minus bare loop ... | php -S / persistent ..."
    local line
    line=$(grep -E '^/ +persistent / bare loop' "$log" | head -1 | tr -d 'x')
    figure get_root_vs_bare $(echo "$line" | awk -F'|' '{ split($1, a, " "); print a[6], a[7], a[8] }')
    figure get_root_php_s_vs $(echo "$line" | awk -F'|' '{ split($3, a, " "); print a[5], a[6], a[7] }')
    line=$(grep -E '^/api/notes +persistent / bare loop' "$log" | head -1 | tr -d 'x')
    figure get_notes_minus_bare $(echo "$line" | awk -F'|' '{ split($2, a, " "); print a[4]+0, a[5]+0, a[6]+0 }')
    line=$(grep -E '^empty round trip' "$log" | head -1)
    figure empty_trip $(echo "$line" | awk '{ print $(NF-3), $(NF-2), $(NF-1) }')
    line=$(grep -E '^idle after a request' "$log" | head -1)
    [ -n "$line" ] && figure idle_cpu_ms $(echo "$line" | awk '{ print $5, $5, $5 }')
    line=$(grep -E '^/ +of which' "$log" | head -1)
    figure get_root_crossing $(echo "$line" | awk -F'|' '{ split($2, a, " "); print a[2], a[3], a[4] }')
}

roundtrip() {
    run element_roundtrip_bench "$b/element_roundtrip/element_roundtrip_bench" --rounds 5 --runs 100 || return
    figure roundtrip_json_vs_bin $(pick '^1000 full, json/bin p50 over' '{ gsub("x", ""); print $(NF-4), $(NF-2), $NF }')
}

nodes() {
    local r
    for r in cairo gl; do
        GSK_RENDERER=$r run "node_bench ($r)" "$display" "$b/render/node_bench" || continue
        local line
        line=$(grep -E '^mount: creation' "$log" | head -1)
        local layout frame
        layout=$(echo "$line" | sed -E 's/.*first layout ([0-9.]+) ms.*/\1/')
        frame=$(echo "$line" | sed -E 's/.*first frame ([0-9.]+) ms.*/\1/')
        figure "first_layout_$r" "$layout" "$layout" "$layout"
        figure "first_frame_$r" "$frame" "$frame" "$frame"
        local start
        start=$(pick '^renderer start' '{ for (i = 1; i < NF; i++) if ($(i + 1) == "ms") print $i }')
        [ -n "$start" ] && figure "renderer_start_$r" "$start" "$start" "$start"
    done
}

controls() {
    run controls_bench "$display" "$b/controls/controls_bench" || return
    local p95
    p95=$(pick '^key handler -> frame appended' '{ for (i = 1; i < NF; i++) if ($i == "p95") { print $(i + 1); exit } }')
    figure key_to_frame_p95 "$p95" "$p95" "$p95"
}

launches() {
    run program_launch_bench "$session" "$b/app/program_launch_bench" --count 2 || return
    figure first_launch $(pick '^first launch: exec' '{ print $(NF-6), $(NF-4), $(NF-2) }')
    figure warm_launch $(pick '^warm launch: exec' '{ print $(NF-6), $(NF-4), $(NF-2) }')
    figure close_to_exit_first $(pick '^first launch: window closed' '{ print $(NF-6), $(NF-4), $(NF-2) }')
    figure close_to_exit_warm $(pick '^warm launch: window closed' '{ print $(NF-6), $(NF-4), $(NF-2) }')
}

started=$(date +%s)
echo "goals.sh: $rounds rounds over $build; $(nproc) cores; $(uptime)"
for ((round = 1; round <= rounds; round++)); do
    echo "=== round $round of $rounds"
    requests
    roundtrip
    nodes
    controls
    launches
done

# The table: key | what | goal | judged on | op | threshold
cat >"$log" <<'EOF'
get_root_vs_bare|GET /, persistent / bare loop|<= 1.2x|med|<=|1.2
get_notes_minus_bare|GET /api/notes, persistent - bare (ms)|<= 0.1 ms|med|<=|0.1
get_root_php_s_vs|GET /, php -S / persistent|>= 50x|med|>=|50
roundtrip_json_vs_bin|element round trip 1,000 nodes, JSON / ours|>= 5x every round|min|>=|5
warm_launch|warm launch -> first page (program, ms)|<= 600 ms|med|<=|600
first_launch|first launch -> first page (ms)|<= 1,200 ms|med|<=|1200
close_to_exit_first|window closed -> process end, first (ms)|<= 300 every launch|max|<=|300
close_to_exit_warm|window closed -> process end, warm (ms)|<= 300 every launch|max|<=|300
first_layout_cairo|1,000-node mount: first layout, cairo (ms)|<= 10 ms|med|<=|10
first_layout_gl|1,000-node mount: first layout, GL (ms)|<= 10 ms|med|<=|10
first_frame_cairo|1,000-node mount: first frame, cairo (ms)|<= 100 ms|med|<=|100
first_frame_gl|1,000-node mount: first frame, GL (ms)|<= 100 ms|med|<=|100
key_to_frame_p95|key handler -> event frame appended, p95 (ms)|<= 1 ms|med|<=|1
renderer_start_cairo|(cairo: an empty window's first frame, ms)|-|-|-|-
renderer_start_gl|(GL: an empty window's first frame, ms)|-|-|-|-
idle_cpu_ms|(CPU over an idle second after a request, ms)|-|-|-|-
empty_trip|(empty round trip to the PHP thread, ms)|-|-|-|-
get_root_crossing|(GET /: crossing to the PHP thread and back, ms)|-|-|-|-
EOF
echo
echo "=== goal table: $rounds rounds, $(($(date +%s) - started)) s; load now $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-48s | %-20s | %9s %9s %9s | %-11s | %s\n' measure goal min median max load met
awk -F'|' -v figures="$figures" '
    BEGIN {
        while ((getline line < figures) > 0) {
            split(line, f, "\t")
            k = f[1]; n[k]++
            mins[k, n[k]] = f[2]; meds[k, n[k]] = f[3]; maxs[k, n[k]] = f[4]
            if (!(k in lo) || f[5] + 0 < lo[k]) lo[k] = f[5] + 0
            if (!(k in hi) || f[5] + 0 > hi[k]) hi[k] = f[5] + 0
        }
    }
    function sortnum(arr, cnt,   i, j, t) {
        for (i = 2; i <= cnt; i++) for (j = i; j > 1 && arr[j - 1] + 0 > arr[j] + 0; j--) { t = arr[j]; arr[j] = arr[j - 1]; arr[j - 1] = t }
    }
    {
        k = $1
        if (!(k in n)) { printf "%-48s | %-20s | %9s %9s %9s | %-11s | %s\n", $2, $3, "-", "-", "-", "-", "no figure"; next }
        c = n[k]; mn = ""; mx = ""
        delete m
        for (i = 1; i <= c; i++) {
            if (mn == "" || mins[k, i] + 0 < mn + 0) mn = mins[k, i]
            if (mx == "" || maxs[k, i] + 0 > mx + 0) mx = maxs[k, i]
            m[i] = meds[k, i]
        }
        sortnum(m, c)
        md = m[int((c + 1) / 2)]
        v = $4 == "min" ? mn : $4 == "max" ? mx : md
        met = $4 == "-" ? "" : (($5 == "<=" && v + 0 <= $6 + 0) || ($5 == ">=" && v + 0 >= $6 + 0)) ? "met" : "NOT met"
        printf "%-48s | %-20s | %9.3f %9.3f %9.3f | %4.1f-%-6.1f | %s\n", $2, $3, mn, md, mx, lo[k], hi[k], met
    }' "$log"
