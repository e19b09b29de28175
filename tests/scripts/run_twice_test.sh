#!/usr/bin/env bash
# The README's run command twice on a machine already set up, as a user runs
# it where no display is at hand: each run shows the example app's first
# page (saved as a screenshot), the second one handed the README's link
# ferro://notes, which answers with a page. Neither run asks apt or Debian's
# source archive for anything: apt-get and apt-cache are reached through a
# PATH shim that records every call, lets read-only queries through to the
# real tools and refuses updates, installs and source downloads.
#
#   run_twice_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
repo=${1:?usage: run_twice_test.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: run_twice_test.sh SOURCE_DIR BUILD_DIR}

work=$(mktemp -d "${TMPDIR:-/tmp}/ferro-run-twice.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
calls=$work/apt-calls.log
: >"$calls"
for tool in apt-get apt-cache; do
  real=$(command -v "$tool")
  cat >"$work/bin/$tool" <<EOF
#!/bin/sh
printf '%s %s\n' "$tool" "\$*" >>"$calls"
for arg in "\$@"; do
  case "\$arg" in
    update|install|upgrade|source|showsrc|build-dep)
      echo "$tool \$arg refused: set-up is done on this machine" >&2; exit 100 ;;
  esac
done
exec "$real" "\$@"
EOF
  chmod +x "$work/bin/$tool"
done

failures=0
fail() { printf 'FAIL %s\n' "$*"; failures=$((failures + 1)); }

# One run of the README's command; its output in $work/run-N.log.
run() {
  local n=$1; shift
  local t0=$SECONDS status=0
  env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:$PATH" FERROVANE_BUILD_DIR="$build" \
      FERROVANE_HOME="$work/home" FERROVANE_SCREENSHOT="$work/shot-$n.png" \
      bash "$repo/scripts/run.sh" "$@" >"$work/run-$n.log" 2>&1 || status=$?
  printf 'run %s: exit %s after %s s\n' "$n" "$status" "$((SECONDS - t0))"
  [ "$status" = 0 ] || { fail "run $n ended with $status"; tail -n 40 "$work/run-$n.log"; }
  grep -q "📸 First page saved to $work/shot-$n.png" "$work/run-$n.log" || fail "run $n saved no first page"
  [ -s "$work/shot-$n.png" ] || fail "run $n: no screenshot file"
}

run 1
run 2 ferro://notes

# The link was the first page of the second run, and PHP answered it.
log2=$work/run-2.log
if ! grep -q '\[Ferrovane\] \[PERSISTENT\] --> GET /notes$' "$log2"; then
  fail "run 2 never asked PHP for /notes"
else
  answer=$(sed -n '/\[Ferrovane\] \[PERSISTENT\] --> GET \/notes$/,$p' "$log2" | grep -m1 '\[PERSISTENT\] <-- ' || true)
  case "$answer" in
    *'<-- HTTP/1.1 200 OK'*) ;;
    *) fail "ferro://notes answered '${answer:-nothing}'" ;;
  esac
fi

asked=$(grep -E ' (update|install|upgrade|source|showsrc|build-dep)( |$)' "$calls" || true)
[ -z "$asked" ] || fail "set-up asked apt or the source archive again: $asked"
grep -q 'PHP: asking Debian' "$work"/run-*.log && fail "build-php.sh asked Debian's source archive"
grep -q 'apt: updating package lists' "$work"/run-*.log && fail "setup.sh updated apt's package lists"

if [ "$failures" -gt 0 ]; then
  echo "--- apt calls ---"; cat "$calls"
  echo "--- run 2 ---"; grep -v '^🔌' "$log2" | tail -n 60
  exit 1
fi
echo "both runs started the app without asking apt or the source archive"
