#!/usr/bin/env bash
# SIGTERM right after a hot reload, again and again: the program on a bundle
# (FERROVANE_HOT_RELOAD=1), a connection to the listener once it serves, and
# SIGTERM a random 0-DELAY_MAX_MS (default 2000) ms after "🔄 Hot reload triggered" (the reboot, the
# worker's and the pool's restart, the page's reload under way). Counts the
# exit statuses; the output of each launch that did not end with status 0
# is kept in the work folder. Run under tests/support/with-window-session.sh.
#
#   reload_term_loop.sh PROGRAM BUNDLE [TRIES]
set -uo pipefail
program=$(realpath "${1:?program}") bundle=$(realpath "${2:?bundle}") tries=${3:-40}
work=$(mktemp -d /tmp/ferro-reload-term.XXXXXX)
cp "$program" "$work/ferrovane"
cd "$work" # a core dump (when enabled) lands here
declare -A statuses
skipped=0
for ((i = 1; i <= tries; i++)); do
  home="$work/home"
  rm -rf "$home"
  log="$work/launch-$i.log"
  FERROVANE_HOME="$home" FERROVANE_TMP_DIR="$home/tmp" FERROVANE_HOT_RELOAD=1 \
    "$work/ferrovane" "$bundle" >"$log" 2>&1 &
  pid=$!
  ok=
  for ((t = 0; t < 1200; t++)); do # 120 s
    if grep -q "Hot reload server listening on port 9999" "$log" &&
       grep -q "Deferred initialization completed" "$log"; then ok=1; break; fi
    grep -q "Hot reload server bind failed" "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$ok" ]; then
    # Port 9999 held elsewhere, or the launch failed: not a try.
    kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    skipped=$((skipped + 1)); continue
  fi
  sleep 1 # the first page's load under way
  (exec 3<>/dev/tcp/127.0.0.1/9999) 2>/dev/null
  for ((t = 0; t < 100; t++)); do
    grep -q "🔄 Hot reload triggered" "$log" && break
    sleep 0.1
  done
  delay_ms=$((RANDOM % ${DELAY_MAX_MS:-2000}))
  sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  kill -TERM "$pid"
  for ((t = 0; t < 200; t++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  statuses[$status]=$((${statuses[$status]:-0} + 1))
  if [ "$status" -eq 0 ]; then rm -f "$log"; else echo "try $i: status $status after ${delay_ms} ms ($log)"; fi
done
echo "SIGTERM after a hot reload: $tries tries, $skipped not tried (port taken or no launch)"
for s in "${!statuses[@]}"; do echo "  exit status $s: ${statuses[$s]}"; done
