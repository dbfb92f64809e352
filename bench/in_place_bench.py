"""What rebuild --in-place and check read of their input, and what the last look of an in-place rebuild
costs where the identity cannot show a write (FUSE).

  python3 bench/in_place_bench.py <velmux-cli> <velmux_witness_bench> <folder> [runs]

1. A version 0 DPG file of about 400 MB (create_bench's streams: an ffmpeg-encoded MPEG-1 clip of
   256x192 at -q:v 1 repeated, and a short MP2 stream), then `check` and `rebuild --in-place` of it under strace: the opens of the
   file and the bytes read from it, by read and pread64 and by the kernel's copy (copy_file_range,
   splice from the file's descriptor), whichever thread reads.
2. `velmux_witness_bench` of the same file on the folder's own file system and through bindfs (FUSE):
   the copy as rebuild makes it, the copy witnessed (through the buffer, each piece hashed), and the
   ranges read again and hashed, as the last look before the rename does on FUSE.
3. `rebuild --in-place` itself on both, median of `runs`.
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from create_bench import make_streams  # noqa: E402

TARGET = 400 * 1000 * 1000


def make_dpg(folder):
    video, audio, dpg = make_streams(folder, TARGET)
    for path in (video, audio):
        os.remove(path)
    return dpg


CALL = re.compile(r"^(\d+)\s+(?:(\w+)\((.*)|<\.\.\. (\w+) resumed>(.*))$")
RESULT = re.compile(r"=\s+(\d+)")


def traffic(log, path):
    """Opens of `path` and bytes read from it, from an strace -f -y log."""
    opens = 0
    read = 0
    pending = {}
    tag = "<" + path + ">"
    for line in log.splitlines():
        match = CALL.match(line)
        if not match:
            continue
        pid, name, rest, resumed_name, resumed_rest = match.groups()
        if name:
            if name in ("open", "openat") and '"' + path + '"' in rest and RESULT.search(rest):
                opens += 1
            first = rest.split(",", 1)[0]
            from_file = first.endswith(tag) and name in ("read", "pread64", "copy_file_range", "splice")
            if "<unfinished ...>" in rest:
                pending[pid] = from_file
                continue
            if from_file:
                found = RESULT.search(rest)
                read += int(found.group(1)) if found else 0
        elif pending.pop(pid, False):
            found = RESULT.search(resumed_rest)
            read += int(found.group(1)) if found else 0
    return opens, read


def traced(cli, arguments, path):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as log:
        subprocess.run(["strace", "-f", "-qq", "-y", "-s0", "-o", log.name, "-e",
                        "trace=open,openat,read,pread64,copy_file_range,splice", cli] + arguments + [path],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return traffic(log.read(), os.path.realpath(path))


def median_time(arguments, runs, before):
    times = []
    for _ in range(runs):
        before()
        start = time.monotonic()
        subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.monotonic() - start)
    return statistics.median(times)


def main():
    cli, witness_bench, folder = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    os.makedirs(folder, exist_ok=True)
    master = make_dpg(folder)
    size = os.path.getsize(master)
    work = os.path.join(folder, "film.dpg")
    print(f"file: {size:,} bytes")
    for arguments in (["check"], ["rebuild", "--in-place"]):
        shutil.copyfile(master, work)
        opens, read = traced(cli, arguments, work)
        print(f"{' '.join(arguments)}: {opens} open(s) of the file, {read:,} bytes read ({read / size:.3f} x the file)")

    under = os.path.join(folder, "under")
    mounted = os.path.join(folder, "mounted")
    os.makedirs(under, exist_ok=True)
    os.makedirs(mounted, exist_ok=True)
    shutil.copyfile(master, os.path.join(under, "film.dpg"))
    subprocess.run(["bindfs", under, mounted], check=True)
    try:
        for name, where in (("disk", under), ("bindfs (FUSE)", mounted)):
            print(f"-- {name}")
            sys.stdout.flush()
            subprocess.run([witness_bench, os.path.join(where, "film.dpg"), where, str(runs)], check=True)
            target = os.path.join(where, "film.dpg")
            seconds = median_time([cli, "rebuild", "--in-place", target], runs,
                                  lambda: shutil.copyfile(master, target))
            print(f"rebuild --in-place:           {seconds:.3f} s")
    finally:
        subprocess.run(["fusermount", "-u", mounted], check=False)
    os.remove(master)


if __name__ == "__main__":
    main()
