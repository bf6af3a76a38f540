#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pluro. Arguments go to the program
# (for example --data-dir DIR, or `serve` to use it from a browser).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# The web engine's sandbox cannot run as root.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

# Declare the pluro: scheme for the current user, so that addresses opened elsewhere
# (xdg-open pluro://task/...) reach this build; a second launch hands them to the running window.
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
# Quoted only when the path needs it: some launchers (xdg-open's generic mode) pass quotes on.
launcher="$PWD/build/host/pluro"
[[ "$launcher" =~ ^[A-Za-z0-9_./+-]+$ ]] || launcher="\"$launcher\""
[ "$(id -u)" -ne 0 ] || launcher="env QTWEBENGINE_DISABLE_SANDBOX=1 $launcher"
entry="$apps/com.brintel.mirel.desktop"
desktop="[Desktop Entry]
Type=Application
Name=Pluro
Comment=Actividades, tiempo y foco
Exec=$launcher %u
Terminal=false
Categories=Office;ProjectManagement;
MimeType=x-scheme-handler/pluro;"
# Written only when missing or different, and said once: it changes the user's own settings.
if [ ! -f "$entry" ] || [ "$(cat "$entry")" != "$desktop" ]; then
  printf '%s\n' "$desktop" > "$entry"
  shown="$entry"
  [[ -z "${HOME:-}" || "$entry" != "$HOME"/* ]] || shown="~${entry#"$HOME"}"
  echo "==> Declared the pluro: scheme for this user in $shown"
fi
if command -v update-desktop-database >/dev/null 2>&1; then update-desktop-database "$apps" || true; fi
if command -v xdg-mime >/dev/null 2>&1; then xdg-mime default com.brintel.mirel.desktop x-scheme-handler/pluro || true; fi

if [ "${1:-}" != "serve" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "==> No display found: running the window on a virtual display (xvfb-run)"
  exec xvfb-run -a build/host/pluro "$@"
fi
exec build/host/pluro "$@"
