#!/usr/bin/env python3
"""Benchmarks qv-brood on synthetic BBS trees (see make_tree.py).

Builds a Release qv-brood and qv-command and the benchmark's static helpers
(a stand-in HATCH and the spawn floor), writes a tree for each named run,
and prints for each the median time, its ratio to the floor it is held to,
its target and its peak resident memory. The runs are the shapes real BBSes
have; README.md lists them with their targets. Floors:

  cat      `cat` of every input file of the walk plus one `ls -f` of each
           area directory, page cache warm
  spawn    a static program starting a static program, once per file: the
           two starts that one HATCH run takes (interpreter, then HATCH)

A walk is timed whole. A hatch run is timed per hatched file: the run's
time less that of the same tree with the new files not on disk (which
reads the same directories and hatches nothing), over the files hatched.
Peak memory comes from /usr/bin/time (Debian's package time) and must stay
within 16 MB on every run except those marked beyond it. Exit status 1 when
a target is missed.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_tree import colliding_names, make_tree  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MEMORY_MB = 16


def build(build_dir: str) -> dict:
    subprocess.run(["cmake", "-S", REPO, "-B", build_dir, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DQVB_WERROR=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    targets = ["qv-brood", "qv-command", "bench_hatch", "bench_spawn_floor"]
    if shutil.which("nasm"):
        targets.append("dos_hatch")
    subprocess.run(["cmake", "--build", build_dir, "--target"] + targets, check=True,
                   stdout=subprocess.DEVNULL)
    return tools_in(build_dir)


def staged(tools: dict, work: str) -> dict:
    """The programs timed, copied into the work directory alike. How a
    file's pages came into the page cache changes how fast it starts: one
    written in small pieces (as a linker writes) or read back from disk
    starts some 100 us slower here than one copied whole, which would set
    the spawn floor's program and qv-command apart from HATCH, copied into
    each tree. Each copy is a new file: one written over in place, as a
    work directory kept from an earlier run would have it, started some
    100 us slower again."""
    place = os.path.join(work, "programs")
    os.makedirs(place, exist_ok=True)
    out = {}
    for key, path in tools.items():
        out[key] = path
        if os.path.exists(path):
            out[key] = os.path.join(place, os.path.basename(path))
            if os.path.lexists(out[key]):
                os.unlink(out[key])
            shutil.copy(path, out[key])
    return out


def tools_in(build_dir: str) -> dict:
    build_dir = os.path.abspath(build_dir)
    return {"brood": os.path.join(build_dir, "qv-brood"),
            "command": os.path.join(build_dir, "qv-command"),
            "hatch": os.path.join(build_dir, "bench", "bench_hatch"),
            "floor": os.path.join(build_dir, "bench", "bench_spawn_floor"),
            "dos_hatch": os.path.join(build_dir, "tests", "dos_hatch.exe")}


def timed(argv, cwd, env, stdout=os.devnull):
    """Wall time of one run of argv in cwd."""
    with open(stdout, "wb") as out, open(os.devnull, "rb") as nul:
        here = os.getcwd()
        if cwd:
            os.chdir(cwd)
        try:
            start = time.perf_counter()
            pid = os.posix_spawn(argv[0], argv, env, file_actions=[
                (os.POSIX_SPAWN_DUP2, nul.fileno(), 0), (os.POSIX_SPAWN_DUP2, out.fileno(), 1)])
            _, status = os.waitpid(pid, 0)
            wall = time.perf_counter() - start
        finally:
            os.chdir(here)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv[0]} failed with status {os.waitstatus_to_exitcode(status)}")
    return wall


def peak_rss(argv, cwd, env):
    """Peak resident memory (KiB) of argv, measured by /usr/bin/time: a child
    spawned from Python would count Python's own pages from before its exec."""
    if not os.path.exists("/usr/bin/time"):
        return 0  # shown as not measured
    with open(os.devnull, "wb") as nul:
        r = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=cwd, env=env,
                           stdin=subprocess.DEVNULL, stdout=nul, stderr=subprocess.PIPE,
                           check=True)
    return int(r.stderr.split()[-1])


