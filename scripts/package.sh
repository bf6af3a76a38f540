#!/usr/bin/env bash
# Builds the two Debian packages (pluro, pluro-server) from the existing build folder and runs
# the ecosystem's validators on what they install:
#   desktop-file-validate   the desktop entry
#   appstreamcli validate   the AppStream metainfo (--pedantic, without the network)
#   lintian                 both packages: any error fails; warnings are shown
# A validator that is not installed is skipped with a note (scripts/setup.sh installs them).
# The packages land in build/packages/.
set -uo pipefail
cd "$(dirname "$0")/.."
[ -f build/CMakeCache.txt ] || { echo "package.sh: no build folder; run scripts/setup.sh first" >&2; exit 1; }
failed=()

echo "==> Building the packages"
cmake --build build --parallel 6 --target pluro pluro-server pluro_packaging_files >/dev/null || exit 1
rm -f build/packages/*.deb
if ! log=$(cd build && cpack --config CPackConfig.cmake 2>&1); then
  printf '%s\n' "$log" >&2
  echo "package.sh: cpack failed" >&2
  exit 1
fi
mapfile -t debs < <(ls build/packages/*.deb)
printf '    %s\n' "${debs[@]}"

# What the packages install, unpacked, is what gets validated.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done

skipped() { echo "    $1 is not installed: skipped (apt-get install $2)"; }

echo "==> desktop-file-validate"
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$root/usr/share/applications/com.brintel.mirel.desktop" || failed+=("desktop-file-validate")
else
  skipped desktop-file-validate desktop-file-utils
fi

echo "==> appstreamcli validate"
if command -v appstreamcli >/dev/null 2>&1; then
  appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/com.brintel.mirel.metainfo.xml" ||
    failed+=("appstreamcli")
else
  skipped appstreamcli appstream
fi

echo "==> lintian"
if command -v lintian >/dev/null 2>&1; then
  # Errors fail; warnings and the rest are shown. Running as root is all right here: it only reads.
  report=$(lintian --tag-display-limit 0 "${debs[@]}" 2>&1 | grep -v 'running with root privileges')
  [ -z "$report" ] || printf '%s\n' "$report"
  if grep -q '^E: ' <<<"$report"; then failed+=("lintian"); else echo "    no errors"; fi
else
  skipped lintian lintian
fi

if ((${#failed[@]})); then
  echo "package.sh FAILED: ${failed[*]}"
  exit 1
fi
echo "Packages built and valid."
