#!/usr/bin/env bash
# Writes the demo BBS into DIR: the run directory (STATUS.DAT, QV-BROOD.CFG,
# TIC.CFG) in DIR/run and drive C in DIR/c (the BBS's data files, the Tick
# system's duplicate lists, the files of each area). The BBS's binary files
# are built byte for byte: little-endian numbers, text fields of a length byte
# and the characters, zero padding.
#
#   examples/make-demo-bbs.sh DIR
set -euo pipefail
export LC_ALL=C
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
root=$1

zeros() { head -c "$1" /dev/zero; }
byte() { printf "\\$(printf '%03o' "$1")"; }
u16() { byte $(($1 & 255)); byte $(($1 >> 8)); }
# A BBS text field of ROOM characters: length byte, text, zero padding.
field() {
  local text=$1 room=$2
  byte ${#text}
  printf '%s' "$text"
  zeros $((room - ${#text}))
}
# Text files in DOS form: each line ends in CR LF.
dosLines() { local line; for line in "$@"; do printf '%s\r\n' "$line"; done; }

# STATUS.DAT: one 5666-byte record; only the data path is read.
statusDat() { field "$1" 79; zeros $((5666 - 80)); }
# A listing's header record: the entry count at offset 79.
dirHeader() { zeros 79; u16 "$1"; zeros 65; }
# A listing entry: padded name, description, status flags at offset 135.
dirEntry() { field "$1" 12; field "$2" 65; zeros 56; u16 "${3:-0}"; zeros 9; }
# An UPLOADS.DAT record: listing name at 41, the two file directories after.
uploadsRecord() { zeros 41; field "$1" 12; field "$2" 40; field "$3" 40; zeros 101; }

mkdir -p "$root/run" "$root/c/BBS/DATA" "$root/c/MAILER/DUPES" \
  "$root/c/FILES/DOWNLOAD" "$root/c/FILES/UPLOAD" "$root/c/UTILS"

statusDat 'C:\BBS\DATA\' >"$root/run/STATUS.DAT"
dosLines FILES UTILS GAMES >"$root/run/QV-BROOD.CFG"
dosLines '; Tick configuration of the demo BBS' 'INBOUND C:\MAILER\INBOUND\' \
  'STOPDUP C:\MAILER\DUPES\' >"$root/run/TIC.CFG"

{
  uploadsRecord FILES 'C:\FILES\DOWNLOAD\' 'C:\FILES\UPLOAD\'
  uploadsRecord UTILS 'C:\UTILS\' 'C:\UTILS\'
  uploadsRecord GAMES 'C:\GAMES\' 'C:\GAMES\'
} >"$root/c/BBS/DATA/UPLOADS.DAT"

# FILES: a new file, one already hatched, one not on disk, one flagged, one
# that HATCH refuses, and one whose description needs the long form.
{
  dirHeader 6
  dirEntry 'NEWTOOL .ZIP' 'A handy new tool for sysops'
  dirEntry 'OLDNEWS .TXT' "Last month's news, hatched before"
  dirEntry 'GONE    .ZIP' 'Listed, but deleted from disk'
  dirEntry 'PRIVATE .ARJ' 'Flagged by the sysop: not to be hatched' 1
  dirEntry 'BADDISK .ZIP' 'A file that HATCH refuses'
  dirEntry 'PIPES   .ZIP' 'Plumbing kit | pipes, tees & elbows'
} >"$root/c/BBS/DATA/FILES.DIR"
dosLines 'OLDNEWS.TXT  11-30-26' >"$root/c/MAILER/DUPES/FILES.DUP"
for f in DOWNLOAD/NEWTOOL.ZIP DOWNLOAD/OLDNEWS.TXT UPLOAD/PRIVATE.ARJ UPLOAD/BADDISK.ZIP \
  UPLOAD/PIPES.ZIP; do
  printf 'demo file %s\r\n' "$f" >"$root/c/FILES/$f"
done

# UTILS (no duplicate list yet): colour codes in a description, an empty
# description, file names on disk in lower case.
{
  dirHeader 2
  dirEntry 'ZIPPER  .EXE' '^1Fast ^3file ^5zipper   '
  dirEntry 'MYSTERY .ZIP' ''
} >"$root/c/BBS/DATA/UTILS.DIR"
printf 'demo file\r\n' >"$root/c/UTILS/zipper.exe"
printf 'demo file\r\n' >"$root/c/UTILS/mystery.zip"

# GAMES has no listing at all.
