#!/usr/bin/env bash
# Builds PHP 8.4 (thread-safe, static embed SAPI, plus the CLI) from Debian's own
# php8.4 source package and installs it into a cache folder keyed by the PHP
# version and the configure flags, so that later builds reuse it.
#
# Prints the install prefix on its last line of standard output.
#
#   FERROVANE_PHP_CACHE   cache root (default: $XDG_CACHE_HOME/ferrovane/php)
#   FERROVANE_PHP_OFFLINE    unset: use the newest cached build for these flags,
#                            and ask Debian's archive only when there is none;
#                            1: never ask the archive; 0: always ask it for a
#                            newer version (and build that)
set -euo pipefail

say() { printf '==> %s\n' "$*" >&2; }
die() { printf 'build-php: %s\n' "$*" >&2; exit 1; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache_root=${FERROVANE_PHP_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ferrovane/php}
jobs=$(nproc 2>/dev/null || echo 4)

# Exactly the extensions the host needs; Core, date, hash, json, pcre, random,
# Reflection, SPL and standard are always built.
configure_flags=(
  --disable-all --enable-embed=static --enable-zts --enable-cli
  --with-libxml --with-openssl --with-sqlite3 --with-zlib --enable-bcmath
  --enable-ctype --with-curl --enable-dom --enable-fileinfo --enable-filter
  --with-iconv --enable-mbstring --enable-pdo --with-pdo-sqlite --enable-phar
  --enable-posix --enable-session --enable-simplexml --enable-sockets
  --with-sodium --enable-tokenizer --enable-xml --enable-xmlreader
  --enable-xmlwriter --enable-intl
)
flags_key=$(printf '%s\n' "${configure_flags[@]}" | sha256sum | cut -c1-12)

newest_cached() {
  local dir
  for dir in $(ls -d "$cache_root"/8.4.*-"$flags_key" 2>/dev/null | sort -V -r); do
    [ -f "$dir/.complete" ] && { echo "$dir"; return; }
  done
}

# A build made once is used as it is: asking the archive costs seconds at
# every set-up, and a newer Debian version is taken only when asked for.
offline=${FERROVANE_PHP_OFFLINE:-}
if [ "$offline" != 0 ]; then
  cached=$(newest_cached)
  if [ -n "$cached" ]; then
    say "PHP: reusing $(basename "$cached") from $cache_root"
    echo "$cached"
    exit 0
  fi
  [ "$offline" != 1 ] || die "no cached PHP build for these flags and FERROVANE_PHP_OFFLINE=1"
fi

# --- build dependencies: one clear line for whatever is missing -------------
missing=()
for tool in gcc g++ make autoconf pkg-config dpkg-source gpgv; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
for lib in libssl libxml-2.0 sqlite3 zlib libcurl oniguruma libsodium icu-uc icu-i18n icu-io; do
  pkg-config --exists "$lib" 2>/dev/null || missing+=("$lib (pkg-config)")
done
[ -f /usr/share/keyrings/debian-keyring.gpg ] || missing+=("debian-keyring")
[ -f /usr/share/keyrings/debian-archive-keyring.gpg ] || missing+=("debian-archive-keyring")
if [ ${#missing[@]} -gt 0 ]; then
  die "missing build dependencies: ${missing[*]} (run scripts/setup.sh, or apt-get install the packages in scripts/apt-packages.txt)"
fi

# --- a private apt configuration: the machine's own apt stays untouched ------
apt_dir=$cache_root/apt
mkdir -p "$apt_dir"/etc/sources.list.d "$apt_dir"/etc/preferences.d \
         "$apt_dir"/etc/apt.conf.d "$apt_dir"/etc/trusted.gpg.d \
         "$apt_dir"/state/lists/partial "$apt_dir"/cache/archives/partial

# Mirror URIs come from the machine's own Debian sources; no host is built in.
machine_sources() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && awk -v want="$1" '
      BEGIN { RS=""; FS="\n" }
      {
        uris=""; suites=""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/)   { uris = $i;   sub(/^URIs:[ \t]*/, "", uris) }
          if ($i ~ /^Suites:/) { suites = $i; sub(/^Suites:[ \t]*/, "", suites) }
        }
        if (uris == "") next
        sec = (suites ~ /-security/)
        if ((want == "security" && sec) || (want == "main" && !sec)) { split(uris, u, /[ \t]+/); print u[1] }
      }' "$f"
  done
  if [ -f /etc/apt/sources.list ]; then
    awk -v want="$1" '$1 == "deb" || $1 == "deb-src" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        uri = $i; suite = $(i + 1); sec = (suite ~ /-security/)
        if ((want == "security" && sec) || (want == "main" && !sec)) print uri
      }' /etc/apt/sources.list
  fi
}
main_uri=$(machine_sources main | grep -i debian | head -n1 || true)
sec_uri=$(machine_sources security | grep -i debian | head -n1 || true)

