#!/usr/bin/env bash
# check_layers_test.sh SOURCE_ROOT: the layer check on a copy of src/ with
# one include put in at a time. An upward include must fail the check and be
# named; a downward one must not.
set -euo pipefail
root="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
cp "$root/scripts/check-layers.sh" "$work/scripts/"
cp -r "$root/src" "$work/src"

failures=0
# Upward includes, each put in at once: every one must be named.
upward=(
  "window/root_view.cpp|boot_planner.h"
  "window/shared_webview.h|ferrovane_app.h"
  "window/app_window.cpp|frame_tracker.h"
  "install/app_update_manager.cpp|platform_start.h"
  "diagnostics/design_previews.cpp|app_delegate.h"
  "appstate/boot_state.cpp|root_view.h"
  "appstate/app_state.cpp|app_update_manager.h"
)
# Includes of the same or a lower layer: the check must let them be.
downward=(
  "shell/boot_planner.cpp|shared_webview.h"
  "diagnostics/design_previews.cpp|app_window.h"
  "window/root_view.cpp|deep_link_router.h"
  "install/app_update_manager.cpp|debug_logger.h"
  "appstate/deep_link_router.cpp|url_redaction.h"
)

# put ENTRY...: appends each include to its file.
put() {
  for entry in "$@"; do
    IFS='|' read -r file include <<<"$entry"
    printf '#include "%s"\n' "$include" >>"$work/src/$file"
  done
}
restore() { rm -rf "$work/src" && cp -r "$root/src" "$work/src"; }

put "${upward[@]}"
set +e
out=$(bash "$work/scripts/check-layers.sh" "$work" 2>&1)
rc=$?
set -e
if [[ $rc -eq 0 ]]; then
  echo "FAIL: upward includes passed the check: $out"
  failures=$((failures + 1))
fi
for entry in "${upward[@]}"; do
  IFS='|' read -r file include <<<"$entry"
  if [[ "$out" != *"src/$file:"*": includes $include of src/"*", a higher layer than src/${file%%/*}"* ]]; then
    echo "FAIL: src/$file including $include was not named: $out"
    failures=$((failures + 1))
  fi
done

restore
put "${downward[@]}"
if ! out=$(bash "$work/scripts/check-layers.sh" "$work" 2>&1); then
  echo "FAIL: includes of the same or a lower layer were refused: $out"
  failures=$((failures + 1))
fi

if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "check_layers_test: ${#upward[@]} upward includes refused, ${#downward[@]} others let be"
