#!/usr/bin/env bash
# The sanitized layer of the tests. Builds the libFuzzer targets (and the core library they
# link) with clang's AddressSanitizer and UndefinedBehaviorSanitizer at -O1 in build-fuzz/, then
# runs each target for a bounded time from its seed corpus in fuzz/corpus/<target>/ (new inputs
# go to a scratch folder; the corpus in the repository is only read). A crash leaves its input
# in build-fuzz/findings/.
#
#   scripts/fuzz.sh            5 seconds per target from a fixed seed (what scripts/test.sh runs:
#                              the same inputs every run, so the test command does not pass or
#                              fail by luck; findings of longer runs join the corpus)
#   scripts/fuzz.sh 1800       a longer run: 30 minutes per target
#   PLURO_SANITIZED_TESTS=1 scripts/fuzz.sh    also builds the core tests sanitized and runs them
#                                              once (a cold build of them takes far longer than
#                                              the fuzzing, so the test command leaves it out)
set -uo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-5}"
seed=(-seed=1)
[ $# -eq 0 ] || seed=()
targets=(bridge_frame_fuzz backup_import_fuzz repeat_rule_fuzz signin_param_fuzz deep_link_fuzz)

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi
generator=(-G Ninja)
[ ! -f build-fuzz/CMakeCache.txt ] || generator=()
# -O1 with line tables: fast enough to fuzz, cheap to compile, readable stack traces.
cmake -S . -B build-fuzz "${generator[@]}" "${launcher[@]}" -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_CXX_FLAGS_FUZZ="-O1 -gline-tables-only" -DPLURO_BUILD_HOST=OFF \
  -DPLURO_BUILD_BENCH=OFF -DPLURO_SANITIZE=ON -DPLURO_FUZZ=ON >/dev/null || exit 1
build_targets=("${targets[@]}")
[ "${PLURO_SANITIZED_TESTS:-0}" = 0 ] || build_targets+=(pluro_core_tests)
cmake --build build-fuzz --parallel "$(nproc)" --target "${build_targets[@]}" || exit 1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"
failed=()

if [ "${PLURO_SANITIZED_TESTS:-0}" != 0 ]; then
  echo "==> Core tests with AddressSanitizer and UndefinedBehaviorSanitizer"
  build-fuzz/core/tests/pluro_core_tests --gtest_brief=1 || failed+=("sanitized core tests")
fi

mkdir -p build-fuzz/findings
for target in "${targets[@]}"; do
  echo "==> Fuzzing $target for ${seconds}s"
  scratch=$(mktemp -d)
  if ! build-fuzz/fuzz/"$target" -max_total_time="$seconds" "${seed[@]}" -timeout=25 -rss_limit_mb=4096 \
    -artifact_prefix="build-fuzz/findings/$target-" -print_final_stats=1 "$scratch" "fuzz/corpus/$target" \
    >"build-fuzz/findings/$target.log" 2>&1; then
    tail -n 60 "build-fuzz/findings/$target.log"
    failed+=("$target")
  else
    grep -E "stat::number_of_executed_units|Done" "build-fuzz/findings/$target.log" | tail -n 2
  fi
  rm -rf "$scratch"
done

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
