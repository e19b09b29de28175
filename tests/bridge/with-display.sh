#!/usr/bin/env bash
# Runs a test binary on a virtual display of its own.
set -euo pipefail
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
