#!/usr/bin/python3
"""Rectilux benchmark: the program against the floor of its library calls and
against ImageMagick's perspective distort, on generated document photos.

    /usr/bin/python3 bench/run_bench.py            # build, generate, measure
    /usr/bin/python3 bench/run_bench.py --quick    # 3 runs, 12 MP only

Measures, as the median of --runs runs under /usr/bin/time -v (wall time,
user + system CPU time, peak RSS), on 12 and 24 megapixel photos (JPEG
quality 90, bench/make_photo.py):
  (a) conversion only: -noperscrop, JPEG to JPEG;
  (b) default straightening, JPEG to JPEG;
  (c) straightening + -autocont=0 -levels=100,0,255,120 -bin=256, JPEG to PNG;
  (d) a 1-megapixel photo straightened, and the start-up alone (a 16 x 16
      photo converted with -test), to show the fixed cost of a run;
next to
  floor: bench_floor, the same path as bare library calls (bench/floor_paths.cpp);
  im: ImageMagick's convert with the same corners, output size, JPEG quality
      and chroma subsampling, with its default filter and with -filter Lanczos.
Then the Google Benchmark of each stage at 12 MP (bench_stages). The runs of
all commands are interleaved, so a change in the machine's load hits them
alike. Results: printed, and written to OUT/results.md and OUT/results.json.
"""
import argparse
import json
import os
import re
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CONVERT = "/usr/bin/convert"  # Debian's ImageMagick
TIME = "/usr/bin/time"

