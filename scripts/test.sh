#!/usr/bin/env bash
# Builds the library and runs every test: the unit, kernel, API and robustness
# suites in a release build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the conformance streams in the release build,
# ending with their pass/fail table. VL_JOBS sets the parallelism (default: nproc).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/ensure_deps.sh
jobs=${VL_JOBS:-$(nproc 2>/dev/null || echo 4)}

configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DVL_WERROR=ON "$@" >/dev/null
}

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

echo "== conformance"
status=0
ctest --test-dir build/release -L conformance --output-on-failure -j "$jobs" || status=$?
python3 tests/conformance/summary.py build/release/conformance-results || true
exit $status
