# The failed HATCH runs of a qv-brood log, each with the file it was for:
#
#   awk -f failed-hatches.awk /home/sysop/qv-brood.log
#   journalctl -o cat -u qv-brood@mybbs | awk -f failed-hatches.awk
#
# Only qv-brood's own result lines count, whole and (but for the unknown
# error) after the empty line that stands before them, so what HATCH prints
# itself is not taken for one. A line "== DATE TIME ...", as the nightly
# script of the README writes, dates the runs after it.
{ sub(/\r$/, "") }
/^== / { night = $2 " " $3 " " }
/:  Executing HATCH to process$/ { file = $1 }
prev == "" && /^(HATCH:  (Error reading a file|Error Writing a file|Out of Memory|Invalid CFG file|Invaild PATH or filespec|Processing Error)|Qv-Brood:  Unable to execute HATCH)$/ {
  print night file " " $0
}
/^An unknown error occurred when executing HATCH\.$/ { print night file " " $0 }
/:  Command line (too long for HATCH|holds characters that can't be passed to HATCH)$/ {
  print night $0
}
{ prev = $0 }
