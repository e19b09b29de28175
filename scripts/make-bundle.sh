#!/usr/bin/env bash
# Packs a Laravel app as the bundle the app host installs: the app with a
# self-contained vendor/ (the ferrovane/mobile package added, the autoloader
# written by Composer), zipped, plus the metadata files beside it.
#
#   make-bundle.sh --app APP_DIR --out OUTDIR [--version X] [--app-id ID]
#                  [--name NAME] [--scheme SCHEME] [--icon FILE]
#                  [--native-route PATTERN]... [--native-start PATH] [--php PATH_TO_PHP] [--font FILE]...
#
# APP_DIR is any Laravel app with its composer.json. Its own vendor/ (made by
# Composer) is packed as it is; an app without one gets Debian's packaged
# Laravel (scripts/fetch-laravel.sh) as its vendor/.
#
# --version X is the app version the install compares: it is written into
# the bundled .env (FERROVANE_APP_VERSION) and bundle_meta.json, and an
# installed app whose version differs is replaced at the next launch
# ("DEBUG": at every launch). Default: the app's own FERROVANE_APP_VERSION,
# else 1.0.0. --app-id ID (reverse-DNS, as org.example.Notes) is the app's
# application id, written into bundle_meta.json: its data folder, its single
# instance and its desktop entry; default: the program's build-time id.
# --name NAME is the app's name on the desktop (its launcher entry and window
# title), written into bundle_meta.json; default: the app's APP_NAME.
# --scheme SCHEME is the app's own link scheme: its desktop entry claims
# SCHEME://... links and the app takes only those (and web links); written
# into bundle_meta.json and the bundled .env (FERROVANE_DEEPLINK_SCHEME, the
# sign-in callback's); default: the app's FERROVANE_DEEPLINK_SCHEME, else
# "ferro". A letter, then letters, digits, + - . (lower-cased); not one of
# the web's or the app host's own (http, https, file, php, lark, about, data,
# blob). Give each app a scheme of its own.
# --icon FILE (a square .png, 256x256 or larger best, or an .svg) is the
# app's icon on the desktop, copied as OUTDIR/icon.png or icon.svg; without
# one the desktop shows its generic program icon.
# --font FILE (.ttf, .otf or .ttc; repeatable) goes into OUTDIR/fonts/,
# where the app finds the fonts its theme names by file base name.
# --native-route PATTERN (again for each) names a route of the app that
# answers with a native screen (a Laravel route pattern, "/orders/{id}"),
# listed in bundle_meta.json's "ferro_routes". The bundle starts in the web
# view on the app's FERROVANE_START_URL, unless --native-start PATH: the app
# then starts on the native screen at PATH (written into the bundled .env as
# FERROVANE_START_URL; PATH must match one of the native routes), with no
# web view until that screen hands over to it.
# The PHP CLI is this project's cached build (scripts/build-php.sh)
# unless --php or $PHP names one.
#
# Writes OUTDIR/app.zip, bundle_meta.json, bundled.version, cacert.pem,
# launch.png (and icon.png or icon.svg). Unchanged inputs make a re-run a no-op. Refuses an app whose
# PHP files do not pass `php -l`.
set -euo pipefail

say() { printf '==> %s\n' "$*" >&2; }
die() { printf 'make-bundle: %s\n' "$*" >&2; exit 1; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
usage="usage: make-bundle.sh --app APP_DIR --out OUTDIR [--version X] [--app-id ID] [--name NAME] [--scheme SCHEME] [--icon FILE] [--native-route PATTERN]... [--native-start PATH] [--php PHP] [--font FILE]..."

php=${PHP:-} app= out= version= app_id= native_start= name= scheme= icon=
fonts=()
native_routes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --php) php=${2:?}; shift 2 ;;
    --app) app=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --version) version=${2:?}; shift 2 ;;
    --app-id) app_id=${2:?}; shift 2 ;;
    --name) name=${2:?}; shift 2 ;;
    --scheme) scheme=${2:?}; shift 2 ;;
    --icon) icon=${2:?}; shift 2 ;;
    --font) fonts+=("${2:?}"); shift 2 ;;
    --native-route) native_routes+=("${2:?}"); shift 2 ;;
    --native-start) native_start=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,48p' "$0" >&2; exit 0 ;;
    *) die "unknown argument '$1' ($usage)" ;;
  esac
