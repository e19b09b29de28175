#!/usr/bin/env bash
# Builds the bundle the app host installs: the Laravel app with a
# self-contained vendor/ (Debian's Laravel and its libraries, the
# ferrovane/mobile package, a bundle-time autoloader), zipped, plus the
# metadata files beside it.
#
#   make-bundle.sh --php PATH_TO_PHP --app APP_DIR --out OUTDIR [--version X]
#
# Writes OUTDIR/app.zip, bundle_meta.json, bundled.version, cacert.pem and
# launch.png. Unchanged inputs make a re-run a no-op.
set -euo pipefail

say() { printf '==> %s\n' "$*" >&2; }
die() { printf 'make-bundle: %s\n' "$*" >&2; exit 1; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)

php=${PHP:-} app= out= version=1.0.0
while [ $# -gt 0 ]; do
  case "$1" in
    --php) php=${2:?}; shift 2 ;;
    --app) app=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --version) version=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0" >&2; exit 0 ;;
    *) die "unknown argument '$1' (usage: make-bundle.sh --php PHP --app DIR --out DIR [--version X])" ;;
  esac
done
[ -n "$php" ] || die "--php PATH_TO_PHP is required"
[ -n "$app" ] || die "--app APP_DIR is required"
[ -n "$out" ] || die "--out OUTDIR is required"
[ -x "$php" ] || die "PHP binary not executable: $php"
[ -f "$app/artisan" ] && [ -f "$app/bootstrap/app.php" ] || die "not a Laravel app (no artisan / bootstrap/app.php): $app"
command -v zip >/dev/null || die "zip not found: apt-get install zip"
cacert=/etc/ssl/certs/ca-certificates.crt
[ -f "$cacert" ] || die "$cacert missing: apt-get install ca-certificates"
launch="$repo/examples/notes-bundle/launch.png"
[ -f "$launch" ] || die "launch image missing: $launch"
"$php" -n -r 'exit(extension_loaded("tokenizer") ? 0 : 1);' || die "$php cannot run or lacks the tokenizer extension"

app=$(cd "$app" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
mobile="$repo/php/mobile"

say "fetching Laravel"
tree=$("$here/fetch-laravel.sh" | tail -n1) || die "fetching Laravel failed"
[ -d "$tree/Illuminate" ] || die "no Laravel tree at '$tree'"

# Everything that goes into the bundle, hashed, decides whether to rebuild.
inputs=$(
  {
    printf 'version=%s\ntree=%s\n' "$version" "$tree"
    "$php" -n -r 'echo PHP_VERSION, "\n";'
    cat "$tree/../../../packages.txt" 2>/dev/null || true
    (cd "$app" && find . -path ./vendor -prune -o -path ./storage -prune -o -path ./public/media -prune -o -type f -print0 |
      sort -z | xargs -0 sha256sum)
    (cd "$mobile" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
    sha256sum "$here/make-bundle.sh" "$here/gen-autoload.php" "$launch" "$cacert"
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
(cd "$app" && tar -cf - --exclude=./vendor --exclude=./public/media --exclude='./database/*.sqlite' \
    --exclude='./storage/logs/*.log' --exclude='./storage/framework/sessions/*' \
    --exclude='./storage/framework/views/*' --exclude='./storage/framework/cache/data/*' \
    --exclude='./bootstrap/cache/*.php' .) | (cd "$dest" && tar -xf -) || die "copying the app failed"

say "assembling vendor/"
mkdir -p "$dest/vendor/debian" "$dest/vendor/ferrovane"
cp -a "$tree/." "$dest/vendor/debian/" || die "copying the Laravel tree failed"
cp -a "$mobile" "$dest/vendor/ferrovane/mobile" || die "copying php/mobile failed"
"$php" -n -d memory_limit=512M "$here/gen-autoload.php" "$dest" || die "generating vendor/autoload.php failed"

say "generating public/media/large.bin"
mkdir -p "$dest/public/media"
# 6 MiB of SHA-256 counter output: deterministic, incompressible, and cheap.
"$php" -n -r '
  $f = fopen($argv[1], "wb");
  for ($block = 0; $block < 6 * 1024; $block++) {
      $chunk = "";
      for ($i = 0; $i < 32; $i++) { $chunk .= hash("sha256", "ferrovane-large-$block-$i", true); }
      fwrite($f, $chunk);
  }
  fclose($f);' "$dest/public/media/large.bin" || die "generating large.bin failed"

say "zipping"
rm -f "$out/app.zip.tmp"
(cd "$dest" && zip -q -r -X -y "$out/app.zip.tmp" .) || die "zip failed"
mv "$out/app.zip.tmp" "$out/app.zip"

printf '{"version": "%s", "runtime_mode": "persistent", "entry_mode": "web", "ferro_routes": []}\n' "$version" >"$out/bundle_meta.json"
# The version id the installer records for this app (from its .env), so an
# unchanged bundle is not extracted again at the next launch.
version_id=$("$php" -n -r '
  $t = (string) @file_get_contents($argv[1]);
  $v = function ($k) use ($t) {
      return preg_match("/^" . preg_quote($k, "/") . "=(.+)$/m", $t, $m) ? trim(trim($m[1]), "\"\x27") : null;
  };
  $ver = $v("FERROVANE_APP_VERSION");
  if ($ver === null) { echo $argv[2]; exit; }
  echo $ver === "DEBUG" ? "DEBUG" : $ver . "b" . ($v("FERROVANE_APP_VERSION_CODE") ?? "0");' "$dest/.env" "$version") ||
  die "reading the app's version failed"
printf '%s' "$version_id" >"$out/bundled.version"
cp "$cacert" "$out/cacert.pem"
cp "$launch" "$out/launch.png"
printf '%s\n' "$inputs" >"$out/.inputs"

say "bundle $version in $out ($(du -h "$out/app.zip" | cut -f1) app.zip)"
printf '%s\n' "$out/app.zip"
