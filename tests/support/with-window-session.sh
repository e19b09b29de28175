#!/usr/bin/env bash
# Runs a command with a display of its own (with-display.sh) inside a
# private D-Bus session with an unlocked keyring (with-secret-service.sh), as
# the window tests need: GTK, WebKitGTK's web process and the app's secret
# store.
#
#   with-window-session.sh COMMAND [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec "$here/with-secret-service.sh" "$here/with-display.sh" "$@"
