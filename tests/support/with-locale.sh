#!/usr/bin/env bash
# Runs a command under one locale (LANG and LC_ALL), failing when the C
# library does not have it: GTK would fall back to "C" and the run would prove
# nothing. scripts/setup.sh generates the locales the tests use.
#
#   with-locale.sh LOCALE COMMAND [ARGS...]
set -euo pipefail
wanted=$1
shift
# locale -a writes "de_DE.utf8" for "de_DE.UTF-8".
normal=$(printf '%s' "$wanted" | sed 's/\.UTF-8$/.utf8/I')
if ! locale -a 2>/dev/null | grep -qix -- "$normal"; then
  echo "with-locale: the locale $wanted is not installed (run scripts/setup.sh as root)" >&2
  exit 1
fi
export LANG=$wanted LC_ALL=$wanted
exec "$@"
