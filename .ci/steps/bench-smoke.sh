#!/usr/bin/env bash
# The benchmark's generator and script on a tiny BBS: they still run and
# the walk still hatches what it should. No figure is judged here.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The programs of the build that the suite ran on.
python3 bench/run.py --smoke --work "$work/trees" --tools "${BENCH_TOOLS:-build}"
