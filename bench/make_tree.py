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
import random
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


def file_names(a: int, count: int, offset: int = 0, sequential: bool = False):
    """Distinct compact and padded names for an area's files, 5 to 8
    characters before the dot, so the padding varies. Sequential names
    differ only in their last characters, as a BBS's often do: each area
    takes one of the patterns X0010000.ZIP, FILE0001.TXT, ISS00001.ZIP and
    NL01.123."""
    for i in range(offset, offset + count):
        if sequential:
            base, ext = (
                (f"X{a % 1000:03d}{i:04d}", "ZIP"),
                (f"FILE{i:04d}", "TXT"),
                (f"ISS{i:05d}", "ZIP"),
                (f"NL{i // 1000:02d}", f"{i % 1000:03d}"),
            )[a % 4]
        else:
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


def padded_of(compact: bytes) -> bytes:
    """The listing's padded form of an 8.3 name: 'README.TXT' -> 'README  .TXT'."""
    base, _, ext = compact.partition(b".")
    return base.ljust(8) + b"." + ext


def make_tree(root, areas, entries, dup_lines, new=0.0, present=0.0, disk_files=0,
              lower=False, sequential=False, shared_download=0, new_every_other=False,
              entry_names=None, download_names=None, uploads_records=0, run_files=0,
              description=b"^1File %d of %s"):
    """Writes the tree; returns (the walk's input files, the area directories).

    sequential       names that differ in their last characters (file_names)
    shared_download  every area's download directory is one, C:\\FILES\\SHARED\\,
                     holding this many other files
    new_every_other  only the odd areas have new entries, the even ones none
    entry_names      area 1's compact names (bytes), instead of file_names
    download_names   other files (bytes names) in area 1's download directory
    uploads_records  more UPLOADS.DAT records, of other areas, before the real ones
    run_files        other files in the BBS directory (run/)
    description      each entry's description, with the entry's number and area
    """
    disk = (lambda s: s.lower()) if lower else (lambda s: s)
    c = os.path.join(root, "c")
    data = os.path.join(c, disk("BBS"), disk("DATA"))
    dupes = os.path.join(c, disk("DUPES"))
    run = os.path.join(root, "run")
    os.makedirs(run, exist_ok=True)
    os.makedirs(data, exist_ok=True)
    os.makedirs(dupes, exist_ok=True)
    inputs = []
    area_dirs = set()

    def put(path, blob):
        write(path, blob)
        inputs.append(path)

    status = bytearray(STATUS_RECORD)
    status[0:80] = bbs_text(b"C:\\BBS\\DATA\\", 79)
    put(os.path.join(run, "STATUS.DAT"), bytes(status))
    put(os.path.join(run, "TIC.CFG"), b"; Tick configuration\r\nSTOPDUP C:\\DUPES\\\r\n")
    put(os.path.join(run, "QV-BROOD.CFG"),
        b"".join(area_name(a).encode() + b"\r\n" for a in range(1, areas + 1)))
    for i in range(run_files):
        touch(os.path.join(run, f"BBS{i:05d}.LOG"))

    shared = os.path.join(c, disk("FILES"), disk("SHARED"))
    if shared_download:
        os.makedirs(shared, exist_ok=True)
        for i in range(shared_download):
            touch(os.path.join(shared, disk(f"S{i:07d}.ZIP")))
    uploads = [uploads_record(f"X{r:07d}".encode(), b"C:\\NOWHERE\\", b"C:\\NOWHERE\\")
               for r in range(uploads_records)]
    for a in range(1, areas + 1):
        name = area_name(a)
        share = new if not new_every_other or a % 2 == 1 else 0.0
        if a == 1 and entry_names is not None:
            names = [(n, padded_of(n)) for n in entry_names]
        else:
            names = [(n.encode(), p.encode())
                     for n, p in file_names(a, entries, sequential=sequential)]
        count = len(names)
        new_count = round(count * share)
        present_count = round(new_count * present)
        # The new files are spread evenly through the listing.
        is_new = [False] * count
        if new_count:
            step = count / new_count
            for k in range(new_count):
                is_new[int(k * step)] = True
        records = [dir_header(count)]
        for i, (_, padded) in enumerate(names):
            desc = description % (i, name.encode()) if b"%" in description else description
            records.append(dir_entry(padded, desc))
        put(os.path.join(data, disk(name + ".DIR")), b"".join(records))

        old = [compact for i, (compact, _) in enumerate(names) if not is_new[i]]
        filler = max(0, dup_lines - len(old))
        tail = b"  12-01-91  Hatched into FILEECHO\r\n"
        lines = [n.encode() + tail for n, _ in
                 file_names(a, filler, offset=count, sequential=sequential)]
        lines += [n + tail for n in old]
        put(os.path.join(dupes, disk(name + ".DUP")), b"".join(lines[:max(dup_lines, len(old))]))

        dir_a = shared if shared_download else os.path.join(c, disk("FILES"), disk(name))
        dir_b = os.path.join(c, disk("UPLOAD"), disk(name))
        area_dirs.update((dir_a, dir_b))
        os.makedirs(dir_a, exist_ok=True)
        os.makedirs(dir_b, exist_ok=True)
        if not shared_download:
            for n, _ in file_names(a, disk_files, offset=count + filler, sequential=sequential):
                touch(os.path.join(dir_a, disk(n)))
        if a == 1 and download_names is not None:
            for n in download_names:
                touch(os.path.join(dir_a.encode(), n))
        placed = 0
        for i, (compact, _) in enumerate(names):
            if is_new[i] and placed < present_count:
                # Alternate between the upload and the download directory.
                where = dir_b if placed % 2 else dir_a
                touch(os.path.join(where.encode(), disk(compact)))
                placed += 1
        dir_a_dos = b"C:\\FILES\\SHARED\\" if shared_download else f"C:\\FILES\\{name}\\".encode()
        uploads.append(uploads_record(name.encode(), dir_a_dos,
                                      f"C:\\UPLOAD\\{name}\\".encode()))
    put(os.path.join(data, disk("UPLOADS.DAT")), b"".join(uploads))
    backdate(root)
    return inputs, sorted(area_dirs)