cat > "$apt_dir/apt.conf" <<EOF
Dir::Etc "$apt_dir/etc";
Dir::State "$apt_dir/state";
Dir::Cache "$apt_dir/cache";
Acquire::Languages "none";
APT::Get::Only-Source "true";
DPkg::Source-Options "-x --require-valid-signature";
EOF
export APT_CONFIG=$apt_dir/apt.conf
: > "$apt_dir/etc/sources.list"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
  if [ -n "$main_uri" ]; then
    printf 'Types: deb-src\nURIs: %s\nSuites: trixie trixie-updates\nComponents: main\nSigned-By: %s\n\n' "$main_uri" "$keyring"
  fi
  if [ -n "$sec_uri" ]; then
    printf 'Types: deb-src\nURIs: %s\nSuites: trixie-security\nComponents: main\nSigned-By: %s\n' "$sec_uri" "$keyring"
  fi
} > "$apt_dir/etc/sources.list.d/php-source.sources"

[ -n "$main_uri$sec_uri" ] || die "found no Debian mirror in /etc/apt/sources.list or /etc/apt/sources.list.d/*.sources"
say "PHP: asking Debian's source archive for php8.4"
version=""
if apt-get update -qq >"$apt_dir/update.log" 2>&1; then
  version=$(apt-cache showsrc php8.4 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -V | tail -n1)
fi
if [ -z "$version" ]; then
  prefix=$(newest_cached)
  [ -n "$prefix" ] || die "could not fetch the list of Debian's php8.4 sources (see $apt_dir/update.log)"
  say "PHP: the source archive did not answer; using the cached build $(basename "$prefix")"
else
  upstream=${version#*:}; upstream=${upstream%%-*}; upstream=${upstream%%+*}
  prefix=$cache_root/$upstream-$flags_key
fi

if [ -f "$prefix/.complete" ]; then
  say "PHP: reusing $(basename "$prefix") from $cache_root"
  echo "$prefix"
  exit 0
fi

# --- fetch and build ----------------------------------------------------------
work=$cache_root/build-$flags_key
rm -rf "$work"; mkdir -p "$work"
chown _apt "$work" 2>/dev/null || true
log=$work/build.log
step() {
  local name=$1; shift
  say "PHP $version: $name"
  local t0=$SECONDS
  if ! "$@" >>"$log" 2>&1; then
    tail -n 25 "$log" >&2
    die "step '$name' failed (full log: $log)"
  fi
  say "PHP $version: $name done in $((SECONDS - t0)) s"
}

fetch() { cd "$work" && apt-get source -q "php8.4=$version"; }
step "fetch and verify source php8.4=$version" fetch
src=$(ls -d "$work"/php8.4-*/ 2>/dev/null | head -n1)
[ -n "$src" ] || die "apt-get source left no source tree in $work"
cd "$src"
step "buildconf" ./buildconf --force
step "configure" ./configure --prefix="$prefix" --with-config-file-path="$prefix/etc" "${configure_flags[@]}"
step "make (-j$jobs)" make -j"$jobs"
rm -rf "$prefix"
step "install" make install-cli install-sapi install-headers install-build install-programs
"$prefix/bin/php" -n -r 'exit(PHP_ZTS && PHP_MAJOR_VERSION == 8 && PHP_MINOR_VERSION == 4 ? 0 : 1);' \
  || die "the built PHP is not an 8.4 thread-safe build"
[ -f "$prefix/lib/libphp.a" ] || die "the build produced no static embed library"
printf '%s\n' "${configure_flags[@]}" > "$prefix/configure-flags.txt"
echo "$version" > "$prefix/debian-version.txt"
touch "$prefix/.complete"
rm -rf "$work"
say "PHP $version installed in $prefix"
echo "$prefix"