done
[ -n "$app" ] || die "--app APP_DIR is required ($usage)"
[ -n "$out" ] || die "--out OUTDIR is required ($usage)"
if [ -z "$php" ]; then
  prefix=$(FERROVANE_PHP_OFFLINE=1 bash "$here/build-php.sh" 2>/dev/null | tail -n1) ||
    die "no PHP CLI: pass --php PATH, or build PHP once with scripts/setup.sh (or scripts/build-php.sh)"
  php=$prefix/bin/php
fi
[ -x "$php" ] || die "PHP binary not executable: $php"
[ -f "$app/artisan" ] && [ -f "$app/bootstrap/app.php" ] || die "not a Laravel app (no artisan / bootstrap/app.php): $app"
[ -f "$app/composer.json" ] || die "no composer.json in $app (Composer writes the bundle's autoloader from it)"
if [ -n "$version" ] && ! [[ $version =~ ^[A-Za-z0-9][A-Za-z0-9._+-]*$ ]]; then
  die "--version '$version': letters, digits and . _ + - only"
fi
if [ -n "$app_id" ] && ! [[ $app_id =~ ^[A-Za-z_][A-Za-z0-9_-]*(\.[A-Za-z_][A-Za-z0-9_-]*)+$ ]] ; then
  die "--app-id '$app_id': a reverse-DNS id such as org.example.Notes"
fi
if [ -n "$name" ] && ! [[ $name =~ ^[[:print:]]+$ ]]; then
  die "--name '$name': one line of printable characters"
fi
# RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
check_scheme() {
  [[ $1 =~ ^[A-Za-z][A-Za-z0-9+.-]*$ ]] ||
    die "$2 '$1' is no URL scheme: a letter, then letters, digits, '+', '-' or '.' only (as in 'notes' or 'com.example.notes'), no ':' or '//'"
  case "${1,,}" in
    http|https|file|php|lark|about|data|blob)
      die "$2 '$1' belongs to the web or to the app host; name a scheme of the app's own" ;;
  esac
}
[ -z "$scheme" ] || check_scheme "$scheme" --scheme
if [ -n "$icon" ]; then
  [ -f "$icon" ] || die "--icon '$icon': no such file"
  case "$icon" in
    *.png) [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || die "--icon '$icon': not a PNG file" ;;
    *.svg) grep -q '<svg' "$icon" || die "--icon '$icon': not an SVG file" ;;
    *) die "--icon '$icon': a .png or .svg file" ;;
  esac
fi
for route in "${native_routes[@]}"; do
  [[ $route =~ ^[[:print:]]+$ ]] || die "--native-route '$route': printable characters only"
done
if [ -n "$native_start" ] && ! [[ $native_start =~ ^/[[:graph:]]*$ ]]; then
  die "--native-start '$native_start': a path beginning with /, without spaces"
fi
command -v zip >/dev/null || die "zip not found: apt-get install zip"
[ -f /usr/share/php/Composer/autoload.php ] || die "Composer not found: apt-get install composer"
cacert=/etc/ssl/certs/ca-certificates.crt
[ -f "$cacert" ] || die "$cacert missing: apt-get install ca-certificates"
launch="$repo/examples/notes-bundle/launch.png"
[ -f "$launch" ] || die "launch image missing: $launch"
"$php" -n -r 'exit(extension_loaded("tokenizer") && extension_loaded("json") ? 0 : 1);' ||
  die "$php cannot run or lacks the tokenizer extension"
