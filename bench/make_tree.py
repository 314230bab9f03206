#!/usr/bin/env python3
"""Writes a synthetic BBS tree for benchmarking qv-brood.

Layout below ROOT (the same one the end-to-end tests use):
  run/            STATUS.DAT, TIC.CFG, QV-BROOD.CFG: where qv-brood runs
  c/              drive C: (QVB_DRIVE_C)
    BBS/DATA/     AREAnnnn.DIR listings and UPLOADS.DAT
    DUPES/        AREAnnnn.DUP duplicate lists (STOPDUP C:\\DUPES\\)
    FILES/AREAnnnn/   each area's download directory (filesDirA)
    UPLOAD/AREAnnnn/  each area's upload directory (filesDirB), tried first

Each area's listing holds ENTRIES files. A share NEW of them is missing from
the area's duplicate list, which is filled up with names of older files to
DUP_LINES lines. A share PRESENT of the new files is on disk (so it gets
hatched); DISK_FILES other files sit in every download directory. With
--lower every name below c/ is stored in lower case while the BBS files spell
it in upper case, so every lookup goes through the case-insensitive path.
"""

import argparse
import os
import struct
import sys
import time

DIR_RECORD = 146
AREA_RECORD = 237
STATUS_RECORD = 5666


def bbs_text(text: bytes, room: int) -> bytes:
    """A BBS text field: length byte, characters, zero padding."""
    assert len(text) <= room
    return bytes([len(text)]) + text + b"\0" * (room - len(text))


def dir_header(count: int) -> bytes:
    rec = bytearray(DIR_RECORD)
    rec[79:81] = struct.pack("<h", count)
    return bytes(rec)


def dir_entry(padded: bytes, description: bytes, flags: int = 0) -> bytes:
    rec = bytearray(DIR_RECORD)
    rec[0:13] = bbs_text(padded, 12)
    rec[13:13 + 61] = bbs_text(description, 60)
    rec[135:137] = struct.pack("<H", flags)
    return bytes(rec)


def uploads_record(listing: bytes, dir_a: bytes, dir_b: bytes) -> bytes:
    rec = bytearray(AREA_RECORD)
    rec[41:54] = bbs_text(listing, 12)
    rec[54:95] = bbs_text(dir_a, 40)
    rec[95:136] = bbs_text(dir_b, 40)
    return bytes(rec)


def area_name(a: int) -> str:
    return f"AREA{a:04d}"


def file_names(a: int, count: int, offset: int = 0):
    """Distinct compact and padded names for an area's files, 5 to 8
    characters before the dot, so the padding varies."""
    for i in range(offset, offset + count):
        base = f"{chr(65 + i % 26)}{a % 1000:03d}{i // 26}"
        ext = ("ZIP", "ARJ", "TXT")[i % 3]
        yield base + "." + ext, base.ljust(8) + "." + ext


def write(path: str, data: bytes) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def touch(path: str) -> None:
    with open(path, "wb"):
        pass


def make_tree(root, areas, entries, dup_lines, new=0.0, present=0.0, disk_files=0,
              lower=False):
    """Writes the tree; returns the list of the walk's input files."""
    disk = (lambda s: s.lower()) if lower else (lambda s: s)
    c = os.path.join(root, "c")
    data = os.path.join(c, disk("BBS"), disk("DATA"))
    dupes = os.path.join(c, disk("DUPES"))
    run = os.path.join(root, "run")
    os.makedirs(run, exist_ok=True)
    os.makedirs(data, exist_ok=True)
    os.makedirs(dupes, exist_ok=True)
    inputs = []

    def put(path, blob):
        write(path, blob)
        inputs.append(path)

    status = bytearray(STATUS_RECORD)
    status[0:80] = bbs_text(b"C:\\BBS\\DATA\\", 79)
    put(os.path.join(run, "STATUS.DAT"), bytes(status))
    put(os.path.join(run, "TIC.CFG"), b"; Tick configuration\r\nSTOPDUP C:\\DUPES\\\r\n")
    put(os.path.join(run, "QV-BROOD.CFG"),
        b"".join(area_name(a).encode() + b"\r\n" for a in range(1, areas + 1)))

    new_count = round(entries * new)
    present_count = round(new_count * present)
    uploads = []
    for a in range(1, areas + 1):
        name = area_name(a)
        names = list(file_names(a, entries))
        # The new files are spread evenly through the listing.
        is_new = [False] * entries
        if new_count:
            step = entries / new_count
            for k in range(new_count):
                is_new[int(k * step)] = True
        records = [dir_header(entries)]
        for i, (_, padded) in enumerate(names):
            desc = f"^1File {i} of {name}".encode()
            records.append(dir_entry(padded.encode(), desc))
        put(os.path.join(data, disk(name + ".DIR")), b"".join(records))

        old = [compact for i, (compact, _) in enumerate(names) if not is_new[i]]
        filler = max(0, dup_lines - len(old))
        lines = [f"{n}  12-01-91  Hatched into FILEECHO\r\n" for n, _ in
                 file_names(a, filler, offset=entries)]
        lines += [f"{n}  12-01-91  Hatched into FILEECHO\r\n" for n in old]
        put(os.path.join(dupes, disk(name + ".DUP")), "".join(lines[:max(dup_lines, len(old))])
            .encode())

        dir_a = os.path.join(c, disk("FILES"), disk(name))
        dir_b = os.path.join(c, disk("UPLOAD"), disk(name))
        os.makedirs(dir_a, exist_ok=True)
        os.makedirs(dir_b, exist_ok=True)
        for n, _ in file_names(a, disk_files, offset=entries + filler):
            touch(os.path.join(dir_a, disk(n)))
        placed = 0
        for i, (compact, _) in enumerate(names):
            if is_new[i] and placed < present_count:
                # Alternate between the upload and the download directory.
                touch(os.path.join(dir_b if placed % 2 else dir_a, disk(compact)))
                placed += 1
        uploads.append(uploads_record(name.encode(), f"C:\\FILES\\{name}\\".encode(),
                                      f"C:\\UPLOAD\\{name}\\".encode()))
    put(os.path.join(data, disk("UPLOADS.DAT")), b"".join(uploads))
    backdate(root)
    return inputs


def backdate(root: str, seconds: int = 3600) -> None:
    """A BBS's files are old: an hour back, everything written settles.

    Setting the times is itself a status change, which can't be set back:
    wait until it is older than a timestamp tick (2 s) too."""
    when = os.stat(root).st_mtime - seconds
    for top, dirs, files in os.walk(root, topdown=False):
        for n in files + dirs:
            os.utime(os.path.join(top, n), (when, when), follow_symlinks=False)
    time.sleep(2.1)


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("root")
    p.add_argument("--areas", type=int, default=200)
    p.add_argument("--entries", type=int, default=5000)
    p.add_argument("--dup-lines", type=int, default=6000)
    p.add_argument("--new", type=float, default=0.0, help="share of entries not in the dup list")
    p.add_argument("--present", type=float, default=0.0, help="share of new files on disk")
    p.add_argument("--disk-files", type=int, default=0, help="other files per download dir")
    p.add_argument("--lower", action="store_true", help="names on disk in lower case")
    a = p.parse_args()
    make_tree(a.root, a.areas, a.entries, a.dup_lines, a.new, a.present, a.disk_files, a.lower)
    return 0


if __name__ == "__main__":
    sys.exit(main())
