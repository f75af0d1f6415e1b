#!/usr/bin/env python3
"""Times `rasterout print` of one A4 photo page in every print mode a user
reaches with --media, --quality, --black-only and --mode-slice, with two
builds of the tool side by side, and prints a table: best wall time of each
(seconds), new/old, and the new tool's peak resident memory.

    scripts/speed_compare.py OLD_BUILD_DIR [NEW_BUILD_DIR] [options]

BUILD_DIR is a CMake build directory holding tools/rasterout (the new one
defaults to build/plain). Run it under `taskset -c 0,1` to see a two-core
machine. --check also compares the streams of both tools byte for byte,
mode by mode (for changes that must not change the output).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

PHOTO = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"


def settings(tool):
    """Every (media, quality, slice, black) a user reaches on A4 with
    borders, each print mode of a media and quality once."""
    combos = json.loads(subprocess.run([tool, "modes", "--json"], check=True, capture_output=True,
                                       text=True).stdout)
    out, seen = [], set()
    for c in combos:
        if c["borderless"]:
            continue
        black = c["ink"] == "black"
        if not black and c["slice"] not in ("standard", "composite"):
            continue
        key = (c["media"], c["quality"], c["mode"], black)
        if key in seen:
            continue
        seen.add(key)
        out.append({"media": c["media"], "quality": c["quality"], "black": black,
                    "slice": "standard" if black else c["slice"], "mode": c["mode"]})
    return out


def name(s):
    text = s["media"] + " " + s["quality"]
    if s["black"]:
        text += " black"
    elif s["slice"] != "standard":
        text += " " + s["slice"]
    return text


def run(tool, s, photo, output):
    """Wall seconds and peak resident KiB of one print."""
    args = ["/usr/bin/time", "-f", "%M", "-o", output + ".rss", tool, "print", photo, "-o", output,
            "--media", s["media"], "--quality", s["quality"], "--paper", "a4", "--mode-slice", s["slice"],
            "--no-progress"]
    if s["black"]:
        args.append("--black-only")
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    with open(output + ".rss") as f:
        kib = int(f.read().split()[-1])
    return seconds, kib


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old", help="build directory of the tool to compare against")
    parser.add_argument("new", nargs="?", default="build/plain", help="build directory of the tool measured")
    parser.add_argument("--runs", type=int, default=3, help="runs per tool and mode; the best counts (3)")
    parser.add_argument("--photo", default=PHOTO, help="the page's image, fitted to A4 (astronaut.png)")
    parser.add_argument("--only", default="", help="only settings whose name holds this text")
    parser.add_argument("--check", action="store_true", help="also compare the two streams of each mode")
    parser.add_argument("--markdown", action="store_true", help="the table in Markdown")
    o = parser.parse_args()
    old = os.path.join(o.old, "tools", "rasterout")
    new = os.path.join(o.new, "tools", "rasterout")
    for tool in (old, new):
        if not os.access(tool, os.X_OK):
            sys.exit(f"speed_compare: no tool at {tool}")
    chosen = [s for s in settings(new) if o.only in name(s)]
    work = tempfile.mkdtemp(prefix="speed_compare.")
    rows, slower, differ = [], 0, 0
    try:
        for s in chosen:
            best = {}
            rss = 0
            # The tools take turns, so a change in the machine's load
            # falls on both.
            for _ in range(o.runs):
                for label, tool in (("old", old), ("new", new)):
                    seconds, kib = run(tool, s, o.photo, os.path.join(work, label + ".prn"))
                    best[label] = min(best.get(label, seconds), seconds)
                    if label == "new":
                        rss = max(rss, kib)
            same = ""
            if o.check:
                same = "same" if same_file(os.path.join(work, "old.prn"), os.path.join(work, "new.prn")) else "DIFFER"
                differ += same == "DIFFER"
            ratio = best["new"] / best["old"]
            slower += ratio > 1.0
            rows.append((name(s), s["mode"], best["old"], best["new"], ratio, rss / 1024.0, same))
            if not o.markdown:
                print(f"{name(s):28} mode {s['mode']:2}  old {best['old']:6.3f}  new {best['new']:6.3f}  "
                      f"ratio {ratio:5.2f}  new peak {rss / 1024.0:6.1f} MiB  {same}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if o.markdown:
        print("| setting | mode | old s | new s | new/old | new peak MiB |" + (" stream |" if o.check else ""))
        print("|---|---|---|---|---|---|" + ("---|" if o.check else ""))
        for r in rows:
            print(f"| {r[0]} | {r[1]} | {r[2]:.3f} | {r[3]:.3f} | {r[4]:.2f} | {r[5]:.1f} |" +
                  (f" {r[6]} |" if o.check else ""))
    print(f"{len(rows)} settings, {slower} slower than the old tool" +
          (f", {differ} with a different stream" if o.check else ""), file=sys.stderr)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
