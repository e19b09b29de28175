#!/usr/bin/env bash
# Builds the libFuzzer targets of the extension with clang and runs each for
# a bounded time. Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-60}}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"

cmake -S "$root/fuzz/ext" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DFERRO_FUZZ=ON >/dev/null
cmake --build "$build"

status=0
for target in fuzz_event_frame fuzz_prop_blob; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/$target-" "$corpus" 2>"$build/$target.log"; then
    echo "!! $target failed; see $build/$target.log"
    tail -n 40 "$build/$target.log"
    status=1
  else
    tail -n 1 "$build/$target.log"
  fi
done
exit $status
