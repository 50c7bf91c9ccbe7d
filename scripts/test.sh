#!/usr/bin/env bash
# Checks the source layout (scripts/check_layout.py: the include graph between
# the folders of src/ and the file names), builds the library and runs every test: the unit, kernel, API and robustness
# suites in a release build, in a clang build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer (with a subset of the corpus), the installed package (the example host built
# against it with pkg-config and with find_package), the worker-thread tests
# (the colour converter's strip workers among them) and a set of streams with slice and picture workers under ThreadSanitizer,
# the libFuzzer targets for a bounded time (VL_FUZZ_SECONDS per target,
# default 60; 0 skips them), then the conformance streams in the release build
# (with and without workers), ending with their pass/fail table.
#
# One line per stage with its result and time; what each step printed is kept
# in build/logs/, and shown in full when the step fails. Without the
# conformance corpus (looked for at every run: the folder VL_CONFORMANCE_DIR
# names, else ../shared/conformance beside the repository or the folder of its
# worktrees) the tests that need it skip, and the run ends with one line that
# says where it looked and how many tests skipped for it.
# VL_JOBS sets the parallelism (default: nproc).
#
# --quick, for the edit-test loop: the layout check, the release build, its
# unit, kernel, API, colour, hardware and robustness suites, and the
# conformance streams decoded once each on the SSE2 tier without workers.
# The full run stays the default (and CI's).
set -euo pipefail
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 1 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/build_options.sh
scripts/ensure_deps.sh
jobs=${VL_JOBS:-$(nproc 2>/dev/null || echo 4)}
logs=build/logs
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.xml "$logs"/*.shard*
started=$SECONDS

# ---- stage lines -------------------------------------------------------------
stage_name="" stage_started=0

duration() { # seconds
  local s=$1
  if [ "$s" -ge 60 ]; then printf "%dm%02ds" $((s / 60)) $((s % 60)); else printf "%ds" "$s"; fi
}

begin() { # stage name
  stage_name=$1
  stage_started=$SECONDS
  printf "%-44s " "== $stage_name"
}

end() { # result text
  printf "%-52s %8s\n" "$1" "$(duration $((SECONDS - stage_started)))"
}

# Ends the stage line with the failure, then shows standard input.
show_failure() { # result text
  end "FAILED: $1"
  cat
}

stop() {
  corpus_line
  echo "== $stage_name failed after $(duration $((SECONDS - started))) (logs in $logs/)"
  exit 1
}

fail() { # result text; what to show comes on standard input
  show_failure "$1"
  stop
}

# Runs a command into a log; answers its exit status.
logged() { # log name, command...
  local log="$logs/$1.log"
  shift
  "$@" >>"$log" 2>&1
}

# ---- steps -------------------------------------------------------------------
# The sanitizer builds: optimised, with the line tables that the sanitizers'
# reports name files and lines from (-g1; full debugging information takes a
# quarter to a third more compile time, and these are the longest stages).
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

# The suites' tests run as 2 x jobs CTest tests of many tests each (a process
# takes as long to start as most tests take to run, a sanitized one a fifth of
# a second); the counts are GoogleTest's, read from the shards' output. The
# conformance streams stay one CTest test each.
sharded=(-DVL_TEST_SHARDS=$((2 * jobs)))

configure() { # log name, dir, extra cmake args...
  local name=$1 dir=$2
  shift 2
  logged "$name" cmake -S . -B "$dir" -G Ninja -DVL_WERROR=ON "$@" ||
    fail "cmake could not configure $dir" <"$logs/$name.log"
}

build() { # log name, dir, cmake --build args...
  local name=$1 dir=$2
  shift 2
  # Progress lines are left out of what a failure shows; the compiler's words stay.
  logged "$name" cmake --build "$dir" -j "$jobs" "$@" ||
    fail "build" < <(grep -v '^\[[0-9]*/[0-9]*\] ' "$logs/$name.log")
}

