#!/usr/bin/env bash
# Builds the element fuzz target (type table, decoder, diff) with clang and
# libFuzzer + ASan/UBSan, and runs it for a bounded time from the seeds that
# real PHP published. Usage: scripts/fuzz-element.sh [seconds, default 60]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-60}}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}/element"
mkdir -p "$build/corpus"
cp -n "$root"/tests/element/fuzz_seeds/*.bin "$build/corpus/" 2>/dev/null || true
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src/element" -I"$root/src/platform" -I"$root/ext/ferrovane" \
  "$root/tests/element/fuzz_element_input.cpp" "$root/src/element/flat_decoder.cpp" \
  "$root/src/element/node_model.cpp" "$root/src/element/tree_diff.cpp" "$root/src/platform/console_log.cpp" \
  -o "$build/fuzz_element"
echo "== fuzz_element for ${seconds}s"
if ! "$build/fuzz_element" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -artifact_prefix="$build/fuzz_element-" "$build/corpus" 2>"$build/fuzz_element.log"; then
  echo "!! fuzz_element failed; see $build/fuzz_element.log"
  tail -n 40 "$build/fuzz_element.log"
  exit 1
fi
tail -n 1 "$build/fuzz_element.log"
