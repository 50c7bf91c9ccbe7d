#!/usr/bin/env bash
# Installs what the build and the tests need when the machine lacks it (Debian packages).
set -euo pipefail
need=()
command -v cmake   >/dev/null 2>&1 || need+=(cmake)
command -v ninja   >/dev/null 2>&1 || need+=(ninja-build)
command -v g++     >/dev/null 2>&1 || need+=(g++)
command -v python3 >/dev/null 2>&1 || need+=(python3)
command -v pkg-config >/dev/null 2>&1 || need+=(pkgconf)
for pkg in libgtest-dev libgmock-dev libbenchmark-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ "${VL_NEED_CLANG:-0}" = 1 ]; then
  command -v clang++ >/dev/null 2>&1 || need+=(clang)
  dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
fi
# Only to remake the fixtures that tests/streams/make_*.py encode; no test needs them.
if [ "${VL_NEED_FIXTURE_TOOLS:-0}" = 1 ]; then
  command -v x264   >/dev/null 2>&1 || need+=(x264)
  command -v ffmpeg >/dev/null 2>&1 || need+=(ffmpeg)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}" >&2
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
