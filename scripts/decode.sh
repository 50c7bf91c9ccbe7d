#!/usr/bin/env bash
# Decodes a stream with the command-line host, building the release build
# first when needed.
#   scripts/decode.sh [INPUT] [avcdec options]
# INPUT is a file, or - for standard input. Without INPUT it decodes standard
# input when that is a pipe or a file (cat s.264 | scripts/decode.sh --md5),
# else the project's small sample stream.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/build_options.sh"
"$root/scripts/ensure_deps.sh"
build="$root/build/release"
mkdir -p "$build"
log="$build/decode-build.log"
avcdec="$build/tools/avcdec/avcdec"
# One line before a build that has work to do (the first one, or after a
# source changed); nothing when avcdec is newer than every source.
if [ ! -x "$avcdec" ] || [ -n "$(find "$root/src" "$root/include" "$root/tools/avcdec" "$root/cmake" \
  "$root/CMakeLists.txt" -newer "$avcdec" -print -quit)" ]; then
  echo "building avcdec in build/release ..." >&2
fi
if [ ! -f "$build/build.ninja" ]; then
  if ! cmake -S "$root" -B "$build" "${release_options[@]}" >"$log" 2>&1; then
    echo "decode.sh: configuring $build failed:" >&2
    cat "$log" >&2
    exit 1
  fi
fi
if ! cmake --build "$build" --target avcdec >"$log" 2>&1; then
  echo "decode.sh: building avcdec failed:" >&2
  grep -v '^\[[0-9]*/[0-9]*\]' "$log" >&2
  exit 1
fi

# Is there an input among the arguments (skipping the values of options)?
input=0 info=0 value=0
for a in "$@"; do
  if [ "$value" = 1 ]; then value=0; continue; fi
  case $a in
    -o|--threads|--workers|--cpu|--chunk|--frames|--fourcc|--output-flags) value=1 ;;
    -h|--help|--version) info=1 ;;
    -) input=1 ;;
    -*) ;;
    *) input=1 ;;
  esac
done
args=("$@")
if [ "$input" = 0 ] && [ "$info" = 0 ]; then
  if [ -p /dev/stdin ] || [ -f /dev/stdin ]; then
    args+=(-)
  else
    args+=("$root/tests/streams/sample.264")
  fi
fi
exec "$avcdec" "${args[@]}"
