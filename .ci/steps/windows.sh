#!/usr/bin/env bash
# The Windows build: qv-brood.exe cross-built with mingw-w64, and its
# end-to-end tables run under Wine with Wine's own cmd.exe as COMSPEC and a
# Windows test HATCH.EXE found through WINEPATH. Each table's BBS is run by
# the Linux build too, and the two must agree.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
command -v x86_64-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-x86-64)
command -v wine >/dev/null || need+=(wine)
[ -e /usr/share/i18n/locales/ja_JP ] || need+=(locales)
if ((${#need[@]})); then
  echo "installing ${need[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
fi

jobs=$(nproc)
win=build-windows
host=build-windows-host

echo "-- cross build"
cmake -S . -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQVB_TESTS=OFF -DQVB_WERROR=ON -DQVB_WINE_TABLES=ON
cmake --build "$win" -j "$jobs"

echo "-- Linux build to compare with, and the table driver"
cmake -S . -B "$host" -G Ninja -DQVB_WERROR=ON -DQVB_WINE_TABLES=ON
cmake --build "$host" -j "$jobs" --target wine_tables

echo "-- a Wine prefix for this run"
unset DISPLAY
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
wineserver -p  # one server for the whole step, kept between runs
wineboot -i >/dev/null 2>&1

echo "-- a Japanese locale, for Wine's double-byte code page 932"
QVB_DBCS_LOCPATH="$WINEPREFIX/locale"
mkdir -p "$QVB_DBCS_LOCPATH"
localedef -i ja_JP -f UTF-8 "$QVB_DBCS_LOCPATH/ja_JP.UTF-8" || true
[ -e "$QVB_DBCS_LOCPATH/ja_JP.UTF-8/LC_CTYPE" ] || { echo "localedef made no ja_JP.UTF-8"; exit 1; }
export QVB_DBCS_LOCPATH

echo "-- the Windows end-to-end tables"
# In three shards at once over the one prefix: a test's Wine programs must
# never find their drive letter pointing at another test's BBS.
export QVB_WINE="$(command -v wine)" QVB_WIN_BROOD="$(pwd)/$win/qv-brood.exe" \
  QVB_WIN_CHECK="$(pwd)/$win/qv-check.exe" QVB_WIN_HATCH="$(pwd)/$win/tests/windows/HATCH.EXE" GTEST_TOTAL_SHARDS=3
pids=()
for shard in 0 1 2; do
  GTEST_SHARD_INDEX=$shard "$host/tests/windows/wine_tables" >"$WINEPREFIX/shard$shard.log" 2>&1 &
  pids+=($!)
done
failed=0
for shard in 0 1 2; do
  wait "${pids[$shard]}" || failed=1
  echo "-- shard $shard"
  cat "$WINEPREFIX/shard$shard.log"
done
exit "$failed"
