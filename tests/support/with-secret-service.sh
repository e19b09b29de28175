#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked
# gnome-keyring Secret Service, with HOME and the XDG folders in a scratch
# folder, so tests of the secret store never touch the user's keyring.
#
#   with-secret-service.sh [--no-login] COMMAND [ARGS...]
#
# With --no-login the keyring has no "login" collection (nothing unlocks
# it, so none is made), as on a desktop whose login keyring was never set
# up: the default alias names a collection that does not exist, and with no
# display for its prompter the service cannot make one.
# The command sees FERRO_SECRET_SERVICE=1 once the service is on the bus.
set -euo pipefail
unlock=--unlock
if [ "${1:-}" = --no-login ]; then
  unlock=
  shift
fi
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "with-secret-service: $tool missing (see scripts/apt-packages.txt)" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ferro-keyring.XXXXXX")
# A web process that outlives the command may still be writing its cache
# here: try again, and never let the clean-up change the command's status.
trap 'rm -rf "$scratch" 2>/dev/null || { sleep 0.5; rm -rf "$scratch" || true; }' EXIT
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/run"
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
       XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run" FERRO_KEYRING_LOG="$scratch/keyring.log" \
       FERRO_KEYRING_UNLOCK="$unlock"
unset DISPLAY WAYLAND_DISPLAY

inner='
  # In the foreground, so that it ends with this session and holds none of
  # the test output pipes. The login keyring is created on first unlock
  # with this password, so it is unlocked from the start and never prompts.
  printf "ferrovane-test" | gnome-keyring-daemon --foreground $FERRO_KEYRING_UNLOCK --components=secrets \
      >"$FERRO_KEYRING_LOG" 2>&1 &
  daemon=$!
  trap "kill $daemon 2>/dev/null; wait $daemon 2>/dev/null" EXIT
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
      export FERRO_SECRET_SERVICE=1
      break
    fi
    sleep 0.05
  done
  [ -n "${FERRO_SECRET_SERVICE:-}" ] || { echo "with-secret-service: the keyring did not start:" >&2; cat "$FERRO_KEYRING_LOG" >&2; exit 1; }
  "$@"'
status=0
dbus-run-session -- bash -c "$inner" with-secret-service "$@" 2>"$scratch/bus.log" || status=$?
# Without a login keyring the service asks for its prompter, which has no
# display here: expected, and not worth a line.
if [ -z "$unlock" ]; then
  grep -v -e "Failed to set fd limit" -e "SystemPrompter" -e "gcr-prompter" -e "^$" "$scratch/bus.log" >&2 || true
else
  grep -v "Failed to set fd limit" "$scratch/bus.log" >&2 || true
fi
exit "$status"
