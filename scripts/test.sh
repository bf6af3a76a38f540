#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the static checks (scripts/lint.sh),
# the C++ tests of the core and the host (the host's in a real window on a virtual display; the
# service's storage tests a second time on a throwaway PostgreSQL cluster, scripts/postgres.sh),
# a short run of every fuzz target with AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/fuzz.sh; PLURO_SANITIZED_TESTS=1 also runs the core tests sanitized),
# the interface's unit tests, and the end-to-end tests in headless Chromium against
# `pluro serve`; last, the Debian packages are built and validated (scripts/package.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1

[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
export PLURO_BIN="$PWD/build/host/pluro"
failed=()

echo "==> Static checks"
scripts/lint.sh || failed+=("lint")

echo "==> C++ tests (the storage tests twice: on SQLite, and on a throwaway PostgreSQL cluster)"
scripts/postgres.sh bash -c 'cd build && xvfb-run -a ctest --output-on-failure --timeout 300 --parallel "$(nproc)"' ||
  failed+=("C++")

echo "==> Fuzzing with sanitizers"
scripts/fuzz.sh || failed+=("sanitized")

echo "==> Interface unit tests"
(cd ui && npm test --silent) || failed+=("interface")

echo "==> End-to-end tests"
(cd ui && npm run --silent e2e) || failed+=("end-to-end")

echo "==> Packages"
scripts/package.sh || failed+=("packages")

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test suites passed."
