#!/usr/bin/python3
"""rectilux-scan benchmark: 20 generated 12-megapixel phone photos to JPEG pages.

    /usr/bin/python3 bench/bench_scan.py [--build build] [--runs 3] [--out bench-scan]

The photos come from bench/make_photo.py (a document on a desk, under
perspective, with fall-off and noise): five documents with their own text,
each photographed turned by 0, 90, 180 and 270 degrees, so the upright step
has work to do. Measured, as the median of
--runs runs under /usr/bin/time -v (wall time, CPU time, peak resident
memory):
  j1        rectilux-scan -j 1 PHOTOS -o OUT/
  j2        rectilux-scan -j 2 PHOTOS -o OUT/
  j2noturn  rectilux-scan -j 2 --no-turn PHOTOS -o OUT/ (the same without Tesseract)
  roundtrip the two-command recipe, two photos at a time:
              xargs -P 2: p=$(rectilux-find PHOTO) && rectilux -pos="$p" PHOTO OUT/PAGE
            (no upright turn, no look: the smaller job)
and, from the -v lines of the -j 1 runs, the CPU time of each step per photo
(read = decode, find, warp, turn, look, encode). Checks the targets: j2 at
most 0.6 x the wall time of j1; j2 at least 1.5 x faster than the round
trip; peak memory of j2 at most 6 x one decoded photo + 200 MiB. Prints the
results and the machine's load, and writes OUT/results.md and
OUT/results.json.

Needs Debian's python3 with cv2 and numpy (python3-opencv), /usr/bin/time.
The programs come from the build folder (built with cmake --build BUILD
--target rectilux rectilux-find rectilux-scan).
"""
import argparse
import glob
import json
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import time

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import make_photo  # noqa: E402

TIME = "/usr/bin/time"
WIDTH, HEIGHT = 4000, 3000
PHOTOS = 20
STAGES = ("read", "find", "warp", "turn", "look", "encode")


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def make_photos(folder):
    """The 20 photos, made once and kept in FOLDER: five documents, each with
    its own text (make_photo's start value moved by the document's number),
    each photographed turned by 0, 90, 180 and 270 degrees clockwise."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    for k in range(PHOTOS // 4):
        base_path = os.path.join(folder, "base%d.jpg" % k)
        if not os.path.exists(base_path):
            img, _ = make_photo.make_photo(WIDTH, HEIGHT, draw=20240601 + k)
            cv2.imwrite(base_path, img, [cv2.IMWRITE_JPEG_QUALITY, 95])
        base = None
        for t in range(4):
            path = os.path.join(folder, "photo%02d.jpg" % (4 * k + t))
            paths.append(path)
            if os.path.exists(path):
                continue
            if base is None:
                base = cv2.imread(base_path)
            img = np.ascontiguousarray(np.rot90(base, k=-t))  # turned clockwise by 90 * t
            if not cv2.imwrite(path, img, [cv2.IMWRITE_JPEG_QUALITY, 90]):
                sys.exit("bench_scan: could not write " + path)
    return [p for p in paths]


def timed(cmd, shell=False):
    """(wall s, CPU s of all children, peak RSS KiB of the largest process, stdout)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    full = [TIME, "-v"] + (["sh", "-c", cmd] if shell else cmd)
    p = subprocess.run(full, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if p.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (p.returncode, cmd, p.stderr[-3000:]))
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr).group(1))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, rss, p.stdout