# The start path is matched as the app's boot plan matches it: segments
# between slashes, "{name}" any one segment, "{name?}" also none at the end.
if [ -n "$native_start" ] && ! "$php" -n -r '
  $segments = fn ($s) => array_values(array_filter(explode("/", $s), fn ($p) => $p !== ""));
  $path = $segments(explode("?", $argv[1], 2)[0]);
  foreach (array_slice($argv, 2) as $pattern) {
      $p = $segments($pattern);
      for ($i = 0; ; $i++) {
          if ($i === count($p)) { $ok = count($path) === count($p); break; }
          $param = str_starts_with($p[$i], "{") && str_ends_with($p[$i], "}");
          if ($i >= count($path)) {
              $ok = true;
              foreach (array_slice($p, $i) as $rest) { $ok = $ok && str_starts_with($rest, "{") && str_ends_with($rest, "?}"); }
              break;
          }
          if (!$param && $p[$i] !== $path[$i]) { $ok = false; break; }
      }
      if ($ok) { exit(0); }
  }
  exit(1);' "$native_start" "${native_routes[@]}"; then
  die "--native-start '$native_start' matches none of the --native-route patterns: the app would start in the web view"
fi

app=$(cd "$app" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
mobile="$repo/php/mobile"

# --- fonts ------------------------------------------------------------------------
# Beside app.zip, not in it: the host reads them from the bundle folder.
for f in "${fonts[@]}"; do
  case "$f" in *.ttf|*.otf|*.ttc) ;; *) die "--font '$f': not a .ttf, .otf or .ttc file" ;; esac
  [ -f "$f" ] || die "--font '$f': no such file (a font package not installed?)"
