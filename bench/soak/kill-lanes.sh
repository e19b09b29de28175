#!/usr/bin/env bash
# Runs the kill and relaunch soak in independent lanes at once (each its own
# virtual display and D-Bus session, work folder, program and bundle copies),
# so that hundreds of kills fit in a shorter time; then adds up the lanes'
# figures. Each lane's own output stays in OUT_DIR/lane-N.log.
#
#   kill-lanes.sh SOAK_PROGRAM LANES KILLS_PER_LANE OUT_DIR [SEED]
set -uo pipefail
soak=${1:?soak program} lanes=${2:?lanes} per=${3:?kills per lane} out=${4:?out dir}
seed=${5:-$RANDOM}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
mkdir -p "$out"
pids=()
for ((i = 1; i <= lanes; i++)); do
  "$here/tests/support/with-window-session.sh" "$soak" --count "$per" --seed $((seed + i)) \
    >"$out/lane-$i.log" 2>&1 &
  pids+=($!)
  sleep 3 # xvfb-run -a picks its display number by a look, not a lock
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done

# The lanes' summaries, added up.
awk '
  /^kills by moment/ { inMoments = 1; next }
  inMoments && /^  [a-z]/ {
    line = $0; sub(/^  /, "", line)
    n = split(line, w, /  +/)
    moment = w[1]; count[moment] += w[2]
    if (match(line, /SIGKILL [0-9]+/)) kill[moment] += substr(line, RSTART + 8, RLENGTH - 8)
    if (match(line, /SIGTERM [0-9]+/)) term[moment] += substr(line, RSTART + 8, RLENGTH - 8)
    next
  }
  { inMoments = 0 }
  /^kills  / { kills += $2 }
  /^launches that did not serve/ { notServing += $NF }
  /^integrity_check not ok/ { integrity += $NF }
  /^acknowledged notes/ { gsub(",", "", $3); acked += $3; lost += $NF }
  /^SIGTERM to process end/ {
    for (i = 1; i <= NF; i++) {
      if ($i == "max") { gsub("ms,?", "", $(i + 1)); if ($(i + 1) + 0 > termMax) termMax = $(i + 1) + 0 }
      if ($i == "3" && $(i + 1) == "s") { over3 += $(i + 2) + 0 }
    }
  }
  END {
    printf "all lanes: kills by moment\n"
    for (m in count) printf "  %-22s %4d  (SIGKILL %d, SIGTERM %d)\n", m, count[m], kill[m], term[m]
    printf "kills                          %d\n", kills
    printf "launches that did not serve    %d\n", notServing
    printf "integrity_check not ok         %d\n", integrity
    printf "acknowledged notes             %d, lost %d\n", acked, lost
    printf "SIGTERM to process end         max %d ms, over 3 s %d\n", termMax, over3
  }' "$out"/lane-*.log | tee "$out/summary.txt"
exit $status
