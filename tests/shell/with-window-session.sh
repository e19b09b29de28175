#!/usr/bin/env bash
# Runs a command with a display of its own (Xvfb) inside a private D-Bus
# session with an unlocked keyring (with-secret-service.sh), as the window
# tests need: GTK, WebKitGTK's web process and the app's secret store.
#
#   with-window-session.sh COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in xvfb-run xauth; do
  command -v "$tool" >/dev/null || { echo "with-window-session: $tool missing (see scripts/apt-packages.txt)" >&2; exit 1; }
done
export GDK_BACKEND=x11
exec "$here/with-secret-service.sh" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
