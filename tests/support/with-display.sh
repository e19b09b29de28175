#!/usr/bin/env bash
# Runs a command on a virtual display of its own (Xvfb, on a display number
# xvfb-run picks free), with GTK on X11. Every GUI test and benchmark uses
# this one screen geometry, so their window sizes and screenshots agree.
#
#   with-display.sh COMMAND [ARGS...]
set -euo pipefail
for tool in xvfb-run xauth; do
  command -v "$tool" >/dev/null || { echo "with-display: $tool missing (see scripts/apt-packages.txt)" >&2; exit 1; }
done
export GDK_BACKEND=x11
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