def paired(runs, *fns):
    """Medians of several measurements taken in turn, so that what else the
    machine is doing weighs on each alike, and the spread of each (the
    largest and smallest over the median)."""
    for fn in fns:
        fn()  # warm the page cache and the binaries
    results = [[] for _ in fns]
    for _ in range(runs):
        for fn, out in zip(fns, results):
            out.append(fn())
    return [(statistics.median(r), max(r) / statistics.median(r), min(r) / statistics.median(r))
            for r in results]


class Tree:
    """A tree written for one run, and how qv-brood is run in it."""

    def __init__(self, root, tools, inputs, dirs, path=None, action=None):
        self.root, self.tools, self.inputs, self.dirs = root, tools, inputs, dirs
        bin_dir = os.path.join(root, "bin")
        self.env = {"PATH": path or bin_dir + ":/usr/bin:/bin", "COMSPEC": tools["command"],
                    "QVB_DRIVE_C": os.path.join(root, "c")}
        if action:
            self.env["FAKE_HATCH_ACTION"] = action
        self.argv = [tools["brood"], "TIC.CFG", "0"]
        self.cwd = os.path.join(root, "run")

    def brood(self, out=os.devnull):
        return lambda: timed(self.argv, self.cwd, self.env, out)

    def floor(self):
        """cat of the inputs and one listing of each area directory."""
        cat = ["/bin/cat"] + self.inputs
        ls = ["/bin/ls", "-f"] + self.dirs
        return lambda: timed(cat, None, {}) + timed(ls, None, {})

    def rss(self):
        return peak_rss(self.argv, self.cwd, self.env)

    def hatched(self):
        out = os.path.join(self.root, "brood.out")
        self.brood(out)()
        with open(out, "rb") as f:
            return f.read().count(b"Executing HATCH to process")


def write_tree(root, tools, hatch_name="HATCH.EXE", path=None, action=None, **shape):
    shutil.rmtree(root, ignore_errors=True)
    inputs, dirs = make_tree(root, **shape)
    os.makedirs(os.path.join(root, "bin"), exist_ok=True)
    shutil.copy(tools["hatch"], os.path.join(root, "bin", hatch_name))
    if path:
        path = path.replace("{bin}", os.path.join(root, "bin"))
    if action:
        action = action.replace("{root}", root)
    return Tree(root, tools, inputs, dirs, path=path, action=action)


# Each run: its name, what it is held to, and its tree. A walk's tree is
# given as make_tree's arguments; a hatch run's as the arguments of its tree
# with the new files on disk (the base tree has them absent).
WALKS = [
    # name, target, beyond the memory target, tree
    ("nothing-new", 2.0, False, dict(areas=200, entries=5000, dup_lines=6000, disk_files=100)),
    ("all-absent", 4.0, False,
     dict(areas=200, entries=5000, dup_lines=6000, disk_files=100, new=1.0)),
    ("seq-nothing-new", 2.0, False,
     dict(areas=200, entries=5000, dup_lines=6000, disk_files=100, sequential=True)),
    ("seq-all-absent", 4.0, False,
     dict(areas=200, entries=5000, dup_lines=6000, disk_files=100, sequential=True, new=1.0)),
    ("collide-5k", 4.0, False, "collide:5000:5000:ascii"),
    ("collide-high-50k", 4.0, False, "collide:5000:50000:high"),
    ("shared-150k", 4.0, False,
     dict(areas=100, entries=1000, dup_lines=1000, shared_download=150000, new=1.0,
          new_every_other=True)),
    ("dir-300k", 4.0, False,
     dict(areas=1, entries=1000, dup_lines=1000, disk_files=300000, new=1.0)),
    ("list-200k", 2.0, False, dict(areas=1, entries=5000, dup_lines=200000)),
    ("list-1m", 2.0, False, dict(areas=1, entries=5000, dup_lines=1000000)),
    ("list-4m", 2.0, True, dict(areas=1, entries=5000, dup_lines=4000000)),
    ("uploads-100k", 4.0, False,
     dict(areas=1, entries=1, dup_lines=0, new=1.0, uploads_records=100000)),
]

