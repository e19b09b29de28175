#!/usr/bin/env bash
# Packs the soak's bundles from the example app: the same app with the soak's
# page script as its public/js/app.js and the load screen's routes added.
# The kill soak's under an id of its own (org.ferrovane.Notes.Soak), at two
# versions, so that a launch on the other one reinstalls (and migrates) over
# the kept data; the load bench's starts on its native screen.
#
#   make-soak-bundles.sh SOURCE_DIR PHP OUT_DIR
set -euo pipefail
src=${1:?source dir} php=${2:?php} out=${3:?out dir}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work="$out/app-src"
rm -rf "$work"
mkdir -p "$out"
cp -a "$src/examples/notes" "$work"
cp "$here/soak_poster.js" "$work/public/js/app.js"
cp "$here/soak_routes.php" "$work/routes/soak.php"
printf "\nrequire __DIR__.'/soak.php';\n" >> "$work/routes/web.php"
for version in 1.0.1 1.0.2; do
  bash "$src/scripts/make-bundle.sh" --php "$php" --app "$work" --out "$out/soak-$version" \
    --version "$version" --app-id org.ferrovane.Notes.Soak
done
# The load bench's: starting on its native screen, under an id of its own.
bash "$src/scripts/make-bundle.sh" --php "$php" --app "$work" --out "$out/load" \
  --app-id org.ferrovane.Notes.Load --native-route /soak/load --native-start /soak/load