# CTest with its output in a log and its results in build/logs/NAME.xml. On
# success tests_result says how many passed and how many skipped (and of
# those, how many for the corpus); a failure shows every failed test with its
# output, leaving out the lines of the tests that passed or were skipped (they
# are only counted), and answers 1 (the stage goes on only with run_ctest_soft).
tests_result=""
run_ctest_soft() { # log name, ctest args...
  local name=$1 log="$logs/$1.log"
  shift
  if logged "$name" ctest --output-on-failure --output-junit "$root/$logs/$name.xml" --test-output-size-passed 16777216 \
    -j "$jobs" "$@"; then
    local passed skipped corpus
    read -r passed skipped corpus < <(python3 scripts/ctest_skips.py stage "$logs/$name.xml") || true
    tests_result="${passed:-?} tests passed"
    [ "${skipped:-0}" != 0 ] && tests_result+=", $skipped skipped"
    [ "${corpus:-0}" != 0 ] && tests_result+=" ($corpus for the corpus)"
    return 0
  fi
  local not_run
  not_run=$(grep -c -E '^\s*[0-9]+ - .* \(Skipped\)$' "$log" || true)
  grep -v -E '^ *Start +[0-9]+: |Test +#[0-9]+: .*(Passed|Skipped|Not Run) +[0-9.]+ sec$|^\s*[0-9]+ - .* \(Skipped\)$' "$log" |
    sed "s/^The following tests did not run:\$/The following tests did not run ($not_run skipped ones left out):/" |
    show_failure "$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 of \2 tests failed/p' "$log")"
  return 1
}

run_ctest() { # log name, ctest args...
  run_ctest_soft "$@" || stop
}

# A GoogleTest executable run as it stands, its tests split between
# gtest_shards processes at once (GoogleTest's sharding; brief output of each
# kept in the log); gtest_result counts the tests that passed in all.
gtest_result=""
gtest_shards=$((jobs / 2 > 1 ? jobs / 2 : 1))
run_gtest() { # log name, executable, args...
  local name=$1 i failed="" n
  shift
  local pids=()
  for ((i = 0; i < gtest_shards; i++)); do
    GTEST_TOTAL_SHARDS=$gtest_shards GTEST_SHARD_INDEX=$i "$@" --gtest_brief=1 >"$logs/$name.shard$i" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do wait "${pids[$i]}" || failed+=" $i"; done
  gtest_result=0
  for ((i = 0; i < gtest_shards; i++)); do
    cat "$logs/$name.shard$i" >>"$logs/$name.log"
    n=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?.*/\1/p' "$logs/$name.shard$i" | tail -n 1)
    gtest_result=$((gtest_result + ${n:-0}))
  done
  rm -f "$logs/$name".shard*
  [ -z "$failed" ] || fail "$(basename "$1") $* (part$failed of $gtest_shards)" <"$logs/$name.log"
}

# The folder of the conformance corpus the release build found (empty: none).
corpus_dir() {
  local dir
  dir=$(sed -n 's/^VL_CONFORMANCE_CORPUS:INTERNAL=//p' build/release/CMakeCache.txt 2>/dev/null || true)
  [ -n "$dir" ] && [ -d "$dir/streams" ] && echo "$dir" || true
}

