#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh) and runs the app on the bundled example.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=$(bash "$here/setup.sh" | tail -n1)
exec "$build_dir/ferrovane" "$@"