HATCHES = [
    # name, files hatched, tree, HATCH's name, PATH, HATCH's action
    ("per-hatch", 200, dict(areas=1, entries=200, dup_lines=200), "HATCH.EXE", None, None),
    ("dir-100k-hatch", 200, dict(areas=1, entries=200, dup_lines=200, disk_files=100000),
     "HATCH.EXE", None, "newfile:{root}/c/FILES/AREA0001"),
    ("list-200k-hatch", 500, dict(areas=1, entries=500, dup_lines=200000), "HATCH.EXE", None,
     "append:{root}/c/DUPES/AREA0001.DUP"),
    ("path-end-hatch", 200, dict(areas=1, entries=200, dup_lines=200), "hatch",
     "/usr/bin:/bin:{bin}", None),
    ("bbs-dir-hatch", 200, dict(areas=1, entries=200, dup_lines=200, run_files=5000),
     "HATCH.EXE", None, None),
    ("bbs-dir-long-hatch", 200,
     dict(areas=1, entries=200, dup_lines=200, run_files=5000,
          description=b"File %d of %s <long form>"), "HATCH.EXE", None, None),
]


# DOSBox's settings as qv-command writes them, for DOSBox alone.
DOSBOX_SETTINGS = """[sdl]
fullscreen=false
output=surface
waitonerror=false
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
oplmode=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
keyboardlayout=none
[ipx]
ipx=false
"""


def dos_hatch_runners(root, tools, dosbox):
    """One DOS HATCH run through qv-command, and DOSBox starting it alone."""
    shutil.rmtree(root, ignore_errors=True)
    for d in ("c/RUN", "c/BIN", "tmp", "own", "home"):
        os.makedirs(os.path.join(root, d))
    shutil.copy(tools["dos_hatch"], os.path.join(root, "c", "BIN", "HATCH.EXE"))
    words = ["/CTIC.CFG", "/AAREA0001", "/FA0010.ZIP", "/ON", "/DFile 0 of AREA0001"]
    env = {"PATH": os.path.join(root, "c", "BIN") + ":/usr/bin:/bin",
           "QVB_DRIVE_C": os.path.join(root, "c"), "TMPDIR": os.path.join(root, "tmp"),
           "HOME": os.path.join(root, "home")}
    run_dir = os.path.join(root, "c", "RUN")
    through = [tools["command"], "/C", "ECHO", "0", "|", "HATCH.EXE"] + words
    with open(os.path.join(root, "own", "IN.TXT"), "wb") as f:
        f.write(b"0\r\n")
    conf = os.path.join(root, "alone.conf")
    with open(conf, "w") as f:
        f.write(DOSBOX_SETTINGS + "[autoexec]\n@ECHO OFF\n"
                f"MOUNT C {root}/c\nMOUNT Y {root}/own\nC:\nCD \\RUN\n"
                "<Y:\\IN.TXT >Y:\\OUT.TXT C:\\BIN\\HATCH.EXE " + " ".join(words) + "\nEXIT\n")
    alone_env = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy", "HOME": env["HOME"]}
    alone = [dosbox, "-conf", conf]
    log = os.path.join(root, "c", "BIN", "HATCH.LOG")

    def checked(argv, e):
        size = os.path.getsize(log) if os.path.exists(log) else 0
        result = timed(argv, run_dir, e)
        if not os.path.exists(log) or os.path.getsize(log) <= size:
            raise SystemExit(f"dos-hatch: {argv[0]} did not run the DOS HATCH")
        return result
    return (lambda: checked(through, env)), (lambda: checked(alone, alone_env))


def collide_shape(name):
    """A listing of absent names and a download directory of present ones,
    all from families of names that collide in a fixed hash; `name` is
    "collide:ENTRIES:FILES:KIND"."""
    _, entries, files, kind = name.split(":")
    names = colliding_names(int(entries) + int(files), high=kind == "high")
    listed, on_disk = names[0::2][:int(entries)], names[1::2] + names[0::2][int(entries):]
    return dict(areas=1, entries=0, dup_lines=0, new=1.0, entry_names=listed,
                download_names=on_disk[:int(files)])


