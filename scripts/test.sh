#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh) and runs the test suite.
#   scripts/test.sh              the whole suite
#   scripts/test.sh --sanitize   the suite built with ASan+UBSan, in build-asan/
#                                (tests labelled "gui" left out: the toolkit's
#                                own libraries are not instrumented; the
#                                "hostile" replay, which needs a display too,
#                                is not labelled "gui" and runs)
#   scripts/test.sh --tsan       the tests labelled "threads" built with
#                                ThreadSanitizer, in build-tsan/
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=$(bash "$here/setup.sh" "$@" | tail -n1)
cd "$build_dir"
filter=()
for arg in "$@"; do
  case $arg in
    --sanitize) filter=(-LE gui) ;;
    --tsan) filter=(-L threads) ;;
  esac
done
exec ctest --output-on-failure -j"$(nproc)" "${filter[@]}"
