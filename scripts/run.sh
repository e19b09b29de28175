#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh) and runs the app on the bundled
# example: its window shows the example Laravel app.
#
#   scripts/run.sh [--native] [BUNDLE_DIR] [URL...]
#
# --native runs the example bundle that starts on the app's native screen
# (build/bundles/notes-native) in place of the one that starts in the web
# view.
#
# Without a display (a server, a CI machine) the same window runs under
# Xvfb in a D-Bus session of its own, saves a screenshot of the first page
# it showed (FERROVANE_SCREENSHOT, default <data folder>/first-page.png),
# says where, and ends.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
native=0
if [ "${1:-}" = --native ]; then
  native=1
  shift
fi
build_dir=$(bash "$here/setup.sh" | tail -n1)
if [ "$native" = 1 ]; then
  set -- "$build_dir/bundles/notes-native" "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  for tool in xvfb-run xauth dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "run.sh: no display and no $tool (see scripts/apt-packages.txt)" >&2; exit 1; }
  done
  export FERROVANE_SCREENSHOT=${FERROVANE_SCREENSHOT:-1} FERROVANE_SCREENSHOT_QUIT=1 GDK_BACKEND=x11 GTK_A11Y=none NO_AT_BRIDGE=1
  # Xvfb has no GPU: software GL costs the window most of a second to set
  # up, drawing with cairo does not.
  export GSK_RENDERER=${GSK_RENDERER:-cairo}
  # A bus that starts no services: a keyring daemon started on demand
  # would wait for a password prompt nobody can answer on this display, so
  # the app keeps its key in its own user-only file instead (and says so).
  bus_config=$(mktemp "${TMPDIR:-/tmp}/ferrovane-bus.XXXXXX")
  trap 'rm -f "$bus_config"' EXIT
  cat >"$bus_config" <<'XML'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
XML
  status=0
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session --config-file="$bus_config" -- \
    "$build_dir/ferrovane" "$@" || status=$?
  exit "$status"
fi
exec "$build_dir/ferrovane" "$@"
