"""velmux-cli measured from outside, as a script runs it.

  python3 bench/cli_bench.py <velmux-cli> <folder> [runs]

1. `velmux-cli extract --video` of a 1 GiB stream against `cp` of a file that holds just those bytes:
   alternating runs, each starting with its output gone, every byte on the disk (sync) and the
   source's pages dropped from the page cache (posix_fadvise DONTNEED on the source files only, so
   that both copies read from the disk and the rest of the machine keeps its cache). Wall time and
   peak resident memory from /usr/bin/time (%M: an upper bound that includes the few hundred KiB
   that time's own fork holds until the exec).
2. `velmux-cli info --json` over 10,000 small DPG files of every version, warm cache, and an strace
   of one such run: the bytes read from each DPG file, which must stay at most 208 (212 for version 4,
   whose thumbnail tag is read on its own; the thumbnail never).
"""

import os
import random
import re
import shutil
import statistics
import struct
import subprocess
import sys
import time

GIB = 1 << 30
AUDIO_SIZE = 4096
HEADER_SIZE = 36
SMALL_FILES = 10_000


def header(version, frames, fps, audio_offset, audio_size, video_offset, video_size):
    return b"DPG" + version + struct.pack("<ihHiiiiii", frames, fps, 0, 32000, 0, audio_offset, audio_size,
                                          video_offset, video_size)


def make_big_files(folder):
    stream = os.path.join(folder, "stream.m1v")
    dpg = os.path.join(folder, "bench.dpg")
    # Random bytes, so that nothing on the way can compress or skip them.
    with open("/dev/urandom", "rb") as source, open(stream, "wb") as out:
        for _ in range(GIB >> 20):
            out.write(source.read(1 << 20))
    with open(dpg, "wb") as out:
        out.write(header(b"0", 24, 24 * 256, HEADER_SIZE, AUDIO_SIZE, HEADER_SIZE + AUDIO_SIZE, GIB))
        out.write(b"\x55" * AUDIO_SIZE)
        with open(stream, "rb") as source:
            shutil.copyfileobj(source, out, 1 << 20)
    return dpg, stream


def avi_block(rng):
    block = bytearray(rng.randbytes(160))
    for offset, tag in ((0, b"RIFF"), (8, b"AVI "), (12, b"LIST"), (20, b"hdrl"), (24, b"avih"), (88, b"LIST"),
                        (100, b"strh"), (108, b"vids"), (112, b"mpg1")):
        block[offset:offset + 4] = tag
    block[128:136] = struct.pack("<ii", 1001, 24000)
    return bytes(block)


def make_small_files(folder):
    rng = random.Random(9)
    os.makedirs(folder, exist_ok=True)
    paths = []
    for i in range(SMALL_FILES):
        version = b"01234"[i % 5:i % 5 + 1]
        extra = {b"1": struct.pack("<i", 3), b"2": struct.pack("<iii", 0, 0, 3), b"3": struct.pack("<iii", 0, 0, 3),
                 b"4": struct.pack("<iii", 0, 0, 3) + b"THM0"}.get(version, b"")
        start = HEADER_SIZE + len(extra)
        audio = rng.randbytes(64)
        video = avi_block(rng) + rng.randbytes(40) if i % 3 else rng.randbytes(200)
        path = os.path.join(folder, f"clip{i:05}.dpg")
        with open(path, "wb") as out:
            out.write(header(version, 10, 24 * 256, start, len(audio), start + len(audio), len(video)) + extra)
            out.write(audio + video)
        paths.append(path)
    return paths


