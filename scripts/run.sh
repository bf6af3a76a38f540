#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pluro. Arguments go to the program
# (for example --data-dir DIR, or `serve` to use it from a browser).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# The web engine's sandbox cannot run as root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

if [ "${1:-}" != "serve" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "==> No display found: running the window on a virtual display (xvfb-run)"
  exec xvfb-run -a build/host/pluro "$@"
fi
exec build/host/pluro "$@"
