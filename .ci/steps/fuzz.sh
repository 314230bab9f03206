#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, 30 by default) from its seed corpus. Any finding (a crash,
# a sanitizer report, a failed check, a leak, a hang) fails the step; its
# input is kept in build-fuzz/findings/ for tests/fuzz/crashers/ (FUZZ_BUILD
# names another build directory).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${FUZZ_SECONDS:-30}
build=${FUZZ_BUILD:-build-fuzz}
targets=(text_fields status_record area_listing uploads text_reader dup_list dos_path)
# The readers' blocks are chosen by the input (tests/fuzz/memory_file.h), so
# small inputs cross them; a status record is 5666 bytes.
declare -A max_len=([text_fields]=4096 [status_record]=6000 [area_listing]=4096
                    [uploads]=2048 [text_reader]=256 [dup_list]=192 [dos_path]=4096)

# clang and its libFuzzer runtime, from Debian's packages when missing.
if ! command -v clang++ > /dev/null ||
    ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" > /dev/null; then
  apt-get update -qq && apt-get install -y -qq clang libclang-rt-14-dev
fi

cmake -S . -B "$build" -G Ninja -DQVB_FUZZ=ON -DQVB_TESTS=OFF -DQVB_WERROR=ON -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" -j "$(nproc)"

findings=$build/findings
rm -rf "$findings"
mkdir -p "$findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
for t in "${targets[@]}"; do
  echo "-- fuzz_$t for ${seconds}s"
  corpus="$scratch/corpus-$t"
  mkdir -p "$corpus"
  if ! TMPDIR="$scratch" "$build"/tests/fuzz/fuzz_"$t" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$t]}" \
      -dict=tests/fuzz/qvb.dict -artifact_prefix="$findings/$t-" -print_final_stats=1 \
      "$corpus" tests/fuzz/corpus/"$t" > "$scratch/$t.log" 2>&1; then
    failed=1
    echo "fuzz_$t found a fault:"
    tail -n 60 "$scratch/$t.log"
  else
    grep -E '^(Done|stat::number_of_executed_units)' "$scratch/$t.log" || true
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found faults; inputs in $findings:"
  ls -l "$findings"
  exit 1
fi
echo "fuzzing found nothing"