def drop_from_cache(*paths):
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def timed(command, rss_file, ok_codes=(0,)):
    start = time.perf_counter()
    # stderr holds only the summary line of a batch, or what failed (then an exit code not in ok_codes
    # raises).
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file] + command,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode not in ok_codes:
        raise subprocess.CalledProcessError(done.returncode, command)
    seconds = time.perf_counter() - start
    with open(rss_file) as f:
        kib = int(f.read().split()[-1])
    return seconds, kib / 1024


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def extraction(cli, folder, runs):
    print(f"Writing a DPG file with a 1 GiB video stream and the stream alone to {folder} ...", flush=True)
    dpg, stream = make_big_files(folder)
    out_dir = os.path.join(folder, "out")
    os.makedirs(out_dir, exist_ok=True)
    cli_output = os.path.join(out_dir, "bench_VideoStream.bin")
    cp_output = os.path.join(out_dir, "stream.m1v")
    rss_file = os.path.join(folder, "rss")
    contenders = {
        "velmux-cli": ([cli, "extract", "--video", "-o", out_dir, dpg], cli_output),
        "cp": (["cp", stream, cp_output], cp_output),
    }
    seconds = {name: [] for name in contenders}
    peak = {name: 0.0 for name in contenders}
    print(f"load average before: {load_average()}")
    # Round 0 is not counted; the order turns every round.
    for round_ in range(runs + 1):
        order = list(contenders) if round_ % 2 == 0 else list(reversed(contenders))
        for name in order:
            command, output = contenders[name]
            for leftover in (cli_output, cp_output):
                if os.path.exists(leftover):
                    os.remove(leftover)
            os.sync()
            drop_from_cache(dpg, stream)
            s, mib = timed(command, rss_file)
            if os.path.getsize(output) != GIB:
                raise SystemExit(f"{name} wrote {os.path.getsize(output)} bytes")
            if round_ > 0:
                seconds[name].append(s)
                peak[name] = max(peak[name], mib)
                print(f"run {round_}  {name:<10} {s:7.3f} s  {mib:6.1f} MiB", flush=True)
    print(f"load average after: {load_average()}")
    for leftover in (cli_output, cp_output, dpg, stream, rss_file):
        if os.path.exists(leftover):
            os.remove(leftover)
    # Each velmux-cli run against the cp run of its own round: the median of those ratios.
    ratios = [a / b for a, b in zip(seconds["velmux-cli"], seconds["cp"])]
    ratio = statistics.median(ratios)
    print(f"\nmedian of {runs} runs, 1 GiB stream, source not cached")
    for name in contenders:
        print(f"{name:<10} {statistics.median(seconds[name]):7.3f} s  peak RSS {peak[name]:5.1f} MiB (at most)")
    print(f"median ratio velmux-cli / cp of each round: {ratio:.3f} "
          f"(median times: {statistics.median(seconds['velmux-cli']) / statistics.median(seconds['cp']):.3f})")
    met = ratio <= 1.05 and peak["velmux-cli"] <= 16
    print(f"target: ratio <= 1.05, peak RSS <= 16 MiB: {'met' if met else 'NOT met'}")
    return met


def version_of(path):
    with open(path, "rb") as f:
        return f.read(4)[3:4]


def info(cli, folder, runs):
    print(f"\nWriting {SMALL_FILES} small DPG files to {folder} ...", flush=True)
    paths = make_small_files(folder)
    rss_file = os.path.join(folder, "rss")
    command = [cli, "info", "--json"] + paths
    timed(command, rss_file)  # warms the cache
    seconds = []
    for round_ in range(1, runs + 1):
        s, mib = timed(command, rss_file)
        seconds.append(s)
        print(f"run {round_}  info --json  {s:6.3f} s  {mib:5.1f} MiB", flush=True)
    result = subprocess.run(command, check=True, capture_output=True)
    objects = result.stdout.count(b'"path"')
    print(f"objects in the JSON array: {objects}")

    trace = os.path.join(folder, "trace")
    subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat,read,pread64,close", "-o", trace] + command,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    per_file = {}
    open_fds = {}
    call = re.compile(r'^(?:\d+\s+)?(openat|read|pread64|close)\((.*)\)\s+=\s+(-?\d+)')
    with open(trace) as f:
        for line in f:
            m = call.match(line)
            if not m:
                continue
            name, arguments, result = m.group(1), m.group(2), int(m.group(3))
            if name == "openat":
                path = re.search(r'"([^"]*)"', arguments).group(1)
                if path.endswith(".dpg") and result >= 0:
                    open_fds[result] = path
                    per_file.setdefault(path, 0)
            elif name == "close":
                open_fds.pop(int(arguments.split(",")[0]), None)
            else:
                fd = int(arguments.split(",")[0])
                if fd in open_fds and result > 0:
                    per_file[open_fds[fd]] += result
    most = max(per_file.values())
    most_other = max(n for path, n in per_file.items() if version_of(path) != b"4")
    total = sum(per_file.values())
    os.remove(trace)
    shutil.rmtree(folder)
    median = statistics.median(seconds)
    print(f"\nmedian of {runs} runs over {SMALL_FILES} files: {median:.3f} s")
    print(f"strace: {len(per_file)} DPG files opened, {total} bytes read from them, "
          f"at most {most} bytes from one file, {total / len(per_file):.1f} on average")
    met = (median < 1.0 and most_other <= 208 and most <= 212 and len(per_file) == SMALL_FILES
           and objects == SMALL_FILES)
    print(f"target: under 1 s, at most 208 bytes read per file (212 for version 4): {'met' if met else 'NOT met'}")
    return met


def main():
    cli, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
    runs = max(int(sys.argv[3]) if len(sys.argv) > 3 else 9, 1)
    os.makedirs(folder, exist_ok=True)
    met = extraction(cli, folder, runs)
    met = info(cli, os.path.join(folder, "small"), min(runs, 5)) and met
    return 0 if met else 2


if __name__ == "__main__":
    sys.exit(main())
