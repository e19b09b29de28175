#!/usr/bin/env bash
# Sets up everything the project needs on Debian 12 and builds it:
# apt packages, the embedded PHP (cached), the program, the tests and the
# example app bundle.
#
#   scripts/setup.sh [--sanitize|--tsan]   build into build/ (build-asan/
#                                          with ASan+UBSan, build-tsan/ with
#                                          ThreadSanitizer)
#
# Each step is done once: apt is asked only when a listed package is not
# installed, Debian's PHP source only when no PHP build is cached (see
# scripts/build-php.sh, FERROVANE_PHP_OFFLINE=0 asks for a newer one), and
# a build folder once configured keeps its settings. FERROVANE_BUILD_DIR
# names another build folder.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(dirname "$here")
say() { printf '==> %s\n' "$*" >&2; }
die() { printf 'setup: %s\n' "$*" >&2; exit 1; }

sanitize=OFF
tsan=OFF
build_dir=$top/build
for arg in "$@"; do
  case $arg in
    --sanitize) sanitize=ON; build_dir=$top/build-asan ;;
    --tsan) tsan=ON; build_dir=$top/build-tsan ;;
    *) die "unknown option $arg" ;;
  esac
done
build_dir=${FERROVANE_BUILD_DIR:-$build_dir}

packages=$(grep -v '^\s*#' "$here/apt-packages.txt" | grep -v '^\s*$' | tr '\n' ' ')
missing=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' $packages 2>/dev/null | awk '$1 != "ii" { print $2 }' || true)
for p in $packages; do dpkg-query -W "$p" >/dev/null 2>&1 || missing="$missing $p"; done
missing=$(printf '%s\n' $missing | sort -u | tr '\n' ' ')
if [ -z "${missing// /}" ]; then
  say "apt: all listed packages are installed"
elif [ "$(id -u)" = 0 ]; then
  say "apt: updating package lists"
  apt-get update -qq >/dev/null || die "apt-get update failed"
  say "apt: installing $missing"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null \
    || die "could not install: $missing"
else
  die "these packages are missing: $missing(run this as root, or apt-get install them)"
fi

# The native end-to-end tests also run under a decimal-comma locale (see
# tests/e2e/CMakeLists.txt), which must be installed system-wide.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  if [ "$(id -u)" = 0 ]; then
    say "locale: generating de_DE.UTF-8"
    grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen >/dev/null || die "locale-gen failed"
  else
    say "locale: de_DE.UTF-8 is missing (run this as root to generate it); its end-to-end run will fail"
  fi
fi

prefix=$(bash "$here/build-php.sh" | tail -n1)
[ -x "$prefix/bin/php" ] || die "no PHP build at '$prefix'"

say "build: configuring ($build_dir)"
mkdir -p "$build_dir"
if [ -f "$build_dir/CMakeCache.txt" ]; then
  # Configured before: its settings stay (changing one would rebuild it all).
  configure=(-DFERROVANE_PHP_PREFIX="$prefix")
else
  configure=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROVANE_PHP_PREFIX="$prefix" -DFERRO_SANITIZE="$sanitize" -DFERRO_TSAN="$tsan")
fi
cmake -S "$top" -B "$build_dir" "${configure[@]}" >"$build_dir/configure.log" 2>&1 \
  || { tail -n 30 "$build_dir/configure.log" >&2; die "cmake configure failed (log: $build_dir/configure.log)"; }
say "build: compiling"
# The build's output goes to a log (stdout carries only the folder's name);
# a failure shows its first errors and the free disk space, the usual cause
# of a failure that names no error.
if ! cmake --build "$build_dir" -- -j"$(nproc)" >"$build_dir/build.log" 2>&1; then
  { grep -A25 -m5 '^FAILED:' "$build_dir/build.log" || tail -n 40 "$build_dir/build.log"; } | head -n 120 >&2
  df -h "$build_dir" >&2 || true
  die "build failed (log: $build_dir/build.log)"
fi
say "build: done"
echo "$build_dir"
