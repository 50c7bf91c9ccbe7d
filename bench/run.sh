#!/usr/bin/env bash
# Times avcdec against FFmpeg's h264 decoder on four kinds of stream and prints the
# ratios (one thread pinned, then all processors; peak memory beside each).
#   bench/run.sh [--runs N] [--cpu N] [--workers N] [--kinds a,b] [--profile] ...
# (bench/run.py --help lists every option). The streams are made once into
# bench/streams/ with x264 from pictures of the corpus (../shared/conformance beside
# the repository or one folder higher, or VL_CONFORMANCE_DIR); streams already there are taken as they
# are. x264, FFmpeg and valgrind are installed from Debian when absent; a tool that
# cannot be had is skipped with a message. The decoder is a release build of its own
# in build/bench (with debug information for the profile; VL_BENCH_AVCDEC names
# another avcdec).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/ensure_deps.sh"

need=()
command -v x264     >/dev/null 2>&1 || need+=(x264)
command -v ffmpeg   >/dev/null 2>&1 || need+=(ffmpeg)
command -v valgrind >/dev/null 2>&1 || need+=(valgrind)
command -v taskset  >/dev/null 2>&1 || need+=(util-linux)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}" >&2
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"; } ||
    echo "could not install ${need[*]}: what needs them is skipped" >&2
fi

avcdec=${VL_BENCH_AVCDEC:-}
if [ -z "$avcdec" ]; then
  build="$root/build/bench"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g \
      -DVL_BUILD_TESTS=OFF -DVL_BUILD_BENCH=OFF >/dev/null
  fi
  nice cmake --build "$build" --target avcdec >/dev/null
  avcdec="$build/tools/avcdec/avcdec"
fi

corpus=${VL_CONFORMANCE_DIR:-}
if [ -z "$corpus" ]; then
  for c in "$root/../shared/conformance" "$root/../../shared/conformance"; do
    [ -d "$c" ] && { corpus=$c; break; }
  done
fi
exec python3 "$root/bench/run.py" --avcdec "$avcdec" --corpus "$corpus" "$@"
