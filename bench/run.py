#!/usr/bin/env python3
"""Benchmarks qv-brood on synthetic BBS trees (see make_tree.py).

Builds a Release qv-brood, qv-command and the tests' fake HATCH, writes the
trees, and prints for each run the median wall time, its ratio to the floor
it is held to, and the peak resident memory, with the target beside it:

  nothing-new   every entry in its duplicate list          <= 2 x cat
  all-absent    every entry absent from list and disk      <= 4 x cat
  lower-case    all-absent, names on disk in lower case    <= 1.3 x all-absent
  per-hatch     one HATCH run per entry, per file          <= 1.2 x qv-command alone
  dos-hatch     one DOS HATCH run through qv-command       <= 1.1 x DOSBox alone
  peak memory   the largest of the walks above             <= 16 MB

Peak memory comes from /usr/bin/time (Debian's package time).
"cat" is `cat` of every input file of the walk (QV-BROOD.CFG, STATUS.DAT,
TIC.CFG, each .DIR and .DUP, UPLOADS.DAT) to /dev/null, page cache warm.
"qv-command alone" starts the interpreter with the fake HATCH directly, with
the words qv-brood would give it. "DOSBox alone" starts DOSBox with the same
settings on the tests' DOS HATCH directly, its words, input and output given
in the configuration; dos-hatch is measured when dosbox and nasm are there.
Exit status 1 when a target is missed.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_tree import make_tree  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build(build_dir: str) -> dict:
    subprocess.run(["cmake", "-S", REPO, "-B", build_dir, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DQVB_WERROR=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    targets = ["qv-brood", "qv-command", "fake_hatch"]
    if shutil.which("nasm"):
        targets.append("dos_hatch")
    subprocess.run(["cmake", "--build", build_dir, "--target"] + targets, check=True,
                   stdout=subprocess.DEVNULL)
    return tools_in(build_dir)


def tools_in(build_dir: str) -> dict:
    build_dir = os.path.abspath(build_dir)
    return {"brood": os.path.join(build_dir, "qv-brood"),
            "command": os.path.join(build_dir, "qv-command"),
            "hatch": os.path.join(build_dir, "tests", "fake_hatch"),
            "dos_hatch": os.path.join(build_dir, "tests", "dos_hatch.exe")}


def timed(argv, cwd, env, stdout=os.devnull):
    """Wall time and peak resident memory (KiB) of one run of argv in cwd."""
    here = os.getcwd()
    with open(stdout, "wb") as out, open(os.devnull, "rb") as nul:
        if cwd:
            os.chdir(cwd)
        try:
            start = time.perf_counter()
            pid = os.posix_spawn(argv[0], argv, env, file_actions=[
                (os.POSIX_SPAWN_DUP2, nul.fileno(), 0), (os.POSIX_SPAWN_DUP2, out.fileno(), 1)])
            _, status, usage = os.wait4(pid, 0)
            wall = time.perf_counter() - start
        finally:
            os.chdir(here)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{argv[0]} failed with status {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_maxrss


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
    machine is doing weighs on each alike. Each fn gives (seconds, extra)."""
    for fn in fns:
        fn()  # warm the page cache and the binaries
    results = [[] for _ in fns]
    for _ in range(runs):
        for fn, out in zip(fns, results):
            out.append(fn()[0])
    return [statistics.median(r) for r in results]


def brood_env(root, tools):
    return {"PATH": os.path.join(root, "bin") + ":/usr/bin:/bin",
            "COMSPEC": tools["command"], "QVB_DRIVE_C": os.path.join(root, "c")}


def prepare(root, tools, **shape):
    shutil.rmtree(root, ignore_errors=True)
    inputs = make_tree(root, **shape)
    os.makedirs(os.path.join(root, "bin"), exist_ok=True)
    shutil.copy(tools["hatch"], os.path.join(root, "bin", "HATCH.EXE"))
    return inputs


def brood_runner(root, tools, out=os.devnull):
    argv = [tools["brood"], "TIC.CFG", "0"]
    env = brood_env(root, tools)
    cwd = os.path.join(root, "run")
    return (lambda: timed(argv, cwd, env, out)), (lambda: peak_rss(argv, cwd, env))


def check_hatches_none(root, tools):
    """The walks that must hatch nothing: their output says so."""
    out = os.path.join(root, "brood.out")
    brood_runner(root, tools, out=out)[0]()
    with open(out, "rb") as f:
        if b"Now Processing" in f.read():
            raise SystemExit(f"{root}: a file was hatched")


