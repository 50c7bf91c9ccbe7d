#!/usr/bin/env bash
# Decodes a stream with the command-line host, building a release build first
# when needed. Without INPUT it decodes the project's small sample stream.
#   scripts/decode.sh [INPUT] [avcdec options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/ensure_deps.sh"
build="$root/build/release"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target avcdec >/dev/null
input="$root/tests/streams/sample.264"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  input=$1; shift
fi
exec "$build/tools/avcdec/avcdec" "$@" "$input"