done
# Only what changed is written, and a font no longer given goes.
if [ -d "$out/fonts" ]; then
  for have in "$out/fonts"/*; do
    [ -e "$have" ] || continue
    keep=0
    for f in "${fonts[@]}"; do [ "$(basename "$f")" = "$(basename "$have")" ] && keep=1; done
    [ "$keep" = 1 ] || rm -f "$have"
  done
  rmdir "$out/fonts" 2>/dev/null || true
fi
for f in "${fonts[@]}"; do
  mkdir -p "$out/fonts"
  cmp -s "$f" "$out/fonts/$(basename "$f")" || cp "$f" "$out/fonts/" || die "copying the fonts failed"
done

# --- the app's own PHP must compile --------------------------------------------
# Blade templates are not PHP until compiled; vendor/ is the libraries' own.
say "checking the app's PHP files"
lint_log=$(mktemp "${TMPDIR:-/tmp}/ferrovane-lint.XXXXXX")
if ! (cd "$app" && find . \( -path ./vendor -o -path ./node_modules -o -path ./storage -o -path ./bootstrap/cache \) -prune \
        -o -type f -name '*.php' ! -name '*.blade.php' -print0 | sort -z |
      xargs -0 -r "$php" -n -d display_errors=stderr -d error_reporting=E_ALL -l) >/dev/null 2>"$lint_log"; then
  errors=$(grep -E 'error' "$lint_log" | sed 's/^PHP //; s| in \./| in |' || true)
  rm -f "$lint_log"
  file=$(printf '%s\n' "$errors" | sed -n 's/.* in \(.*\) on line [0-9]*$/\1/p' | head -n1)
  die "PHP syntax error in ${file:-the app}: not packed
${errors:-php -l failed}"
fi
rm -f "$lint_log"

# --- where vendor/ comes from -----------------------------------------------------
own_vendor=0
if [ -f "$app/vendor/composer/installed.json" ]; then
  own_vendor=1
elif [ -e "$app/vendor" ]; then
  die "$app/vendor was not made by Composer (no vendor/composer/installed.json): run composer install, or remove it to pack Debian's Laravel"
else
  say "fetching Laravel"
  tree=$("$here/fetch-laravel.sh" | tail -n1) || die "fetching Laravel failed"
  [ -d "$tree/Illuminate" ] || die "no Laravel tree at '$tree'"
fi

# Everything that goes into the bundle, hashed, decides whether to rebuild.
inputs=$(
  {
    printf 'version=%s\nown_vendor=%s\napp_id=%s\nnative_start=%s\n' "$version" "$own_vendor" "$app_id" "$native_start"
    printf 'name=%s\nscheme=%s\n' "$name" "$scheme"
    [ -z "$icon" ] || { printf 'icon=%s\n' "${icon##*.}"; sha256sum <"$icon"; }
    printf 'native_route=%s\n' "${native_routes[@]}"
    "$php" -n -r 'echo PHP_VERSION, "\n";'
    if [ "$own_vendor" = 0 ]; then
      printf 'tree=%s\n' "$tree"
      cat "$tree/../../../packages.txt" 2>/dev/null || true
      skip_vendor=(-path ./vendor -prune -o)
    else
      skip_vendor=()
    fi
    (cd "$app" && find -L . "${skip_vendor[@]}" -path ./storage -prune -o -path ./public/media -prune -o -type f -print0 |
      sort -z | xargs -0 sha256sum)
    (cd "$mobile" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
    dpkg-query -W -f='${Version}\n' composer 2>/dev/null || true
    sha256sum "$here/make-bundle.sh" "$here/dump-autoload.sh" "$here/composer.php" "$here/vendor-package.php" "$launch" "$cacert"
  } | sha256sum | cut -d' ' -f1
)
if [ -f "$out/.inputs" ] && [ "$(cat "$out/.inputs")" = "$inputs" ] &&
   [ -f "$out/app.zip" ] && [ -f "$out/bundle_meta.json" ] && [ -f "$out/launch.png" ]; then
  say "bundle up to date in $out"
  printf '%s\n' "$out/app.zip"
  exit 0
fi

stage=$(mktemp -d "${TMPDIR:-/tmp}/ferrovane-bundle.XXXXXX")
trap 'rm -rf "$stage"' EXIT
dest="$stage/app"

say "staging $(basename "$app")"
mkdir -p "$dest"
# Links are copied as what they point to: the install creates none, and a
# package Composer linked from a path repository lies outside the app.
# A dangling link is left out, with tar's warning.
(cd "$app" && tar -cf - --dereference --ignore-failed-read --exclude=./vendor/ferrovane/mobile --exclude=./node_modules --exclude=./public/media \
    --exclude='./database/*.sqlite' --exclude='./storage/logs/*.log' --exclude='./storage/framework/sessions/*' \
    --exclude='./storage/framework/views/*' --exclude='./storage/framework/cache/data/*' \
    --exclude='./bootstrap/cache/*.php' .) | (cd "$dest" && tar -xf -) || die "copying the app failed"

say "assembling vendor/"
mkdir -p "$dest/vendor/ferrovane"
if [ "$own_vendor" = 0 ]; then
  mkdir -p "$dest/vendor/debian"
  cp -a "$tree" "$dest/vendor/debian/laravel" || die "copying the Laravel tree failed"
  "$php" -n "$here/vendor-package.php" debian "$dest/vendor/debian/laravel" || die "describing Debian's Laravel failed"
  "$php" -n "$here/vendor-package.php" register "$dest" "$dest/vendor/debian/laravel" || die "registering Debian's Laravel failed"
fi
cp -a "$mobile" "$dest/vendor/ferrovane/mobile" || die "copying php/mobile failed"
"$php" -n "$here/vendor-package.php" register "$dest" "$dest/vendor/ferrovane/mobile" || die "registering ferrovane/mobile failed"

say "composer dump-autoload"
PHP=$php bash "$here/dump-autoload.sh" "$dest" || die "writing the autoloader failed"

# The version the install compares, and the start path, live in the app's .env.
"$php" -n -r '
  $path = $argv[1]; $given = $argv[2]; $start = $argv[3]; $scheme = $argv[4];
  $text = is_file($path) ? file_get_contents($path) : "";
  $set = function ($key, $value) use (&$text) {
      $line = "$key=$value";
      $pattern = "/^" . $key . "[ \t]*=.*$/m";
      if (preg_match($pattern, $text)) {
          $text = preg_replace($pattern, $line, $text, 1);
      } else {
          $text = ($text === "" || str_ends_with($text, "\n") ? $text : "$text\n") . "$line\n";
      }
  };
  $has = preg_match("/^FERROVANE_APP_VERSION=(.*)$/m", $text, $m);
  $current = $has ? trim(trim($m[1]), "\"\x27") : "";
  $set("FERROVANE_APP_VERSION", $given !== "" ? $given : ($current !== "" ? $current : "1.0.0"));
  if ($start !== "") {
      $set("FERROVANE_START_URL", $start);
  }
  if ($scheme !== "") {
      $set("FERROVANE_DEEPLINK_SCHEME", $scheme);
  }
  file_put_contents($path, $text);' "$dest/.env" "$version" "$native_start" "${scheme,,}" || die "writing the version into .env failed"
version_id=$("$php" -n -r '
  $t = (string) file_get_contents($argv[1]);
  $v = function ($k) use ($t) {
      return preg_match("/^" . preg_quote($k, "/") . "=(.+)$/m", $t, $m) ? trim(trim($m[1]), "\"\x27") : null;
  };
  $ver = $v("FERROVANE_APP_VERSION");
  echo $ver, "\n", $ver === "DEBUG" ? "DEBUG" : $ver . "b" . ($v("FERROVANE_APP_VERSION_CODE") ?? "0"), "\n";
  echo str_replace(["\r", "\n"], " ", $v("APP_NAME") ?? ""), "\n", $v("FERROVANE_DEEPLINK_SCHEME") ?? "", "\n";' "$dest/.env") ||
  die "reading the app's version failed"
version=$(printf '%s\n' "$version_id" | sed -n 1p)
[ -n "$name" ] || name=$(printf '%s\n' "$version_id" | sed -n 3p)
if [ -z "$scheme" ]; then
  scheme=$(printf '%s\n' "$version_id" | sed -n 4p)
  scheme=${scheme:-ferro}
  check_scheme "$scheme" "FERROVANE_DEEPLINK_SCHEME in $app/.env:"
fi
scheme=${scheme,,}
version_id=$(printf '%s\n' "$version_id" | sed -n 2p)

if [ "$app" = "$repo/examples/notes" ]; then
  # The example carries a large asset for the transfer tests: 6 MiB of
  # SHA-256 counter output, deterministic, incompressible and cheap.
  say "generating public/media/large.bin"
  mkdir -p "$dest/public/media"
  "$php" -n -r '
    $f = fopen($argv[1], "wb");
    for ($block = 0; $block < 6 * 1024; $block++) {
        $chunk = "";
        for ($i = 0; $i < 32; $i++) { $chunk .= hash("sha256", "ferrovane-large-$block-$i", true); }
        fwrite($f, $chunk);
    }
    fclose($f);' "$dest/public/media/large.bin" || die "generating large.bin failed"
fi

say "zipping"
rm -f "$out/app.zip.tmp"
(cd "$dest" && zip -q -r -X -y "$out/app.zip.tmp" .) || die "zip failed"
mv "$out/app.zip.tmp" "$out/app.zip"

# Without a native start the web view is the first screen whatever the
# start path ("entry_mode": "web"); with one, the boot plan matches the
# start path against the native routes.
"$php" -n -r '
  [, $version, $appId, $nativeStart, $name, $scheme] = $argv;
  $meta = ["version" => $version];
  if ($appId !== "") { $meta["app_id"] = $appId; }
  if ($name !== "") { $meta["name"] = $name; }
  $meta["scheme"] = $scheme;
  $meta["runtime_mode"] = "persistent";
  if ($nativeStart === "") { $meta["entry_mode"] = "web"; }
  $meta["ferro_routes"] = array_slice($argv, 6);
  echo json_encode($meta, JSON_PRETTY_PRINT | JSON_UNESCAPED_SLASHES | JSON_UNESCAPED_UNICODE | JSON_THROW_ON_ERROR), "\n";' \
  "$version" "$app_id" "$native_start" "$name" "$scheme" "${native_routes[@]}" >"$out/bundle_meta.json" || die "writing bundle_meta.json failed"
# The version id the installer records for this app (from its .env), so an
# unchanged bundle is not extracted again at the next launch.
printf '%s' "$version_id" >"$out/bundled.version"
cp "$cacert" "$out/cacert.pem"
cp "$launch" "$out/launch.png"
rm -f "$out/icon.png" "$out/icon.svg"
[ -z "$icon" ] || cp "$icon" "$out/icon.${icon##*.}" || die "copying the icon failed"
printf '%s\n' "$inputs" >"$out/.inputs"

say "bundle $version in $out ($(du -h "$out/app.zip" | cut -f1) app.zip)"
printf '%s\n' "$out/app.zip"