SIZES = {1: (1152, 864), 12: (4000, 3000), 24: (6000, 4000)}
TONE = ["-autocont=0", "-levels=100,0,255,120", "-bin=256"]


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def build(build_dir):
    sh(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
        "-DRECTILUX_BENCH=ON"], stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", build_dir, "--target", "rectilux", "bench_stages", "bench_floor",
        "bench_startup_core", "bench_startup_codecs", "-j2"],
       stdout=subprocess.DEVNULL)


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def timed(cmd):
    """Runs cmd under /usr/bin/time -v: (wall s, user + system CPU s, peak RSS KiB, stdout)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    p = subprocess.run([TIME, "-v"] + cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wall_precise = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if p.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (p.returncode, " ".join(cmd), p.stderr[-2000:]))
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr).group(1))
    # CPU time from the kernel's accounting of the reaped children, in
    # microseconds; wall time from the clock around the run (time -v prints
    # both in hundredths of a second; the clock adds time's own ~1 ms).
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall_precise, cpu, rss, p.stdout


def corners_of(rectilux, photo, work):
    """The corners of a default run (its Pos line prints them truncated to
    whole pixels) and the size of the image it writes."""
    target = os.path.join(work, "pos.png")
    out = subprocess.run([rectilux, "-overwrite", "-pos=0", photo, target],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    size = subprocess.run(["/usr/bin/python3", "-c", "import cv2; m = cv2.imread(%r); print(m.shape[1], m.shape[0])"
                           % target], stdout=subprocess.PIPE, text=True, check=True).stdout.split()
    m = re.search(r"PosTopLeft,(\S+?),(\S+?),PosTopRight,(\S+?),(\S+?),PosBottomLeft,(\S+?),(\S+?),"
                  r"PosBottomRight,(\S+?),(\S+)", out)
    v = [float(x) for x in m.groups()]
    corners = [(v[0], v[1]), (v[2], v[3]), (v[4], v[5]), (v[6], v[7])]  # TL, TR, BL, BR
    return corners, (int(size[0]), int(size[1]))


def im_command(photo, out, corners, size, lanczos):
    # ImageMagick addresses pixel centres at +0.5; the program maps corner
    # (x, y) to the output's pixel centres (0, 0) .. (W-1, H-1).
    w, h = size
    targets = [(0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)]
    pairs = " ".join("%g,%g %g,%g" % (c[0] + 0.5, c[1] + 0.5, t[0] + 0.5, t[1] + 0.5)
                     for c, t in zip(corners, targets))
    cmd = [CONVERT, photo]
    if lanczos:
        cmd += ["-filter", "Lanczos"]
    cmd += ["-define", "distort:viewport=%dx%d+0+0" % (w, h), "-distort", "Perspective", pairs,
            "+repage", "-quality", "95", "-sampling-factor", "2x2,1x1,1x1", out]
    return cmd


def median(xs):
    return statistics.median(xs)


def main():
    ap = argparse.ArgumentParser(description="Rectilux benchmark")
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--work", default="/tmp/rectilux-bench", help="photos and outputs")
    ap.add_argument("--out", default=None, help="results folder (default: WORK)")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--sizes", default="12,24")
    ap.add_argument("--no-build", action="store_true")
    ap.add_argument("--no-im", action="store_true", help="skip ImageMagick")
    ap.add_argument("--no-stages", action="store_true", help="skip the Google Benchmark")
    ap.add_argument("--quick", action="store_true", help="3 runs, 12 MP only")
    a = ap.parse_args()
    if a.quick:
        a.runs, a.sizes = 3, "12"
    sizes = [int(s) for s in a.sizes.split(",")]
    out_dir = a.out or a.work
    os.makedirs(a.work, exist_ok=True)
    os.makedirs(out_dir, exist_ok=True)
    if not os.path.exists(TIME):
        sys.exit("needs /usr/bin/time (Debian package 'time')")

    started = time.time()
    load_before = load()
    if not a.no_build:
        build(a.build_dir)
    rectilux = os.path.join(a.build_dir, "rectilux")
    floor = os.path.join(a.build_dir, "bench", "bench_floor")
    stages = os.path.join(a.build_dir, "bench", "bench_stages")

    photos = {}
    for mp in sorted(set(sizes + [1])):
        w, h = SIZES[mp]
        path = os.path.join(a.work, "photo_%dmp.jpg" % mp)
        if not os.path.exists(path):
            sh(["/usr/bin/python3", os.path.join(HERE, "make_photo.py"), str(w), str(h), path])
        photos[mp] = path
    tiny = os.path.join(a.work, "tiny.jpg")
    tiny_png = os.path.join(a.work, "tiny.png")
    for path in (tiny, tiny_png):
        sh(["/usr/bin/python3", "-c",
            "import cv2, numpy; cv2.imwrite(%r, numpy.full((16, 16, 3), 200, numpy.uint8))" % path])

    # Every command to time: name -> argv.
    cmds = {}
    sizes_out = {}
    for mp in sizes:
        p = photos[mp]
        o = lambda name: os.path.join(a.work, "%s_%dmp" % (name, mp))
        cmds["a%d" % mp] = [rectilux, "-overwrite", "-noperscrop", p, o("a") + ".jpg"]
        cmds["a%d_floor" % mp] = [floor, "a", p, o("a_floor") + ".jpg"]
        cmds["b%d" % mp] = [rectilux, "-overwrite", p, o("b") + ".jpg"]
        cmds["b%d_floor" % mp] = [floor, "b", p, o("b_floor") + ".jpg"]
        cmds["b%d_linear" % mp] = [rectilux, "-overwrite", "-inter=linear", p, o("b_linear") + ".jpg"]
        cmds["c%d" % mp] = [rectilux, "-overwrite"] + TONE + [p, o("c") + ".png"]
        cmds["c%d_floor" % mp] = [floor, "c", p, o("c_floor") + ".png"]
        if not a.no_im:
            corners, size = corners_of(rectilux, p, a.work)
            sizes_out[mp] = {"corners": corners, "output": size}
            cmds["b%d_im" % mp] = im_command(p, o("im_default") + ".jpg", corners, size, False)
            cmds["b%d_im_lanczos" % mp] = im_command(p, o("im_lanczos") + ".jpg", corners, size, True)
    cmds["d1"] = [rectilux, "-overwrite", photos[1], os.path.join(a.work, "d_1mp.jpg")]
    cmds["d1_floor"] = [floor, "b", photos[1], os.path.join(a.work, "d_floor_1mp.jpg")]
    cmds["start"] = [rectilux, "-overwrite", "-test", "-noperscrop", tiny, os.path.join(a.work, "t.jpg")]
    cmds["start_floor"] = [floor, "a", tiny, os.path.join(a.work, "t_floor.jpg")]
    # A PNG input loads OpenCV's codec library on demand.
    cmds["start_png"] = [rectilux, "-overwrite", "-test", "-noperscrop", tiny_png, os.path.join(a.work, "t.jpg")]
    cmds["start_core"] = [os.path.join(a.build_dir, "bench", "bench_startup_core")]
    cmds["start_codecs"] = [os.path.join(a.build_dir, "bench", "bench_startup_codecs"), tiny]
    cmds["start_true"] = ["/bin/true"]

    samples = {k: [] for k in cmds}
    for r in range(a.runs):
        for k, c in cmds.items():
            samples[k].append(timed(c)[:3])
        print("run %d/%d done, load %s" % (r + 1, a.runs, load()), flush=True)
    results = {k: {"wall": median([s[0] for s in v]), "cpu": median([s[1] for s in v]),
                   "rss_kb": median([s[2] for s in v]), "walls": [s[0] for s in v]}
               for k, v in samples.items()}

    stage_rows = []
    alternate = {}
    if not a.no_stages:
        p12 = photos.get(12) or photos[max(photos)]
        js = subprocess.run([stages, p12, a.work, "--benchmark_repetitions=%d" % max(a.runs, 5),
                             "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True).stdout
        for b in json.loads(js)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                stage_rows.append((b["run_name"].split("/")[0], b["real_time"], b["cpu_time"]))
            elif b["name"].startswith("Alternate_"):
                alternate[b["name"].split("/")[0][-1].lower()] = (b["program_ms"], b["floor_ms"], b["ratio"])

    info = {
        "cores": os.cpu_count(),
        "cpu": next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?"),
        "load_before": load_before,
        "load_after": load(),
        "runs": a.runs,
        "minutes": round((time.time() - started) / 60, 1),
        "imagemagick": subprocess.run([CONVERT, "-version"], stdout=subprocess.PIPE, text=True).stdout.splitlines()[0],
    }
    report = render(results, stage_rows, alternate, info, sizes, sizes_out, a.no_im)
    print(report)
    with open(os.path.join(out_dir, "results.md"), "w") as f:
        f.write(report)
    with open(os.path.join(out_dir, "results.json"), "w") as f:
        json.dump({"info": info, "commands": cmds, "results": results, "stages_ms": stage_rows, "alternate": alternate,
                   "geometry": sizes_out}, f, indent=1)


def render(r, stage_rows, alternate, info, sizes, geometry, no_im):
    L = []
    L.append("Machine: %d cores (%s); load average before %s, after %s; median of %d runs; %s min."
             % (info["cores"], info["cpu"], info["load_before"], info["load_after"], info["runs"],
                info["minutes"]))
    L.append("")
    L.append("| case | wall s | CPU s | peak RSS MiB | floor wall s | floor RSS MiB | wall / floor | CPU / floor |")
    L.append("|---|---|---|---|---|---|---|---|")
    for mp in sizes:
        for case, label in (("a", "(a) conversion"), ("b", "(b) straighten"), ("c", "(c) straighten+tone")):
            k = "%s%d" % (case, mp)
            f = r[k + "_floor"]
            L.append("| %s %d MP | %.3f | %.3f | %.1f | %.3f | %.1f | %.3f | %.3f |" % (
                label, mp, r[k]["wall"], r[k]["cpu"], r[k]["rss_kb"] / 1024, f["wall"], f["rss_kb"] / 1024,
                r[k]["wall"] / f["wall"], r[k]["cpu"] / f["cpu"]))
    for k, label in (("d1", "(d) straighten 1 MP"), ("start", "start-up (16x16 JPEG, -test)")):
        f = r[k + "_floor"]
        L.append("| %s | %.3f | %.3f | %.1f | %.3f | %.1f | %.3f | %.3f |" % (
            label, r[k]["wall"], r[k]["cpu"], r[k]["rss_kb"] / 1024, f["wall"], f["rss_kb"] / 1024,
            r[k]["wall"] / f["wall"], r[k]["cpu"] / f["cpu"]))
    for k, label in (("start_png", "start-up, PNG input (loads the codec library)"),
                     ("start_codecs", "start-up: OpenCV core+imgproc+imgcodecs only"),
                     ("start_core", "start-up: OpenCV core+imgproc only"), ("start_true", "/bin/true")):
        L.append("| %s | %.3f | %.3f | %.1f | | | | |" % (
            label, r[k]["wall"], r[k]["cpu"], r[k]["rss_kb"] / 1024))
    L.append("")
    for mp in sizes:
        decoded = SIZES[mp][0] * SIZES[mp][1] * 3
        limit = 3 * decoded + 64 * 1024 * 1024
        L.append("Peak RSS (b) %d MP: %.1f MiB; limit 3 x decoded (%.1f MiB) + 64 MiB = %.1f MiB: ratio %.2f."
                 % (mp, r["b%d" % mp]["rss_kb"] / 1024, decoded / 2**20, limit / 2**20,
                    r["b%d" % mp]["rss_kb"] * 1024 / limit))
    L.append("")
    if not no_im:
        L.append("| ImageMagick, same corners | wall s | CPU s | peak RSS MiB | IM wall / program (b) wall | IM CPU / program CPU |")
        L.append("|---|---|---|---|---|---|")
        for mp in sizes:
            for k, label in (("b%d_im" % mp, "default filter"), ("b%d_im_lanczos" % mp, "-filter Lanczos")):
                L.append("| %d MP %s | %.3f | %.3f | %.1f | %.2f | %.2f |" % (
                    mp, label, r[k]["wall"], r[k]["cpu"], r[k]["rss_kb"] / 1024,
                    r[k]["wall"] / r["b%d" % mp]["wall"], r[k]["cpu"] / r["b%d" % mp]["cpu"]))
        for mp in sizes:
            k = "b%d_linear" % mp
            L.append("| %d MP program -inter=linear (not default) | %.3f | %.3f | %.1f | IM default / this: %.2f | |" % (
                mp, r[k]["wall"], r[k]["cpu"], r[k]["rss_kb"] / 1024, r["b%d_im" % mp]["wall"] / r[k]["wall"]))
        L.append("")
        for mp in sizes:
            g = geometry[mp]
            L.append("%d MP corners %s, output %dx%d." % (
                mp, " ".join("(%g,%g)" % c for c in g["corners"]), g["output"][0], g["output"][1]))
        L.append("")
    L.append("Targets:")
    L.append("")
    d = {n: t for n, t, _ in stage_rows}
    for case in ("b", "c"):
        parts = []
        if case in alternate:
            parts.append("12 MP in-process, alternating %+.1f %%" % (100 * (alternate[case][2] - 1)))
        for mp in sizes:
            k = "%s%d" % (case, mp)
            parts.append("%d MP process wall %+.1f %%, CPU %+.1f %%" % (
                mp, 100 * (r[k]["wall"] / r[k + "_floor"]["wall"] - 1), 100 * (r[k]["cpu"] / r[k + "_floor"]["cpu"] - 1)))
        L.append("- (%s) overhead over the floor (target <= 10 %%): %s." % (case, "; ".join(parts)))
    if 12 in sizes:
        limit = 3 * SIZES[12][0] * SIZES[12][1] * 3 + 64 * 2**20
        L.append("- (b) 12 MP peak RSS %.1f MiB <= %.1f MiB: %s." % (
            r["b12"]["rss_kb"] / 1024, limit / 2**20, "met" if r["b12"]["rss_kb"] * 1024 <= limit else "NOT met"))
    if not no_im:
        for mp in sizes:
            x = r["b%d_im" % mp]["wall"] / r["b%d" % mp]["wall"]
            y = r["b%d_im_lanczos" % mp]["wall"] / r["b%d" % mp]["wall"]
            L.append("- (b) %d MP vs ImageMagick: %.2f x faster than its default filter (target 4: %s), "
                     "%.2f x faster than -filter Lanczos (target 6: %s)." % (
                         mp, x, "met" if x >= 4 else "not met", y, "met" if y >= 6 else "not met"))
    L.append("")
    if stage_rows:
        L.append("Google Benchmark at 12 MP (medians, ms; real time):")
        L.append("")
        L.append("| benchmark | real ms | CPU ms (main thread) |")
        L.append("|---|---|---|")
        for name, real, cpu in stage_rows:
            L.append("| %s | %.2f | %.2f |" % (name, real, cpu))
        d = {n: t for n, t, _ in stage_rows}
        L.append("")
        for p in ("b", "c"):
            if p in alternate:
                L.append("In-process path (%s) and floor alternating, 15 runs each: medians %.1f ms / %.1f ms, ratio %.3f."
                         % (p, alternate[p][0], alternate[p][1], alternate[p][2]))
        for p in ("B", "C"):
            if "Path_" + p in d and "Floor_" + p in d:
                L.append("In-process path (%s) / floor: %.3f (%.1f ms / %.1f ms)." % (
                    p.lower(), d["Path_" + p] / d["Floor_" + p], d["Path_" + p], d["Floor_" + p]))
        L.append("")
    return "\n".join(L) + "\n"


if __name__ == "__main__":
    main()
