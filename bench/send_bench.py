"""velmux-cli send onto a FAT file system mounted through FUSE, measured from outside.

  python3 bench/send_bench.py <velmux-cli> <folder> [runs]

Each round makes a fresh FAT image (mkfs.vfat, 512 MiB) for every contender, mounts it with fusefat
(userspace FAT, as the tests do), times the contender and unmounts. In alternating order:

1. `velmux-cli send` of 10 DPG files (the same 3-minute DPG file under 10 names, about 8.3 MiB each)
   against `cp` of them, and against `cp` followed by `sync -f` (send flushes each file and reads it
   back before it renames it; cp does neither).
2. `velmux-cli send` of 10 videos (20-second H.264 clips of 640x360, converted on the way for
   Moonshell 2) against `velmux-cli create` of the same videos into a local folder plus `cp` of what it
   made, both at --jobs 2.

The sources are warm in the page cache: the card's side is what is measured.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FILES = 10
IMAGE_KIB = 512 * 1024


def run(arguments, **kwargs):
    subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)


def ffmpeg(arguments):
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"] + arguments)


class card:
    """A fresh FAT image mounted through fusefat for as long as the block runs."""

    def __init__(self, folder):
        self.image = os.path.join(folder, "card.img")
        self.mount = os.path.join(folder, "card")

    def __enter__(self):
        if os.path.exists(self.image):
            os.remove(self.image)
        os.makedirs(self.mount, exist_ok=True)
        run(["mkfs.vfat", "-C", self.image, str(IMAGE_KIB)])
        self.server = subprocess.Popen(["fusefat", "-f", self.image, self.mount, "-o", "rw+"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(500):
            if os.path.ismount(self.mount):
                return self.mount
            time.sleep(0.01)
        raise RuntimeError("fusefat did not mount " + self.image)

    def __exit__(self, *exc):
        run(["fusermount", "-u", self.mount])
        self.server.wait()
        os.remove(self.image)


def timed(arguments):
    start = time.perf_counter()
    run(arguments)
    return time.perf_counter() - start


def make_sources(cli, folder):
    dpg_folder = os.path.join(folder, "dpg")
    video_folder = os.path.join(folder, "video")
    os.makedirs(dpg_folder, exist_ok=True)
    os.makedirs(video_folder, exist_ok=True)
    source = os.path.join(folder, "three-minutes.mp4")
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=640x360:rate=24", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=32000", "-t", "180", "-c:v", "libx264", "-preset", "veryfast", "-c:a",
            "aac", source])
    made = os.path.join(folder, "three-minutes.dpg")
    run([cli, "create", "--force", "-o", made, source])
    dpgs = []
    videos = []
    for i in range(FILES):
        dpgs.append(os.path.join(dpg_folder, f"clip{i:02}.dpg"))
        shutil.copyfile(made, dpgs[-1])
        videos.append(os.path.join(video_folder, f"clip{i:02}.mp4"))
        ffmpeg(["-f", "lavfi", "-i", f"testsrc2=size=640x360:rate=24,hue=h={i * 30}", "-f", "lavfi", "-i",
                f"sine=frequency={300 + 40 * i}:sample_rate=48000", "-t", "20", "-c:v", "libx264", "-preset",
                "veryfast", "-c:a", "aac", videos[-1]])
    return dpgs, videos


def median_line(name, values):
    return f"{name}: median {statistics.median(values):.3f}  ({', '.join(f'{v:.3f}' for v in values)})"


def main():
    cli, folder = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    os.makedirs(folder, exist_ok=True)
    dpgs, videos = make_sources(cli, folder)
    local = os.path.join(folder, "created")

    copy = {"send": [], "cp": [], "cp+sync": []}
    conversion = {"send": [], "create": [], "cp": []}
    for round_number in range(runs):
        order = ["send", "cp"] if round_number % 2 == 0 else ["cp", "send"]
        for contender in order:
            with card(folder) as mount:
                if contender == "send":
                    copy["send"].append(timed([cli, "send", *dpgs, "--to", mount]))
                else:
                    copied = timed(["cp", *dpgs, mount])
                    copy["cp"].append(copied)
                    copy["cp+sync"].append(copied + timed(["sync", "-f", mount]))
        for contender in order:
            with card(folder) as mount:
                if contender == "send":
                    conversion["send"].append(timed([cli, "send", "--jobs", "2", *videos, "--to", mount]))
                else:
                    shutil.rmtree(local, ignore_errors=True)
                    os.makedirs(local)
                    conversion["create"].append(timed([cli, "create", "--jobs", "2", "-o", local, *videos]))
                    conversion["cp"].append(timed(["cp", *[os.path.join(local, n) for n in sorted(os.listdir(local))],
                                                   mount]))
        print(f"round {round_number + 1}: send {copy['send'][-1]:.3f} s, cp {copy['cp'][-1]:.3f} s, "
              f"cp+sync {copy['cp+sync'][-1]:.3f} s; converting send {conversion['send'][-1]:.3f} s, "
              f"create {conversion['create'][-1]:.3f} s + cp {conversion['cp'][-1]:.3f} s", flush=True)

    size = sum(os.path.getsize(d) for d in dpgs)
    print(f"\n{FILES} DPG files, {size / (1 << 20):.1f} MiB in all")
    for name, values in copy.items():
        print(median_line(name, values))
    ratios = [s / c for s, c in zip(copy["send"], copy["cp"])]
    synced = [s / c for s, c in zip(copy["send"], copy["cp+sync"])]
    print(median_line("send / cp", ratios) + "   (goal: at most 1.2)")
    print(median_line("send / (cp + sync)", synced))
    print(f"\n{FILES} videos of 20 s, converted at --jobs 2")
    for name, values in conversion.items():
        print(median_line(name, values))
    allowed = [c + 1.2 * p for c, p in zip(conversion["create"], conversion["cp"])]
    print(median_line("send / (create + 1.2 x cp)", [s / a for s, a in zip(conversion["send"], allowed)]) +
          "   (goal: at most 1)")


if __name__ == "__main__":
    main()