def scaled(shape, scale):
    out = dict(shape)
    for key in ("entries", "dup_lines", "disk_files", "shared_download", "uploads_records",
                "run_files"):
        if key in out and out[key] > 1:
            out[key] = max(1, int(out[key] * scale))
    for key in ("entry_names", "download_names"):
        if key in out:
            out[key] = out[key][:max(1, int(len(out[key]) * scale))]
    return out


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--runs", type=int, default=5, help="timed runs of each, after a warm-up")
    p.add_argument("--only", nargs="*", help="only these runs (names as printed)")
    p.add_argument("--scale", type=float, default=1.0,
                   help="every size times this (a smaller tree for a quick look)")
    p.add_argument("--work", default="/tmp/qvb-bench", help="where the trees are written")
    p.add_argument("--build-dir", default=os.path.join(REPO, "build-bench"))
    p.add_argument("--tools", help="use the programs already built in this build directory")
    p.add_argument("--keep", action="store_true", help="leave the trees in place")
    p.add_argument("--smoke", action="store_true",
                   help="tiny trees, one run each, targets not judged (for CI)")
    a = p.parse_args()
    if a.smoke:
        a.scale, a.runs = min(a.scale, 0.005), 1
        for runs in (WALKS, HATCHES):
            for r in runs:
                shape = r[-1] if runs is WALKS else r[2]
                if isinstance(shape, dict) and shape.get("areas", 1) > 3:
                    shape["areas"] = 3

    tools = staged(tools_in(a.tools) if a.tools else build(a.build_dir), a.work)
    wanted = set(a.only or [])
    rows = []

    def row(name, seconds, floor, floor_name, limit, rss, beyond, spread):
        ratio = seconds / floor if floor > 0 else float("inf")
        rows.append((name, seconds, ratio, floor_name, limit, rss, beyond, spread))
        print_row(rows[-1])

    print(f"median of {a.runs} runs, sizes x {a.scale:g}", flush=True)
    print(f"{'run':<19} {'median':>10} {'ratio':>7}  {'to':<10} {'target':>6}  "
          f"{'peak RSS':>9}  spread", flush=True)
    for name, target, beyond, shape in WALKS:
        if wanted and name not in wanted and not (name == "all-absent" and "lower-case" in wanted):
            continue
        shape = collide_shape(shape) if isinstance(shape, str) else shape
        shape = scaled(shape, a.scale)
        tree = write_tree(os.path.join(a.work, name), tools, **shape)
        if tree.hatched() != 0:
            raise SystemExit(f"{name}: a file was hatched")
        (floor, _, _), (t, hi, lo) = paired(a.runs, tree.floor(), tree.brood())
        row(name, t, floor, "cat", target, tree.rss(), beyond, (lo, hi))
        if name == "all-absent" and (not wanted or "lower-case" in wanted):
            low = write_tree(os.path.join(a.work, "lower-case"), tools, lower=True, **shape)
            (t_abs, _, _), (t_low, hi, lo) = paired(a.runs, tree.brood(), low.brood())
            row("lower-case", t_low, t_abs, "all-absent", 1.3, low.rss(), False, (lo, hi))
            if not a.keep:
                shutil.rmtree(low.root, ignore_errors=True)
        if not a.keep:
            shutil.rmtree(tree.root, ignore_errors=True)

    for name, files, shape, hatch_name, path, action in HATCHES:
        if wanted and name not in wanted:
            continue
        shape = scaled(dict(shape, new=1.0), a.scale)
        files = shape["entries"]
        hatching = write_tree(os.path.join(a.work, name), tools, hatch_name, path, action,
                              present=1.0, **shape)
        base = write_tree(os.path.join(a.work, name + "-base"), tools, hatch_name, path,
                          action, present=0.0, **shape)
        run_hatch = fresh(hatching, hatching.env.get("FAKE_HATCH_ACTION"))
        if count_hatched(hatching, run_hatch) != files or base.hatched() != 0:
            raise SystemExit(f"{name}: the run did not hatch its {files} files")
        floor_argv = [tools["floor"], str(files)]
        (floor, _, _), (t_hatch, hi, lo), (t_base, _, _) = paired(
            a.runs, lambda: timed(floor_argv, None, {}), run_hatch, base.brood())
        run_hatch.undo()
        rss = hatching.rss()
        run_hatch.undo()  # the tree as written, for --keep
        row(name, (t_hatch - t_base) / files, floor / files, "spawn", 1.2, rss, False, (lo, hi))
        if not a.keep:
            shutil.rmtree(hatching.root, ignore_errors=True)
            shutil.rmtree(base.root, ignore_errors=True)

    # One DOS HATCH run through qv-command against DOSBox starting it alone
    # (one DOSBox run takes about 0.7 s): needs dosbox and nasm.
    if not wanted or "dos-hatch" in wanted:
        dosbox = shutil.which("dosbox")
        if dosbox and os.path.exists(tools["dos_hatch"]):
            through, alone = dos_hatch_runners(os.path.join(a.work, "dos-hatch"), tools, dosbox)
            (t_dos, hi, lo), (t_alone, _, _) = paired(a.runs, through, alone)
            row("dos-hatch", t_dos, t_alone, "DOSBox", 1.1, 0, True, (lo, hi))
        else:
            print("dos-hatch: not measured (needs dosbox and nasm)")

    ok = True
    worst_rss = 0
    for r in rows:
        name, seconds, ratio, floor_name, limit, rss, beyond, _ = r
        ok &= ratio <= limit
        if not beyond:
            worst_rss = max(worst_rss, rss or 0)
            ok &= 0 < (rss or 0) <= MEMORY_MB * 1024
    print(f"peak memory {worst_rss / 1024:.1f}MB (runs within the target), "
          f"target {MEMORY_MB}MB")
    if not a.keep:
        shutil.rmtree(a.work, ignore_errors=True)
    if a.smoke:
        print("smoke run: tiny trees, so the figures above judge nothing")
        return 0
    print("all targets met" if ok else "a target was MISSED")
    return 0 if ok else 1


