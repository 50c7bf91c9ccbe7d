#!/usr/bin/env bash
# Checks the source layout (scripts/check_layout.py: the include graph between
# the folders of src/ and the file names), builds the library and runs every
# test: the unit, kernel, API and robustness
# suites in a release build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the worker-thread tests and a set of streams with
# slice and picture workers under ThreadSanitizer, the libFuzzer targets for a
# bounded time (VL_FUZZ_SECONDS, default 60), then the conformance streams in the
# release build (with and without workers), ending with their pass/fail table.
# VL_JOBS sets the parallelism (default: nproc).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/ensure_deps.sh
jobs=${VL_JOBS:-$(nproc 2>/dev/null || echo 4)}

configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DVL_WERROR=ON "$@" >/dev/null
}

echo "== layout check"
python3 scripts/check_layout.py

echo "== release build"
configure build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
echo "== release tests"
ctest --test-dir build/release -LE conformance --output-on-failure -j "$jobs"

echo "== sanitizer build (address, undefined)"
configure build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVL_SANITIZE=address,undefined -DVL_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
echo "== sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -LE conformance --output-on-failure -j "$jobs"

echo "== thread sanitizer build (worker threads)"
configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVL_SANITIZE=thread -DVL_BUILD_BENCH=OFF
cmake --build build/tsan -j "$jobs" --target avcdec unit_tests api_tests robustness_tests
echo "== thread sanitizer tests: the worker machinery, streams through the API and the harness's thread streams"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
build/tsan/tests/unit_tests --gtest_brief=1 \
  --gtest_filter='picture_worker*:picture_handoff*:creation_failure*:worker_settings*'
build/tsan/tests/api_tests --gtest_brief=1 --gtest_filter='*threaded*:*picture_pool_stress*'
build/tsan/tests/robustness_tests --gtest_brief=1 --gtest_filter='*threaded*'
ctest --test-dir build/tsan -L threads --output-on-failure -j "$jobs"
unset TSAN_OPTIONS

fuzz_seconds=${VL_FUZZ_SECONDS:-60}
echo "== fuzzing (${fuzz_seconds} s per libFuzzer target, clang, address and undefined sanitizers)"
VL_NEED_CLANG=1 scripts/ensure_deps.sh
configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVL_BUILD_FUZZ=ON -DVL_SANITIZE=address,undefined -DVL_BUILD_TESTS=OFF -DVL_BUILD_BENCH=OFF
for target in stream_push; do
  cmake --build build/fuzz -j "$jobs" --target "${target}_fuzzer"
  # New inputs go to the work corpus; the committed seeds are only read.
  mkdir -p "build/fuzz/corpus-work/$target"
  "build/fuzz/tests/fuzz/${target}_fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build/fuzz/${target}-" "build/fuzz/corpus-work/$target" "tests/fuzz/corpus/$target" 2>&1 | tail -n 3
done

echo "== conformance"
status=0
ctest --test-dir build/release -L conformance --output-on-failure -j "$jobs" || status=$?
python3 tests/conformance/summary.py build/release/conformance-results || true
exit $status
