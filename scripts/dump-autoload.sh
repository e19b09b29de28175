#!/usr/bin/env bash
# Writes an app's vendor/autoload.php with Debian's Composer, run under this
# project's PHP: an authoritative class map (an installed app never scans
# folders for classes), offline, without the app's Composer scripts (they
# would boot the app) and without the user's Composer configuration.
#
#   dump-autoload.sh APP_DIR        (PHP=... names the PHP CLI; default: the
#                                    cached build of scripts/build-php.sh)
#
# Composer's output goes to standard error only when it fails; on success
# the number of classes mapped is printed.
set -euo pipefail

die() { printf 'dump-autoload: %s\n' "$*" >&2; exit 1; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
app=${1:?usage: dump-autoload.sh APP_DIR}
[ -f "$app/composer.json" ] || die "no composer.json in $app"
php=${PHP:-}
if [ -z "$php" ]; then
  prefix=$(FERROVANE_PHP_OFFLINE=1 bash "$here/build-php.sh" 2>/dev/null | tail -n1) ||
    die "no PHP CLI: set PHP, or build PHP once with scripts/setup.sh"
  php=$prefix/bin/php
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ferrovane-composer.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! (cd "$app" && COMPOSER_HOME="$work/home" COMPOSER_CACHE_DIR="$work/cache" \
        COMPOSER_ALLOW_SUPERUSER=1 COMPOSER_DISABLE_NETWORK=1 COMPOSER_NO_INTERACTION=1 COMPOSER_ROOT_VERSION=1.0.0 \
        "$php" -n -d memory_limit=1G -d display_errors=stderr "$here/composer.php" \
        dump-autoload --classmap-authoritative --no-scripts) >"$work/log" 2>&1; then
  grep -v -e 'Deprecat' -e '^$' "$work/log" >&2 || true
  die "composer dump-autoload failed in $app"
fi
[ -f "$app/vendor/autoload.php" ] || die "composer wrote no vendor/autoload.php in $app"
grep -h -o 'containing [0-9]* classes' "$work/log" | sed 's/^/==> autoload: /' >&2 || true
