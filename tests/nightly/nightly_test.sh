#!/usr/bin/env bash
# The nightly run as systemd starts it, without systemd: the demo BBS, a conf
# file, and the exact command of the installed qv-brood@.service; the conf
# files it refuses; the generator's drop-ins; the units verified with them.
#
#   nightly_test.sh --install BUILD_DIR   installs the build into a temporary
#                                         prefix first (with $CMAKE, or cmake)
#   nightly_test.sh TREE [PREFIX]         an installed tree (TREE/bin, ...);
#                                         PREFIX is the prefix its units name
#
# Exit status 77 (skipped) when systemd-analyze is not on this machine and
# everything else passed. KEEP=1 keeps the temporary tree for a look.
set -uo pipefail
export LC_ALL=C

work=$(mktemp -d "${TMPDIR:-/tmp}/qvb-nightly.XXXXXX")
trap '[ -n "${KEEP-}" ] || rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

case ${1-} in
--install)
  "${CMAKE:-cmake}" --install "$2" --prefix "$work/installed/usr" >/dev/null || exit 1
  tree=$work/installed/usr prefix=$work/installed/usr
  ;;
'') echo "usage: $0 --install BUILD_DIR | TREE [PREFIX]" >&2; exit 2 ;;
*) tree=$1 prefix=${2:-$1} ;;
esac

# A copy of the tree, so that a stand-in qv-check can be put in and taken out.
t=$work/tree/usr
mkdir -p "$t" && cp -a "$tree/." "$t/" || exit 1
rm -f "$t/bin/qv-check"
units=$t/lib/systemd/system
generator=$t/lib/systemd/system-generators/qv-brood-generator

# The command the service runs, with the instance mybbs, from the copy.
exec_start=$(sed -n 's/^ExecStart=//p' "$units/qv-brood@.service")
[ "$exec_start" = "$prefix/libexec/qv-brood/qv-brood-nightly %i" ] ||
  fail "the service runs \"$exec_start\""