def colliding_names(count: int, high: bytes = False) -> list:
    """`count` distinct 8.3 names (bytes) on which the multiply-add chain
    h = h * 31 + c over the folded bytes gives one value: with 12 bytes it
    never wraps, so an uploader finds such a family offline. ASCII names give
    families of some hundreds each (several are joined); names with bytes
    from 128 up give one family of any size."""
    allowed = [b for b in range(33, 127)
               if chr(b) not in '\\/:*?"<>|.^' and not 65 <= b <= 90]
    if high:
        allowed += list(range(128, 256))
    weights = [31 ** (11 - j) for j in range(12)]
    places = [j for j in range(12) if j != 8]
    low, top = allowed[0], allowed[-1]
    least = [0] * (len(places) + 1)
    most = [0] * (len(places) + 1)
    for k in range(len(places) - 1, -1, -1):
        least[k] = least[k + 1] + low * weights[places[k]]
        most[k] = most[k + 1] + top * weights[places[k]]
    found = []
    name = [0] * 12
    name[8] = ord(".")

    def search(k, total, target, family):
        if len(family) >= count - len(found):
            return
        if k == len(places):
            if total == target:
                family.append(bytes(name).upper() if not high else bytes(name))
            return
        for b in allowed:
            t = total + b * weights[places[k]]
            if t + least[k + 1] > target:
                break
            if t + most[k + 1] < target:
                continue
            name[places[k]] = b
            search(k + 1, t, target, family)

    rng = random.Random(14)
    letters = [b for b in allowed if 97 <= b <= 122] if not high else allowed[len(allowed) // 2:]
    while len(found) < count:
        centre = [rng.choice(letters) for _ in range(12)]
        centre[8] = ord(".")
        family = []
        search(0, 0, sum(b * w for b, w in zip(centre, weights)) - ord(".") * weights[8], family)
        known = set(found)
        found += [n for n in family if n not in known and not is_device(n)]
    return found[:count]


def is_device(name: bytes) -> bool:
    base = name.split(b".")[0].upper()
    return base in (b"CON", b"PRN", b"AUX", b"NUL", b"CLOCK$") or (
        len(base) == 4 and base[:3] in (b"COM", b"LPT") and 49 <= base[3] <= 57)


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
    p.add_argument("--sequential", action="store_true", help="names differing in their ends")
    a = p.parse_args()
    make_tree(a.root, a.areas, a.entries, a.dup_lines, a.new, a.present, a.disk_files, a.lower,
              a.sequential)
    return 0


if __name__ == "__main__":
    sys.exit(main())