def cat_runner(inputs):
    return lambda: timed(["/bin/cat"] + inputs, None, {})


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


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--areas", type=int, default=200)
    p.add_argument("--entries", type=int, default=5000)
    p.add_argument("--dup-lines", type=int, default=6000)
    p.add_argument("--disk-files", type=int, default=100,
                   help="other files in each download directory (default 100)")
    p.add_argument("--hatches", type=int, default=200, help="HATCH runs in the per-hatch run")
    p.add_argument("--runs", type=int, default=5, help="timed runs of each, after a warm-up")
    p.add_argument("--work", default="/tmp/qvb-bench", help="where the trees are written")
    p.add_argument("--build-dir", default=os.path.join(REPO, "build-bench"))
    p.add_argument("--tools", help="use the programs already built in this build directory")
    p.add_argument("--keep", action="store_true", help="leave the trees in place")
    p.add_argument("--smoke", action="store_true",
                   help="a tiny BBS, one run each, targets not judged (for CI)")
    a = p.parse_args()
    if a.smoke:
        a.areas, a.entries, a.dup_lines, a.disk_files, a.hatches, a.runs = 3, 40, 50, 5, 3, 1

    tools = tools_in(a.tools) if a.tools else build(a.build_dir)
    shape = dict(areas=a.areas, entries=a.entries, dup_lines=a.dup_lines,
                 disk_files=a.disk_files)
    rows = []

    def row(name, seconds, floor, floor_name, limit, rss=None):
        ratio = seconds / floor if floor > 0 else float("inf")
        rows.append((name, seconds, ratio, floor_name, limit, rss, ratio <= limit))

    print(f"shape: {a.areas} areas x {a.entries} entries x {a.dup_lines}-line duplicate lists, "
          f"median of {a.runs} runs", flush=True)

    root = os.path.join(a.work, "nothing-new")
    inputs = prepare(root, tools, **shape, new=0.0)
    brood, rss = brood_runner(root, tools)
    check_hatches_none(root, tools)
    cat_new, t_new = paired(a.runs, cat_runner(inputs), brood)
    rss_new = rss()
    row("nothing-new", t_new, cat_new, "cat", 2.0, rss_new)

    root = os.path.join(a.work, "all-absent")
    inputs = prepare(root, tools, **shape, new=1.0)
    check_hatches_none(root, tools)
    absent, rss = brood_runner(root, tools)
    rss_abs = rss()
    root = os.path.join(a.work, "lower-case")
    prepare(root, tools, **shape, new=1.0, lower=True)
    check_hatches_none(root, tools)
    lower, rss = brood_runner(root, tools)
    rss_low = rss()
    cat_abs, t_abs, t_low = paired(a.runs, cat_runner(inputs), absent, lower)
    row("all-absent", t_abs, cat_abs, "cat", 4.0, rss_abs)
    row("lower-case", t_low, t_abs, "all-absent", 1.3, rss_low)

    # Every entry new and on disk: one HATCH run each, against starting the
    # interpreter with the same words as often.
    root = os.path.join(a.work, "per-hatch")
    prepare(root, tools, areas=1, entries=a.hatches, dup_lines=a.hatches, new=1.0, present=1.0)
    log = os.path.join(root, "brood.out")
    hatching, _ = brood_runner(root, tools, out=log)
    hatching()
    with open(log, "rb") as f:
        hatched = f.read().count(b"Executing HATCH to process")
    if hatched != a.hatches:
        raise SystemExit(f"per-hatch run hatched {hatched} files, not {a.hatches}")
    words = [tools["command"], "/C", "ECHO", "0", "|", "HATCH.EXE", "/CTIC.CFG", "/AAREA0001",
             "/FA0010.ZIP", "/ON", "/DFile 0 of AREA0001"]
    env = brood_env(root, tools)
    run_dir = os.path.join(root, "run")

    def direct():
        total = 0.0
        for _ in range(a.hatches):
            total += timed(words, run_dir, env)[0]
        return total, 0

    t_hatch, t_direct = paired(a.runs, hatching, direct)
    row("per-hatch", t_hatch / a.hatches, t_direct / a.hatches, "qv-command alone", 1.2)

    dosbox = shutil.which("dosbox")
    t_dosbox = None
    if dosbox and os.path.exists(tools["dos_hatch"]):
        through, alone = dos_hatch_runners(os.path.join(a.work, "dos-hatch"), tools, dosbox)
        t_dos, t_dosbox = paired(a.runs, through, alone)
        row("dos-hatch", t_dos, t_dosbox, "DOSBox alone", 1.1)
    else:
        print("dos-hatch: not measured (needs dosbox and nasm)")

    peak = max(rss_new, rss_abs, rss_low)
    print(f"{'run':<12} {'median':>10} {'ratio':>7}  {'to':<17} {'target':>7}  {'peak RSS':>9}")
    ok = True
    for name, seconds, ratio, floor_name, limit, rss, met in rows:
        shown = f"{seconds * 1000:8.2f}ms"
        mem = f"{rss / 1024:7.1f}MB" if rss else ""
        print(f"{name:<12} {shown:>10} {ratio:6.2f}x  {floor_name:<17} {limit:6.1f}x  {mem:>9}"
              f"  {'met' if met else 'MISSED'}")
        ok &= met
    print(f"floors: cat {cat_new * 1000:.2f}ms (nothing-new), {cat_abs * 1000:.2f}ms (all-absent); "
          f"qv-command alone {t_direct / a.hatches * 1000:.2f}ms per file"
          + (f"; DOSBox alone {t_dosbox * 1000:.0f}ms" if t_dosbox else ""))
    mem_ok = 0 < peak <= 16 * 1024
    shown = f"{peak / 1024:.1f}MB" if peak else "not measured (no /usr/bin/time)"
    print(f"peak memory {shown}, target 16MB: {'met' if mem_ok else 'MISSED'}")
    if not a.keep:
        shutil.rmtree(a.work, ignore_errors=True)
    if a.smoke:
        print("smoke run: a tiny BBS, so the figures above judge nothing")
        return 0
    return 0 if ok and mem_ok else 1


if __name__ == "__main__":
    sys.exit(main())