# Without the corpus: one line with where the release build looked for it and
# how many distinct tests of the stages so far skipped for it.
corpus_line() {
  [ -f build/release/CMakeCache.txt ] && [ -z "$(corpus_dir)" ] && compgen -G "$logs/*.xml" >/dev/null || return 0
  local looked skipped
  looked=$(sed -n 's/^VL_CONFORMANCE_LOOKED:INTERNAL=//p' build/release/CMakeCache.txt)
  skipped=$(python3 scripts/ctest_skips.py corpus "$logs"/*.xml 2>/dev/null || echo 0)
  echo "== conformance corpus not found (looked in $looked): $skipped tests skipped for it;" \
    "set VL_CONFORMANCE_DIR to a folder with streams/ and expected/ to run them"
}

# ---- stages ------------------------------------------------------------------
begin "layout check"
logged layout python3 scripts/check_layout.py || fail "include graph or file names" <"$logs/layout.log"
end "ok"

begin "release build"
configure release build/release "${release_options[@]}" "${sharded[@]}"
build release build/release
end "ok"

begin "release tests"
run_ctest release-tests --test-dir build/release -LE conformance
end "$tests_result"

if [ "$quick" = 1 ]; then
  begin "conformance (sse2, no workers)"
  status=0
  if VL_CONFORMANCE_QUICK=1 run_ctest_soft conformance --test-dir build/release -L conformance \
    -R '^conformance\.(corpus|clear|.*\.sse2)$'; then
    end "$tests_result"
  else
    status=1
  fi
  python3 tests/conformance/summary.py build/release/conformance-results --tiers sse2 || true
  corpus_line
  if [ "$status" = 0 ]; then
    echo "== quick run passed in $(duration $((SECONDS - started))) (the full run: scripts/test.sh)"
  else
    echo "== conformance failed in the quick run ($(duration $((SECONDS - started))), logs in $logs/)"
  fi
  exit $status
fi

# The same suites built by the other supported compiler.
begin "clang build"
VL_NEED_CLANG=1 logged clang scripts/ensure_deps.sh || fail "clang" <"$logs/clang.log"
configure clang build/clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVL_BUILD_BENCH=OFF "${sharded[@]}"
build clang build/clang
end "ok"

begin "clang tests"
run_ctest clang-tests --test-dir build/clang -LE conformance
end "$tests_result"

begin "install and example host"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vl_hb_dec_avc-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
logged install cmake --install build/release --prefix "$prefix/installed" || fail "cmake --install" <"$logs/install.log"
# The hosts are built against the prefix after it has been moved: pkg-config and
# the CMake package find their folders from where they lie.
mv "$prefix/installed" "$prefix/moved"
pc=$(find "$prefix/moved" -name vl_hb_dec_avc.pc | head -n 1)
[ -n "$pc" ] || fail "no vl_hb_dec_avc.pc installed" <"$logs/install.log"
export PKG_CONFIG_PATH="$(dirname "$pc")"
libdir=$(pkg-config --variable=libdir vl_hb_dec_avc)
cc=${CC:-cc}
logged install "$cc" -std=c11 -Wall -Wextra -Werror examples/count_pictures.c \
  $(pkg-config --cflags --libs vl_hb_dec_avc) -o "$prefix/count_pkgconfig" ||
  fail "the example with pkg-config" <"$logs/install.log"
static_libs=$(pkg-config --static --libs vl_hb_dec_avc)
logged install "$cc" -std=c11 -Wall -Wextra -Werror examples/count_pictures.c $(pkg-config --cflags vl_hb_dec_avc) \
  ${static_libs/-lvl_hb_dec_avc/-l:libvl_hb_dec_avc.a} -o "$prefix/count_static" ||
  fail "the example with pkg-config --static" <"$logs/install.log"
logged install cmake -S examples -B "$prefix/example-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix/moved" &&
  logged install cmake --build "$prefix/example-build" ||
  fail "the example with find_package" <"$logs/install.log"
corpus=$(corpus_dir)
if [ -n "$corpus" ] && [ -f "$corpus/streams/BA_MW_D.264" ]; then
  stream="$corpus/streams/BA_MW_D.264" expected="$corpus/expected/BA_MW_D.md5"
else
  stream=tests/streams/sample.264 expected=tests/streams/sample.md5
fi
want="$(grep -c -v '^#' "$expected") pictures"
for host in "$prefix/count_pkgconfig" "$prefix/count_static" "$prefix/example-build/count_pictures"; do
  got=$(LD_LIBRARY_PATH="$libdir" "$host" "$stream" 2>&1) || true
  [ "$got" = "$want" ] || fail "$(basename "$host") on $(basename "$stream"): \"$got\", expected \"$want\"" </dev/null
done
end "3 hosts: $want of $(basename "$stream")"

begin "sanitizer build (address, undefined)"
configure asan build/asan "${sanitized[@]}" -DVL_SANITIZE=address,undefined -DVL_BUILD_BENCH=OFF \
  "${sharded[@]}"
build asan build/asan
end "ok"

begin "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest asan-tests --test-dir build/asan -LE conformance
end "$tests_result"

# A subset of the corpus under the same sanitizers: the streams of
# sanitizer_streams.txt decoded on the SSE2 tier with and without workers, and
# through the software device.
begin "sanitizer streams"
subset=$(grep -v -E '^\s*(#|$)' tests/conformance/sanitizer_streams.txt | sed 's/\.[^.]*$//; s/[.]/\\./g' | paste -sd'|')
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest asan-streams --test-dir build/asan -L conformance \
  -R "^(conformance\\.($subset)\\.[^.]+\\.sse2|corpus/device_corpus\\.decodes_through_the_device/($subset))\$"
end "$tests_result"

begin "thread sanitizer build (worker threads)"
configure tsan build/tsan "${sanitized[@]}" -DVL_SANITIZE=thread -DVL_BUILD_BENCH=OFF
build tsan build/tsan --target avcdec unit_tests api_tests robustness_tests hwaccel_tests
build tsan build/tsan --target colour_tests
end "ok"

# The worker machinery, streams through the API, the colour converter's strip
# workers and the harness's thread streams.
begin "thread sanitizer tests"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run_gtest tsan-tests build/tsan/tests/unit_tests \
  --gtest_filter='picture_worker*:picture_handoff*:creation_failure*:worker_settings*:os_wrappers*'
tsan_count=$gtest_result
run_gtest tsan-tests build/tsan/tests/api_tests --gtest_filter='*threaded*:*picture_pool_stress*'
tsan_count=$((tsan_count + gtest_result))
run_gtest tsan-tests build/tsan/tests/robustness_tests --gtest_filter='*threaded*'
tsan_count=$((tsan_count + gtest_result))
run_gtest tsan-tests build/tsan/tests/hwaccel_tests --gtest_filter='pool_threads*:host_threads*:output_processing_threads*:output_processing_host_threads*:dxva1_host_threads*'
tsan_count=$((tsan_count + gtest_result))
# The colour converter's strip workers on every destination that is split (a
# stream whose pictures are converted in strips as the picture workers decode
# is threaded_conversion, in the API suite's filter).
run_gtest tsan-tests build/tsan/tests/colour_tests --gtest_filter='colour_strip_threads*'
tsan_count=$((tsan_count + gtest_result))
run_ctest tsan-streams --test-dir build/tsan -L threads
unset TSAN_OPTIONS
end "$tsan_count tests passed; streams: $tests_result"

fuzz_seconds=${VL_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" != 0 ]; then
  begin "fuzz build (clang, address, undefined)"
  VL_NEED_CLANG=1 logged fuzz scripts/ensure_deps.sh || fail "clang for the fuzz build" <"$logs/fuzz.log"
  configure fuzz build/fuzz "${sanitized[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVL_BUILD_FUZZ=ON -DVL_SANITIZE=address,undefined -DVL_BUILD_TESTS=OFF -DVL_BUILD_BENCH=OFF
  build fuzz build/fuzz --target stream_push_fuzzer
  end "ok"
  for target in stream_push; do
    begin "fuzzing $target (${fuzz_seconds} s)"
    # New inputs go to the work corpus; the committed seeds are only read.
    mkdir -p "build/fuzz/corpus-work/$target"
    log="$logs/fuzz-$target.log"
    if ! "build/fuzz/tests/fuzz/${target}_fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/${target}-" "build/fuzz/corpus-work/$target" \
      "tests/fuzz/corpus/$target" >"$log" 2>&1; then
      # From the first report of the fault to the end: the fault, its stack and the input written.
      fail "a crash, timeout or leak" < <(sed -n '/==[0-9]*==ERROR\|^==[0-9]*== ERROR\|ERROR: libFuzzer\|^SUMMARY:/,$p' "$log" |
        grep -v -E '^(#[0-9]+|\s*"|###### )' || tail -n 60 "$log")
    fi
    done_line=$(grep -E '^#[0-9]+\s+DONE' "$log" | tail -n 1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(sed -E -n 's/.* cov: ([0-9]+).*/\1/p' <<<"$done_line")
    ft=$(sed -E -n 's/.* ft: ([0-9]+).*/\1/p' <<<"$done_line")
    corp=$(sed -E -n 's/.* corp: ([0-9]+).*/\1/p' <<<"$done_line")
    end "${runs:-?} runs, cov ${cov:-?}, ft ${ft:-?}, corpus ${corp:-?}, no crash"
  done
fi

begin "conformance"
status=0
if run_ctest_soft conformance --test-dir build/release -L conformance; then
  end "$tests_result"
else
  status=1
fi
python3 tests/conformance/summary.py build/release/conformance-results || true
corpus_line
if [ "$status" = 0 ]; then
  echo "== every stage passed in $(duration $((SECONDS - started)))"
else
  echo "== conformance failed; every other stage passed ($(duration $((SECONDS - started))), logs in $logs/)"
fi
exit $status
