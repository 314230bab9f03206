#!/usr/bin/env bash
# Runs qv-brood on the demo BBS, in a temporary directory that is removed
# afterwards:
#
#   examples/run-demo.sh BUILD_DIR
#
# Drive C is mapped to the demo tree, COMSPEC names a copy of the built
# qv-command by a DOS path on that drive (so the measured HATCH command, which
# counts COMSPEC's length, is the same wherever the build lies), and PATH
# leads to the demo HATCH, which prints what it was given.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
for program in qv-brood qv-command; do
  [ -x "$build/$program" ] || { echo "$0: no $build/$program; build it first" >&2; exit 2; }
done

demo=$(mktemp -d "${TMPDIR:-/tmp}/qv-brood-demo.XXXXXX")
trap 'rm -rf "$demo"' EXIT
bash "$here/make-demo-bbs.sh" "$demo"
mkdir "$demo/bin"
cp "$here/demo-hatch/HATCH.EXE" "$demo/bin/HATCH.EXE"
chmod +x "$demo/bin/HATCH.EXE"
mkdir -p "$demo/c/BIN"
cp "$build/qv-command" "$demo/c/BIN/qv-command"

cd "$demo/run"
status=0
QVB_DRIVE_C="$demo/c" COMSPEC='C:\BIN\QV-COMMAND' PATH="$demo/bin:$PATH" \
  "$build/qv-brood" TIC.CFG 0 || status=$?
cat <<'EOF'

What became of each file of the demo BBS:
  FILES  NEWTOOL.ZIP  new and on disk: hatched, the description in HATCH's /D switch
         OLDNEWS.TXT  named in FILES.DUP already: passed over without a word
         GONE.ZIP     listed but not on disk: passed over without a word
         PRIVATE.ARJ  flagged in the listing: passed over without a word
         BADDISK.ZIP  HATCH failed (exit code 2); the walk went on
         PIPES.ZIP    a '|' in its description: the description went to HATCH's input
  UTILS  ZIPPER.EXE   colour codes and trailing blanks taken out of its description
         MYSTERY.ZIP  no description: the default text
  GAMES  no listing:  "Unable to open"
EOF
echo "qv-brood ended with status $status."
for left in "$demo"/run/*; do
  case ${left##*/} in
    STATUS.DAT | QV-BROOD.CFG | TIC.CFG) ;;
    *) echo "$0: qv-brood left ${left##*/} behind" >&2; status=1 ;;
  esac
done
exit "$status"