exec_start=${exec_start/#"$prefix"/"$t"}
read -ra unit_command <<<"${exec_start//%i/mybbs}"

# The demo BBS, set up as examples/run-demo.sh sets it up.
bbs=$work/bbs
bash "$t/share/doc/qv-brood/examples/make-demo-bbs.sh" "$bbs" || exit 1
mkdir -p "$bbs/bin" "$bbs/c/BIN"
cp "$t/share/doc/qv-brood/examples/demo-hatch/HATCH.EXE" "$bbs/bin/" && chmod +x "$bbs/bin/HATCH.EXE"
cp "$t/bin/qv-command" "$bbs/c/BIN/qv-command"
# What qv-brood writes in the demo: its recorded output, up to the demo's
# own closing words.
awk '$0 == "What became of each file of the demo BBS:" { exit } { line[n++] = $0 }
  END { for (i = 0; i < n - 1; i++) print line[i] }' \
  "$t/share/doc/qv-brood/examples/demo-output.txt" >"$work/demo.expected"

conf=$work/conf
mkdir -p "$conf" && chmod 755 "$conf"
me=$(id -un)
# The conf file of the demo BBS, with DOS line ends, a comment and a blank line.
demo_conf() {
  printf '%s\r\n' "# The demo BBS" "USER=$me" "BBS_DIR=$bbs/run" 'TICK_CFG=TIC.CFG' 'DAYS=0' "" \
    "QVB_DRIVE_C=$bbs/c" 'COMSPEC=C:\BIN\QV-COMMAND' "PATH=$bbs/bin:/usr/bin:/bin"
}
write_conf() {
  cat >"$conf/mybbs.conf" && chmod 644 "$conf/mybbs.conf"
}
# Runs the unit's command (or WORDS in its place) in the environment of a
# service, with a drive mapping that the conf file doesn't name.
run_unit() {
  local command=("${unit_command[@]}")
  [ $# -gt 0 ] && command=("$@")
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin HOME="$work" USER="$me" \
    QVB_CONF_DIR="$conf" QVB_DRIVE_D=/stray "${command[@]}" >"$work/out" 2>"$work/err"
  status=$?
}
# A stand-in for qv-check: it records its words, directory and environment,
# and ends with the status in $work/check-status.
stand_in_check() {
  cat >"$t/bin/qv-check" <<EOF
#!/bin/sh
{ printf '[%s]\n' "\$@"; pwd; env | grep -E '^(QVB_DRIVE_|COMSPEC=|PATH=)' | sort; } >"$work/check.record"
exit \$(cat "$work/check-status")
EOF
  chmod +x "$t/bin/qv-check"
  echo "$1" >"$work/check-status"
}

echo "-- the service's command runs the demo BBS from its conf file"
demo_conf | write_conf
run_unit
[ "$status" = 0 ] || fail "the run ended with status $status: $(cat "$work/err")"
cat "$work/err" >>"$work/out"
cmp -s "$work/out" "$work/demo.expected" || {
  diff "$work/demo.expected" "$work/out" | head -20 >&2
  fail "the run's output is not the demo's"
}
[ "$(ls "$bbs/run")" = "$(printf 'QV-BROOD.CFG\nSTATUS.DAT\nTIC.CFG')" ] ||
  fail "the run left something in the BBS directory: $(ls "$bbs/run")"

echo "-- qv-check runs first where it is installed, and a problem stops the run"
stand_in_check 0
run_unit
[ "$status" = 0 ] && grep -q 'Now Processing NEWTOOL.ZIP' "$work/out" ||
  fail "qv-brood did not run after a set-up check without problems"
printf '%s\n' '[--quiet]' '[TIC.CFG]' '[0]' "$bbs/run" 'COMSPEC=C:\BIN\QV-COMMAND' \
  "PATH=$bbs/bin:/usr/bin:/bin" "QVB_DRIVE_C=$bbs/c" >"$work/check.expected"
cmp -s "$work/check.record" "$work/check.expected" ||
  fail "qv-check got: $(cat "$work/check.record")"
for check in "1 the set-up check found problems (above): nothing was hatched" \
  "2 the set-up check failed with status 2: nothing was hatched"; do
  stand_in_check "${check%% *}"
  run_unit
  [ "$status" = "${check%% *}" ] || fail "qv-check's status ${check%% *} gave $status"
  [ "$(cat "$work/err")" = "qv-brood-nightly: mybbs: ${check#* }" ] ||
    fail "qv-check's status ${check%% *}: \"$(cat "$work/err")\""
  [ ! -s "$work/out" ] || fail "qv-check's status ${check%% *}: qv-brood ran"
done

echo "-- values go through exactly as they stand"
stand_in_check 1
demo_conf | sed -e 's/^TICK_CFG=.*/TICK_CFG=C:\\MAILER\\TIC $(touch pwned) `touch pwned`.CFG/' \
  -e 's/^DAYS=.*/DAYS= 0 "*"/' | write_conf
run_unit
sed -n 2,3p "$work/check.record" >"$work/check.words"
printf '%s\n' '[C:\MAILER\TIC $(touch pwned) `touch pwned`.CFG]' '[ 0 "*"]' >"$work/check.expected"
cmp -s "$work/check.words" "$work/check.expected" || fail "qv-check got: $(cat "$work/check.words")"
[ -z "$(find "$work" -name pwned)" ] || fail "a value was run by the shell"
rm -f "$t/bin/qv-check"

echo "-- conf files that are refused"
# The last run ended with STATUS, its one line on the error stream was
# "qv-brood-nightly: LINE", and nothing ran.
refused() {
  local expected_status=$1 expected=$2 what=$3
  if [ "$status" != "$expected_status" ] || [ "$(cat "$work/err")" != "qv-brood-nightly: $expected" ] ||
    [ -s "$work/out" ]; then
    fail "$what: status $status, \"$(cat "$work/err")\""
  fi
}
# Each case: the status, the sed script that spoils the demo's conf file, and
# the line expected, with @ for the file's path.
file=$conf/mybbs.conf
while IFS='|' read -r expected_status spoil expected; do
  demo_conf | tr -d '\r' | sed -e "$spoil" | write_conf
  run_unit
  refused "$expected_status" "${expected//@/$file}" "conf spoilt by '$spoil'"
done <<EOF
1|s/^DAYS=0/LOG=x/|@ line 5: unknown name "LOG"
1|s/^QVB_DRIVE_C/QVB_DRIVE_c/|@ line 7: unknown name "QVB_DRIVE_c" (drives are QVB_DRIVE_A to QVB_DRIVE_Z)
1|s/^DAYS=0/DAYS = 0/|@ line 5: unknown name "DAYS "
1|s/^DAYS=0/DAYS 0/|@ line 5: not a NAME=value line
1|s/^DAYS=0/DAYS=/|@ line 5: DAYS has no value
1|\$a PATH=/bin|@ line 10: PATH is given twice
1|/^COMSPEC/d|@: no COMSPEC line
1|s/^USER=.*/USER=a b/|@: USER "a b" is not a user name
1|s/^BBS_DIR=.*/BBS_DIR=run/|@: BBS_DIR "run" is not an absolute path
1|s/^QVB_DRIVE_C=.*/QVB_DRIVE_C=\/srv\/100%/|@: QVB_DRIVE_C "/srv/100%" holds a quote, backslash, % or control character
1|s/^USER=.*/USER=nobody/|@ names the user nobody, but this runs as $me: nothing was hatched. After changing the file, run "systemctl daemon-reload".
1|s/^BBS_DIR=.*/BBS_DIR=\/nonexistent/|@: BBS_DIR /nonexistent: No such directory
EOF
demo_conf | write_conf
chmod g+w "$file"
run_unit
refused 1 "$file: writable by others than its owner: not used" "a group-writable conf file"
chmod 644 "$file"
run_unit "${unit_command[@]/%mybbs/otherbbs}"
refused 1 "$conf/otherbbs.conf: No such file or directory" "an instance without a conf file"
run_unit "${unit_command[@]/%mybbs/..}"
refused 2 '".." is no instance name: letters, digits, _ . and - only' "the instance '..'"

echo "-- the generator gives each usable conf file's service its user and drives"
demo_conf | sed '/^QVB_DRIVE_C=/a QVB_DRIVE_D=/srv/my cd' | write_conf
cp "$t/share/doc/qv-brood/examples/mybbs.conf" "$conf/example.conf"
demo_conf | sed 's/^DAYS=0/LOG=x/' >"$conf/broken.conf"
demo_conf >"$conf/my bbs.conf"
chmod 644 "$conf"/*.conf
mkdir -p "$work/gen/normal" "$work/gen/early" "$work/gen/late"
env -i PATH=/usr/bin:/bin QVB_CONF_DIR="$conf" "$generator" "$work/gen/normal" "$work/gen/early" "$work/gen/late" \
  2>"$work/err"
status=$?
[ "$status" = 1 ] || fail "the generator ended with status $status, not 1, for two files it can't use"
printf '%s\n' "qv-brood-nightly: $conf/broken.conf line 5: unknown name \"LOG\"" \
  "qv-brood-nightly: $conf/my bbs.conf: not used: an instance name has letters, digits, _ . and - only" \
  >"$work/err.expected"
cmp -s "$work/err" "$work/err.expected" || fail "the generator said: $(cat "$work/err")"
[ "$(cd "$work/gen/normal" && ls)" = "$(printf 'qv-brood@example.service.d\nqv-brood@mybbs.service.d')" ] ||
  fail "the generator wrote: $(cd "$work/gen/normal" && ls)"
printf '%s\n' "# Made from $conf/mybbs.conf by qv-brood-generator." '[Service]' "User=$me" \
  "ReadWritePaths=\"-$bbs/run\"" "ReadWritePaths=\"-$bbs/c\"" 'ReadWritePaths="-/srv/my cd"' \
  >"$work/dropin.expected"
cmp -s "$work/gen/normal/qv-brood@mybbs.service.d/50-qv-brood-conf.conf" "$work/dropin.expected" || {
  diff "$work/dropin.expected" "$work/gen/normal/qv-brood@mybbs.service.d/50-qv-brood-conf.conf" >&2
  fail "the drop-in of mybbs.conf"
}
grep -qx 'User=sysop' "$work/gen/normal/qv-brood@example.service.d/50-qv-brood-conf.conf" ||
  fail "the example conf file gave no User=sysop"

if ! command -v systemd-analyze >/dev/null; then
  echo "-- systemd-analyze is not installed: the units are not verified"
  [ "$failures" = 0 ] || exit 1
  exit 77
fi
echo "-- the units verify, with the generator's drop-ins"
cp "$units/qv-brood@.service" "$units/qv-brood@.timer" "$work/gen/normal/"
sed -i "s|^ExecStart=$prefix/|ExecStart=$t/|" "$work/gen/normal/qv-brood@.service"
for instance in mybbs example; do
  if ! (cd "$work/gen/normal" && MANPATH=$t/share/man SYSTEMD_UNIT_PATH=$PWD: \
    systemd-analyze verify "qv-brood@$instance.service" "qv-brood@$instance.timer") >"$work/verify" 2>&1 ||
    [ -s "$work/verify" ]; then
    fail "systemd-analyze verify qv-brood@$instance: $(cat "$work/verify")"
  fi
done

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "-- the nightly run passed"
