#!/usr/bin/env bash
# Prepares a Debian 12 machine to build and test Pluro: installs the missing Debian packages
# (as root, or through sudo), the interface's npm packages, then configures and builds.
# Safe to run again: it installs only what is missing and rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-webengine-dev qt6-webchannel-dev
  qt6-websockets-dev qtkeychain-qt6-dev
  libsqlite3-dev sqlite3 libpq-dev postgresql-15 nginx nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libxlsxwriter-dev libhowardhinnant-date-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libboost-dev libsodium-dev
  ccache clang-format clang-tidy clang-14 libclang-rt-14-dev
  chromium xvfb xauth dbus dbus-x11 gnome-keyring libsecret-1-0 fonts-dejavu-core unzip xdg-utils
  librsvg2-bin desktop-file-utils appstream lintian
  # Independent readers of the calendar file in its tests.
  python3-icalendar python3-dateutil khal
  python3-openpyxl  # reads the exported workbook back in the end-to-end tests, as a spreadsheet program would
  python3-aiosmtpd  # the real SMTP server the service's mail tests send through
)
# Node.js may come from another Debian source (it brings its own npm); add Debian's only if absent.
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  echo "==> Installing Debian packages: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm packages of the interface, reinstalled whenever the lock file changes.
lock_sum=$(sha256sum ui/package-lock.json | cut -d' ' -f1)
if [ ! -f ui/node_modules/.pluro-lock ] || [ "$(cat ui/node_modules/.pluro-lock)" != "$lock_sum" ]; then
  echo "==> Installing npm packages"
  (cd ui && npm ci --no-audit --no-fund)
  echo "$lock_sum" > ui/node_modules/.pluro-lock
fi

echo "==> Building"
# A build folder configured earlier keeps its own generator.
generator=(-G Ninja)
[ ! -f build/CMakeCache.txt ] || generator=()
# ccache, when present, makes rebuilds of unchanged files nearly free; with precompiled
# headers it must not insist on their timestamps.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi
# Warnings are errors here: this is the build the tests use.
cmake -S . -B build "${generator[@]}" "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLURO_WERROR=ON \
  -DPLURO_BUILD_HOST=ON >/dev/null
cmake --build build --parallel "$(nproc)"
