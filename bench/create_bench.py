"""velmux-cli mux and rebuild measured from outside, as a script runs them.

  python3 bench/create_bench.py <velmux-cli> <folder> [runs]

A video elementary stream of about 1 GiB (one ffmpeg-encoded MPEG-1 clip of 256x192 repeated, so that
it is a real stream with a sequence header and a GOP every 12 pictures) and a short MP2 stream:

1. `velmux-cli mux --dpg-version 2 VIDEO AUDIO -o OUT` against `cp VIDEO`;
2. `velmux-cli rebuild --dpg-version 2` of a version 0 DPG file of the same streams against `cp` of
   that DPG file;
3. the same rebuild of a cut copy, the DPG file's first half (what an interrupted copy leaves), against
   `cp` of that half: the salvage reads what is there of the video once to find its last whole
   picture before the copy reads it again, so its target is 1.5 x cp, not 1.1.

Alternating runs, each starting with its output gone, every byte on the disk (sync) and the sources'
pages dropped from the page cache, so that every contender reads from the disk. velmux-cli copies the
video stream with the kernel's copy, as cp does, while a thread beside it reads the same bytes for
pictures and GOP-list entries, and writes the header last. Version 2 leaves out the thumbnail, whose
decoding of a few pictures costs the same whatever the stream's size. Peak resident memory from
/usr/bin/time (%M). The program's start runs in each round too (`velmux-cli-media --version`:
velmux-cli hands mux and rebuild to that program, which links FFmpeg): its time and memory are the
floor that loading FFmpeg's libraries sets, and the target is for what the stream bytes add above it.
"""

import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_bench import drop_from_cache, header, load_average, timed  # noqa: E402

GIB = 1 << 30


def make_streams(folder, size=GIB):
    clip = os.path.join(folder, "clip.m1v")
    video = os.path.join(folder, "big.m1v")
    audio = os.path.join(folder, "tone.mp2")
    dpg = os.path.join(folder, "big.dpg")
    quiet = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi"]
    subprocess.run(quiet + ["-i", "testsrc2=size=256x192:rate=24", "-t", "60", "-c:v", "mpeg1video", "-q:v", "1",
                            "-g", "12", "-bf", "0", "-f", "mpeg1video", clip], check=True)
    subprocess.run(quiet + ["-i", "sine=sample_rate=32000:duration=60", "-ac", "2", "-c:a", "mp2", "-b:a",
                            "128k", "-f", "mp2", audio], check=True)
    with open(clip, "rb") as f:
        piece = f.read()
    with open(video, "wb") as out:
        while out.tell() < size:
            out.write(piece)
    os.remove(clip)
    audio_size = os.path.getsize(audio)
    video_size = os.path.getsize(video)
    with open(dpg, "wb") as out:
        out.write(header(b"0", 1, 24 * 256, 36, audio_size, 36 + audio_size, video_size))
        for path in (audio, video):
            with open(path, "rb") as source:
                while chunk := source.read(1 << 20):
                    out.write(chunk)
    return video, audio, dpg


def compare(name, contenders, sources, runs, rss_file, target=1.1, ok_codes=(0,)):
    outputs = [output for _, output in contenders.values()]
    seconds = {key: [] for key in contenders}
    peak = {key: 0.0 for key in contenders}
    for round_ in range(runs + 1):
        order = list(contenders) if round_ % 2 == 0 else list(reversed(contenders))
        for key in order:
            command, output = contenders[key]
            for leftover in outputs:
                if os.path.exists(leftover):
                    os.remove(leftover)
            os.sync()
            drop_from_cache(*sources)
            s, mib = timed(command, rss_file, ok_codes)
            if round_ > 0:
                seconds[key].append(s)
                peak[key] = max(peak[key], mib)
                print(f"run {round_}  {key:<10} {s:7.3f} s  {mib:6.1f} MiB", flush=True)
    for leftover in outputs:
        if os.path.exists(leftover):
            os.remove(leftover)
    ratio = statistics.median(a / b for a, b in zip(seconds["velmux-cli"], seconds["cp"]))
    # What the stream bytes cost: each run less the program's start, which loads FFmpeg's libraries
    # (for the thumbnail) whatever the stream's size.
    net = statistics.median((a - s) / b for a, s, b in zip(seconds["velmux-cli"], seconds["start"], seconds["cp"]))
    print(f"\n{name}: median of {runs} runs, sources not cached")
    for key in contenders:
        print(f"{key:<10} {statistics.median(seconds[key]):7.3f} s  peak RSS {peak[key]:5.1f} MiB (at most)")
    growth = peak["velmux-cli"] - peak["start"]
    met = net <= target and growth <= 16
    print(f"median ratio velmux-cli / cp of each round: {ratio:.3f}; less the program's start: {net:.3f}; "
          f"peak RSS above the started program's: {growth:.1f} MiB; "
          f"target for the stream bytes <= {target} x cp, growth <= 16 MiB: {'met' if met else 'NOT met'}\n")
    return met


def main():
    cli, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
    # The program that runs mux and rebuild, whose start is the floor.
    media_program = os.path.join(os.path.dirname(cli), "velmux-cli-media")
    starter = media_program if os.path.exists(media_program) else cli
    runs = max(int(sys.argv[3]) if len(sys.argv) > 3 else 9, 1)
    os.makedirs(folder, exist_ok=True)
    print(f"Writing a video stream of about 1 GiB and a DPG file of it to {folder} ...", flush=True)
    video, audio, dpg = make_streams(folder)
    out = os.path.join(folder, "out")
    os.makedirs(out, exist_ok=True)
    rss_file = os.path.join(folder, "rss")
    print(f"load average before: {load_average()}")
    met = compare("mux", {
        "velmux-cli": ([cli, "mux", "--dpg-version", "2", video, audio, "-o", os.path.join(out, "m.dpg")],
                       os.path.join(out, "m.dpg")),
        "cp": (["cp", video, os.path.join(out, "v.m1v")], os.path.join(out, "v.m1v")),
        "start": ([starter, "--version"], os.path.join(out, "none")),
    }, [video, audio], runs, rss_file)
    met = compare("rebuild", {
        "velmux-cli": ([cli, "rebuild", "--dpg-version", "2", dpg, "-o", os.path.join(out, "r.dpg")],
                       os.path.join(out, "r.dpg")),
        "cp": (["cp", dpg, os.path.join(out, "c.dpg")], os.path.join(out, "c.dpg")),
        "start": ([starter, "--version"], os.path.join(out, "none")),
    }, [dpg], runs, rss_file) and met
    cut = os.path.join(folder, "cut.dpg")
    with open(dpg, "rb") as source, open(cut, "wb") as half:
        left = os.path.getsize(dpg) // 2
        while left > 0:
            chunk = source.read(min(left, 1 << 20))
            half.write(chunk)
            left -= len(chunk)
    # A salvaged file exits with 5.
    met = compare("salvage", {
        "velmux-cli": ([cli, "rebuild", "--dpg-version", "2", cut, "-o", os.path.join(out, "s.dpg")],
                       os.path.join(out, "s.dpg")),
        "cp": (["cp", cut, os.path.join(out, "c.dpg")], os.path.join(out, "c.dpg")),
        "start": ([starter, "--version"], os.path.join(out, "none")),
    }, [cut], runs, rss_file, target=1.5, ok_codes=(0, 5)) and met
    print(f"load average after: {load_average()}")
    for leftover in (video, audio, dpg, cut, rss_file):
        os.remove(leftover)
    return 0 if met else 2


if __name__ == "__main__":
    sys.exit(main())
