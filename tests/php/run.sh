#!/usr/bin/env bash
# Builds the example bundle and runs the PHP-level tests against it.
#
#   tests/php/run.sh PATH_TO_PHP [BUNDLE_OUTDIR]     (or PHP=... tests/php/run.sh)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
php=${1:-${PHP:-}}
out=${2:-${TMPDIR:-/tmp}/ferrovane-php-tests/bundle}
[ -n "$php" ] || { echo "usage: tests/php/run.sh PATH_TO_PHP [BUNDLE_OUTDIR]" >&2; exit 2; }

"$repo/scripts/make-bundle.sh" --php "$php" --app "$repo/examples/notes" --out "$out" >/dev/null

export PHP=$php
passed=0 failed=0
for t in persistent_test classic_test; do
  echo "== $t"
  log=$(mktemp)
  set +e
  "$php" -n -d memory_limit=512M "$here/$t.php" "$out/app.zip" | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n1 || true)
  rm -f "$log"
  if [ -n "$line" ]; then
    passed=$((passed + ${line%% passed*}))
    f=${line#*, }; failed=$((failed + ${f%% failed*}))
  fi
  if [ "$rc" -ne 0 ] && [ -z "$line" ]; then failed=$((failed + 1)); fi
done
echo "php: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
