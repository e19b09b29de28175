#!/usr/bin/env bash
# Fetches Debian's Laravel framework and every pure-PHP library it depends on,
# without installing anything into the system: the .debs are downloaded with
# `apt-get download` and unpacked with `dpkg-deb -x` into a cache folder keyed
# by the framework's Debian version. A complete cache is reused as it is.
#
# Prints the extracted usr/share/php tree on its last line of standard output.
#
#   FERROVANE_CACHE   cache root (default: $XDG_CACHE_HOME/ferrovane)
set -euo pipefail

say() { printf '==> %s\n' "$*" >&2; }
die() { printf 'fetch-laravel: %s\n' "$*" >&2; exit 1; }

root_pkg=php-laravel-framework
cache_root=${FERROVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ferrovane}

command -v apt-cache >/dev/null || die "apt-cache not found (a Debian system is needed)"
command -v dpkg-deb >/dev/null || die "dpkg-deb not found"

version=$(apt-cache show --no-all-versions "$root_pkg" 2>/dev/null | sed -n 's/^Version: //p' | head -n1)
[ -n "$version" ] || die "package $root_pkg not found: run apt-get update (Debian 12 sources needed)"

dest="$cache_root/laravel/$version"
tree="$dest/root/usr/share/php"
if [ -f "$dest/.complete" ] && [ -d "$tree/Illuminate" ]; then
  say "reusing Laravel $version in $dest"
  printf '%s\n' "$tree"
  exit 0
fi

say "resolving the pure-PHP dependency closure of $root_pkg $version"

# The closure is walked one level at a time, with one apt-cache call per level:
# each call costs about a second, so asking per package would take minutes.
engine_exts=" $(apt-cache pkgnames php8.2- 2>/dev/null | sed 's/^php8\.2-//' | tr '\n' ' ') "

# PHP engine and extension packages are not libraries: php-common, php8.2-*,
# and the php-X meta packages that only pull in a php8.2-X extension.
is_engine() {
  case "$1" in
    php-common|php-cli|php-defaults|php[0-9]*) return 0 ;;
    php-*) ;;
    *) return 0 ;;
  esac
  case "$engine_exts" in *" ${1#php-} "*) return 0 ;; esac
  return 1
}

# A virtual name resolves to the first real package providing it.
provider_of() {
  apt-cache showpkg "$1" 2>/dev/null | sed -n '/^Reverse Provides:/,$p' | sed -n '2p' | awk '{print $1}'
}

declare -A seen=([$root_pkg]=1)
level=("$root_pkg")
pkgs=()
while [ ${#level[@]} -gt 0 ]; do
  info=$(apt-cache show --no-all-versions "${level[@]}" 2>/dev/null) || true
  declare -A found=()
  while read -r n; do [ -n "$n" ] && found[$n]=1; done < <(printf '%s\n' "$info" | sed -n 's/^Package: //p')
  next=()
  for name in "${level[@]}"; do
    if [ -z "${found[$name]:-}" ]; then
      real=$(provider_of "$name")
      [ -n "$real" ] || die "cannot find package '$name': run apt-get update"
      [ -n "${seen[$real]:-}" ] || next+=("$real")
      seen[$real]=1
    fi
  done
  for name in "${!found[@]}"; do pkgs+=("$name"); done
  # Depends/Pre-Depends, first alternative only, without versions or arch
  # qualifiers.
  while read -r d; do
    [ -n "$d" ] || continue
    [ -z "${seen[$d]:-}" ] || continue
    seen[$d]=1
    is_engine "$d" || next+=("$d")
  done < <(printf '%s\n' "$info" | sed -n 's/^\(Pre-\)\{0,1\}Depends: //p' |
             tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/:[a-z0-9]*//; s/[[:space:]]//g' | sort -u)
  unset found
  level=("${next[@]}")
done
say "${#pkgs[@]} packages to fetch"

work="$dest.tmp.$$"
rm -rf "$work"
mkdir -p "$work/debs" "$work/root"
trap 'rm -rf "$work"' EXIT

say "downloading .debs"
( cd "$work/debs" && apt-get download -q "${pkgs[@]}" ) >"$work/download.log" 2>&1 ||
  die "apt-get download failed ($(grep -m1 -E '^E:' "$work/download.log" || tail -n1 "$work/download.log")): run apt-get update"

say "extracting"
kept=()
for deb in "$work"/debs/*.deb; do
  pkg=$(dpkg-deb -f "$deb" Package)
  # Only packages that really ship PHP code are kept; anything else (docs-only
  # or meta packages) would just add weight.
  listing=$(dpkg-deb -c "$deb") || die "cannot read $deb"
  if printf '%s\n' "$listing" | grep -c ' \./usr/share/php/.' >/dev/null; then
    dpkg-deb -x "$deb" "$work/root" || die "dpkg-deb -x failed on $deb"
    kept+=("$pkg $(dpkg-deb -f "$deb" Version)")
  fi
done
[ -d "$work/root/usr/share/php/Illuminate" ] || die "extraction gave no Illuminate tree"

# Only the PHP tree is needed; docs and lintian files are dropped.
find "$work/root" -mindepth 1 -maxdepth 1 ! -name usr -exec rm -rf {} +
find "$work/root/usr" -mindepth 1 -maxdepth 1 ! -name share -exec rm -rf {} +
find "$work/root/usr/share" -mindepth 1 -maxdepth 1 ! -name php -exec rm -rf {} +

printf '%s\n' "${kept[@]}" | sort >"$work/packages.txt"
rm -rf "$work/debs" "$work/download.log"
touch "$work/.complete"
mkdir -p "$(dirname "$dest")"
rm -rf "$dest"
mv "$work" "$dest"
trap - EXIT

say "Laravel $version with ${#kept[@]} library packages in $dest"
printf '%s\n' "$tree"
