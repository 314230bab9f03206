#!/usr/bin/env bash
# A DOS HATCH.EXE under DOSBox: the tables that hold for either HATCH run
# again with the DOS test HATCH, which qv-command starts under DOSBox, and
# must give what the POSIX fake gives. Nothing that needs DOSBox or nasm may
# be skipped here. About 12 s on 15 cores.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
command -v dosbox >/dev/null || need+=(dosbox)
command -v nasm >/dev/null || need+=(nasm)
if ((${#need[@]})); then
  echo "installing ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "${need[@]}"
fi

jobs=$(nproc)
# Configured again, so that a nasm installed just now builds the DOS HATCH.
cmake -S . -B build -G Ninja -DQVB_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
QVB_TEST_HATCH=dos ctest --test-dir build --output-on-failure -j "$jobs" | tee "$log"
# The tables that run with either HATCH fail outright when they can't.
if grep -E "DosCommand\..*Skipped" "$log"; then
  echo "DOS tests were skipped with dosbox and nasm installed" >&2
  exit 1
fi