def stage_cpu(verbose_text):
    """Per-photo CPU seconds of each step from the -v lines."""
    per = {s: [] for s in STAGES}
    for line in verbose_text.splitlines():
        m = re.search(r"\(CPU read ([\d.]+), find ([\d.]+), warp ([\d.]+), turn ([\d.]+), "
                      r"look ([\d.]+), encode ([\d.]+)\)", line)
        if m:
            for s, v in zip(STAGES, m.groups()):
                per[s].append(float(v))
    return per


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--out", default=os.path.join(ROOT, "bench-scan"))
    a = ap.parse_args()

    scan = os.path.join(a.build, "rectilux-scan")
    find = os.path.join(a.build, "rectilux-find")
    rectilux = os.path.join(a.build, "rectilux")
    for p in (scan, find, rectilux):
        if not os.access(p, os.X_OK):
            sys.exit("bench_scan: build %s first" % p)
    photos = make_photos(os.path.join(a.out, "photos"))
    pages = os.path.join(a.out, "pages")
    load_before = load()

    results = {"j1": [], "j2": [], "j2noturn": [], "roundtrip": []}
    stages = {s: [] for s in STAGES}
    turns = []
    for run in range(a.runs):
        for name in ("j1", "j2", "j2noturn", "roundtrip"):
            shutil.rmtree(pages, ignore_errors=True)
            os.makedirs(pages)
            if name == "roundtrip":
                # Each photo is $0 of its own sh: find, then straighten.
                cmd = ("for f in %s; do printf '%%s\\0' \"$f\"; done | "
                       "xargs -0 -n 1 -P 2 sh -c 'p=$(\"%s\" \"$0\") && \"%s\" -pos=\"$p\" \"$0\" "
                       "\"%s/$(basename \"$0\")\"'"
                       % (" ".join("'%s'" % p for p in photos), find, rectilux, pages))
                r = timed(cmd, shell=True)
            else:
                jobs = "1" if name == "j1" else "2"
                extra = ["--no-turn"] if name == "j2noturn" else []
                r = timed([scan, "-j", jobs, "-v"] + extra + photos + ["-o", pages + "/"])
                if name == "j1":
                    per = stage_cpu(r[3])
                    for s in STAGES:
                        stages[s].extend(per[s])
                    turns = re.findall(r"; turn (\d+)", r[3])
            written = len(glob.glob(os.path.join(pages, "*.jpg")))
            if written != PHOTOS:
                sys.exit("bench_scan: %s wrote %d pages, not %d" % (name, written, PHOTOS))
            results[name].append(r[:3])
            print("run %d %-9s wall %6.2f s  CPU %6.2f s  peak %6.0f MiB  (load %s)"
                  % (run + 1, name, r[0], r[1], r[2] / 1024, load()), flush=True)

    med = {n: tuple(statistics.median(x[i] for x in v) for i in range(3)) for n, v in results.items()}
    decoded_mib = WIDTH * HEIGHT * 3 / 2**20
    limit_mib = 6 * decoded_mib + 200
    j1, j2, rt = med["j1"], med["j2"], med["roundtrip"]
    expected_turns = [str((360 - 90 * (i % 4)) % 360) for i in range(PHOTOS)]
    summary = {
        "photos": PHOTOS, "size": [WIDTH, HEIGHT], "runs": a.runs,
        "load_before": load_before, "load_after": load(),
        "wall_s": {n: round(m[0], 2) for n, m in med.items()},
        "cpu_s": {n: round(m[1], 2) for n, m in med.items()},
        "peak_mib": {n: round(m[2] / 1024) for n, m in med.items()},
        "j2_over_j1": round(j2[0] / j1[0], 3),
        "roundtrip_over_j2": round(rt[0] / j2[0], 3),
        "peak_limit_mib": round(limit_mib),
        "stage_cpu_ms_per_photo": {s: round(1000 * statistics.mean(v), 1) for s, v in stages.items() if v},
        "turns_correct": sum(t == e for t, e in zip(turns, expected_turns)),
    }
    lines = [
        "| command | wall (s) | CPU (s) | peak RSS (MiB) |",
        "|---|---|---|---|",
    ]
    for n, label in (("j1", "rectilux-scan -j 1"), ("j2", "rectilux-scan -j 2"),
                     ("j2noturn", "rectilux-scan -j 2 --no-turn"),
                     ("roundtrip", "rectilux-find + rectilux, xargs -P 2")):
        lines.append("| %s | %.2f | %.2f | %.0f |" % (label, med[n][0], med[n][1], med[n][2] / 1024))
    lines += [
        "",
        "-j 2 / -j 1 wall time: %.2f (target <= 0.6)" % summary["j2_over_j1"],
        "round trip / -j 2 wall time: %.2f (target >= 1.5); round trip / -j 2 --no-turn: %.2f"
        % (summary["roundtrip_over_j2"], rt[0] / med["j2noturn"][0]),
        "peak memory -j 2: %d MiB (target <= 6 x %.0f MiB + 200 MiB = %.0f MiB)"
        % (summary["peak_mib"]["j2"], decoded_mib, limit_mib),
        "CPU per photo, ms: " + ", ".join("%s %.0f" % (s, v) for s, v in summary["stage_cpu_ms_per_photo"].items()),
        "upright turns as generated: %d of %d" % (summary["turns_correct"], PHOTOS),
        "load average before / after: %s / %s" % (load_before, summary["load_after"]),
    ]
    text = "\n".join(lines) + "\n"
    print(text)
    with open(os.path.join(a.out, "results.md"), "w") as f:
        f.write(text)
    with open(os.path.join(a.out, "results.json"), "w") as f:
        json.dump(summary, f, indent=2)


if __name__ == "__main__":
    main()
