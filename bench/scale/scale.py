#!/usr/bin/env python3
"""Runs qv-brood on BBS trees of hostile size and reports time and peak memory.

Cases (each against a tiny baseline run):
  dup_list_256mb     a 256 MB duplicate list without a line break
  area_list_100k     an area list of 100,000 lines, none with a listing
  count_past_end     a listing whose count is 32767 with only 10 records
  listing_1m         a listing of 1,000,000 entries (its count 32767, the most)

Memory must stay flat: every case's peak resident size may exceed the
baseline's by at most --slack-mb. Each run must end with status 0 and the
line the case expects. Exit status 1 when a case fails.

  bench/scale/scale.py [--build build] [--work DIR] [--only CASE...]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

# The BBS records are built as the benchmark's tree generator builds them.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from make_tree import STATUS_RECORD, bbs_text, dir_entry, dir_header, uploads_record  # noqa: E402


def make_tree(root: str, area_list: bytes) -> None:
    for d in ("run", "c/BBS/DATA", "c/DUPES", "c/FILES"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    status = bytearray(STATUS_RECORD)
    status[0:80] = bbs_text(b"C:\\BBS\\DATA\\", 79)
    write(root, "run/STATUS.DAT", bytes(status))
    write(root, "run/TIC.CFG", b"STOPDUP C:\\DUPES\\\r\n")
    write(root, "run/QV-BROOD.CFG", area_list)
    write(root, "c/BBS/DATA/UPLOADS.DAT", uploads_record(b"FILES1", b"C:\\FILES\\", b"C:\\FILES\\"))


def write(root: str, relative: str, data: bytes) -> None:
    with open(os.path.join(root, relative), "wb") as f:
        f.write(data)


def entries(count: int, flagged_every: int = 0) -> bytes:
    """`count` entries named F0000001.ZIP on, none of them on disk."""
    out = bytearray()
    for i in range(1, count + 1):
        flags = 1 if flagged_every and i % flagged_every else 0
        out += dir_entry(b"F%07d.ZIP" % i, b"Entry %d" % i, flags)
    return bytes(out)


def case_baseline(root: str) -> str:
    make_tree(root, b"FILES1\r\n")
    write(root, "c/BBS/DATA/FILES1.DIR", dir_header(1) + entries(1))
    return "\xaf Reading FILES1.DIR \xc4 Total of 1 file(s)"


def case_dup_list_256mb(root: str) -> str:
    make_tree(root, b"FILES1\r\n")
    write(root, "c/BBS/DATA/FILES1.DIR", dir_header(2) + entries(2))
    chunk = b"x" * (1 << 20)
    with open(os.path.join(root, "c/DUPES/FILES1.DUP"), "wb") as f:
        for _ in range(256):
            f.write(chunk)
    return "\xaf Reading FILES1.DIR \xc4 Total of 2 file(s)"


def case_area_list_100k(root: str) -> str:
    make_tree(root, b"".join(b"AREA%d\r\n" % i for i in range(100000)))
    return "\xaf Reading AREA99999.DIR  \xc4 Unable to open"


def case_count_past_end(root: str) -> str:
    make_tree(root, b"FILES1\r\n")
    write(root, "c/BBS/DATA/FILES1.DIR", dir_header(32767) + entries(10))
    return "FILES1.DIR:  Listing ends after 10 of 32767 file(s)"


def case_listing_1m(root: str) -> str:
    make_tree(root, b"FILES1\r\n")
    with open(os.path.join(root, "c/BBS/DATA/FILES1.DIR"), "wb") as f:
        f.write(dir_header(32767))
        for start in range(0, 1000000, 100000):
            f.write(entries(100000))
    return "\xaf Reading FILES1.DIR \xc4 Total of 32767 file(s)"


GNU_TIME = "/usr/bin/time"

CASES = {
    "dup_list_256mb": case_dup_list_256mb,
    "area_list_100k": case_area_list_100k,
    "count_past_end": case_count_past_end,
    "listing_1m": case_listing_1m,
}


def run(build: str, root: str) -> tuple[int, float, float, str]:
    """Runs qv-brood in the tree: its status, seconds, peak RSS in MB, output.

    The peak is measured by GNU time: a child's peak as wait4 tells it also
    counts the memory of the process it was forked from, which is this one.
    """
    env = {
        "PATH": "/usr/bin:/bin",
        "QVB_DRIVE_C": os.path.join(root, "c"),
        "COMSPEC": os.path.abspath(os.path.join(build, "qv-command")),
    }
    with tempfile.NamedTemporaryFile() as rss, tempfile.TemporaryFile() as out:
        start = time.monotonic()
        proc = subprocess.run(
            [GNU_TIME, "-f", "%M", "-o", rss.name,
             os.path.abspath(os.path.join(build, "qv-brood")), "TIC.CFG", "0"],
            cwd=os.path.join(root, "run"), env=env, stdout=out, stderr=subprocess.STDOUT)
        seconds = time.monotonic() - start
        out.seek(0)
        text = out.read().decode("latin-1")
        lines = [l for l in open(rss.name).read().splitlines() if l.strip()]
        peak_kb = float(lines[-1])
    return proc.returncode, seconds, peak_kb / 1024.0, text


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--work", default=None, help="where to write the trees (a temp dir)")
    parser.add_argument("--slack-mb", type=float, default=16.0)
    parser.add_argument("--only", nargs="*", choices=sorted(CASES))
    args = parser.parse_args()
    if not os.access(GNU_TIME, os.X_OK):
        print("GNU time is needed to measure the peak memory: apt-get install time")
        return 1
    work = tempfile.mkdtemp(prefix="qvb-scale-", dir=args.work)
    failed = False
    try:
        root = os.path.join(work, "baseline")
        expected = case_baseline(root)
        code, seconds, base_rss, text = run(args.build, root)
        print(f"{'case':<16} {'status':>6} {'seconds':>8} {'peak RSS MB':>12}")
        print(f"{'baseline':<16} {code:>6} {seconds:>8.2f} {base_rss:>12.1f}")
        shutil.rmtree(root)
        for name in args.only or CASES:
            root = os.path.join(work, name)
            expected = CASES[name](root)
            code, seconds, rss, text = run(args.build, root)
            verdict = []
            if code != 0:
                verdict.append(f"status {code}")
            if expected not in text:
                verdict.append(f"no line {expected!r}")
            if rss > base_rss + args.slack_mb:
                verdict.append(f"memory grew by {rss - base_rss:.1f} MB")
            print(f"{name:<16} {code:>6} {seconds:>8.2f} {rss:>12.1f}  "
                  f"{'; '.join(verdict) or 'ok'}")
            failed = failed or bool(verdict)
            shutil.rmtree(root)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
