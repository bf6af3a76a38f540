#!/usr/bin/env bash
# The static checks of the whole tree; fails on any finding.
#   C++ layout      clang-format (.clang-format), every source and header of core/, host/, bench/, server/
#   C++ checks      clang-tidy (.clang-tidy), every translation unit of core/, host/ and server/ but the tests,
#                   with the compile commands of build/; a unit whose source, flags, project headers and
#                   configuration are unchanged since it last passed is not checked again
#   interface       ESLint, Stylelint (Chromium 102 features, tokens only) and Prettier (npm run lint in ui/)
# Needs a configured build (scripts/setup.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
failed=()

mapfile -t cxx_files < <(git ls-files -co --exclude-standard -- 'core/*.cpp' 'core/*.h' 'host/*.cpp' 'host/*.h' 'bench/*.cpp' 'bench/*.h' 'server/*.cpp' 'server/*.h')

echo "==> clang-format"
if ! clang-format --dry-run --Werror "${cxx_files[@]}"; then
  echo "clang-format: run 'clang-format -i' on the files above"
  failed+=("clang-format")
fi

echo "==> clang-tidy"
cache=build/lint-cache
mkdir -p "$cache" build/lint
# The compile commands without GCC's precompiled headers, which clang cannot read: the
# headers they stand for are included by the sources themselves.
python3 - <<'PY'
import json, re
entries = json.load(open("build/compile_commands.json"))
for e in entries:
    e["command"] = re.sub(r"\s-include\s+\S*cmake_pch\.hxx", "", e["command"])
    e["command"] = e["command"].replace(" -Winvalid-pch", "")
json.dump(entries, open("build/lint/compile_commands.json", "w"))
PY
headers_sum=$(cat .clang-tidy $(printf '%s\n' "${cxx_files[@]}" | grep '\.h$') | sha256sum | cut -d' ' -f1)
units=()
for file in "${cxx_files[@]}"; do
  [[ "$file" == *.cpp && "$file" != */tests/* && "$file" != bench/* ]] || continue
  command=$(python3 -c 'import json,sys,os; f=os.path.abspath(sys.argv[1]); print(next((e["command"] for e in json.load(open("build/lint/compile_commands.json")) if e["file"]==f), ""))' "$file")
  [ -n "$command" ] || continue  # not part of this build
  key=$( { echo "$headers_sum"; echo "$command"; cat "$file"; } | sha256sum | cut -d' ' -f1)
  stamp="$cache/$(echo "$file" | tr '/' '_').ok"
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ] && continue
  units+=("$file:$key")
done
tidy_one() {
  local file=${1%%:*} key=${1##*:}
  if clang-tidy -p build/lint --quiet --extra-arg=-Wno-unknown-warning-option "$file" 2>/dev/null; then
    echo "$key" > "build/lint-cache/$(echo "$file" | tr '/' '_').ok"
  else
    return 1
  fi
}
export -f tidy_one
if ((${#units[@]})); then
  echo "checking ${#units[@]} units"
  printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -I{} bash -c 'tidy_one "$@"' _ {} || failed+=("clang-tidy")
fi

echo "==> ESLint and Prettier"
(cd ui && npm run --silent lint) || failed+=("eslint/prettier")

if ((${#failed[@]})); then
  echo "LINT FAILED: ${failed[*]}"
  exit 1
fi
echo "Lint passed."