def count_hatched(tree, run):
    out = os.path.join(tree.root, "brood.out")
    run(out)
    with open(out, "rb") as f:
        return f.read().count(b"Executing HATCH to process")


def fresh(tree, action):
    """A hatch run on its tree as written: what HATCH changed in the run
    before (an appended duplicate list, new files) is put back first, and
    not timed."""
    undo = []
    if action and action.startswith("append:"):
        path = action[len("append:"):]
        with open(path, "rb") as f:
            original = f.read()
        undo.append(lambda: restore(path, original))
    if action and action.startswith("newfile:"):
        directory = action[len("newfile:"):]
        undo.append(lambda: [os.unlink(os.path.join(directory, n))
                             for n in os.listdir(directory) if n.endswith(".TIC")])
    def once(out=os.devnull):
        once.undo()
        return tree.brood(out)()
    once.undo = lambda: [u() for u in undo]
    return once


def restore(path, data):
    """Writes `data` back in place and sets the file's times an hour back,
    as the tree was written."""
    with open(path, "r+b") as f:
        f.write(data)
        f.truncate()
    when = time.time() - 3600
    os.utime(path, (when, when))


def print_row(r):
    name, seconds, ratio, floor_name, limit, rss, beyond, (lo, hi) = r
    shown = f"{seconds * 1000:8.2f}ms"
    mem = f"{rss / 1024:7.1f}MB" if rss else "        -"
    verdict = "met" if ratio <= limit else "MISSED"
    if not beyond and rss and rss > MEMORY_MB * 1024:
        verdict += ", memory MISSED"
    print(f"{name:<19} {shown:>10} {ratio:6.2f}x  {floor_name:<10} {limit:5.1f}x  {mem:>9}  "
          f"{lo:.2f}-{hi:.2f}  {verdict}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
