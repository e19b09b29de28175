#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh) and runs the test suite.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=$(bash "$here/setup.sh" "$@" | tail -n1)
cd "$build_dir"
exec ctest --output-on-failure -j"$(nproc)"
