#!/usr/bin/env python3
"""The sound figures of the README, measured by rendering through the plug-in.

Each figure comes from renders of steady sines through the built bundle with the renderer
(tc-offline-host); every level is an RMS over the last quarter second of a one-second render, where
the compressors have settled:

  Ratio table   a 300 Hz sine, the same on both channels of a stereo file at 48 kHz, with band 2's
                Threshold at -18 dB and its Knee at 0 (the other bands' thresholds stay at 0 dB,
                above the sine). "measured reduction": the output's level at Ratio 1 less its level
                at the Ratio, for a sine 12 dB over the threshold (-6 dBFS). "reduction per dB over
                the threshold": the reduction at 6 dB over less the reduction at 3 dB over, per dB.
                "effective ratio": 1 / (1 - that), "∞" beyond 200:1.
  reduction limit  the measured reduction at Ratio 20 of a sine 24 dB over the threshold.
  oversampling  the latency the renderer reports at 2X and at 4X, and the output's level at 2X and
                at 4X less its level at None, for a sine below every threshold.
  mono          how much lower a mono file's sine reaches band 2's detector than the same sine on
                both channels of a stereo file: the stereo file's reduction less the mono file's, at
                Ratio 20 and 8 dB over the threshold, over the reduction per dB at Ratio 20.

Usage:
  scripts/readme_figures.py [--host HOST] [--bundle BUNDLE]          print the figures
  scripts/readme_figures.py [--host HOST] [--bundle BUNDLE] --check README.md
                                    compare them with the README's; exit 1 on a difference
HOST defaults to build/tools/offline_host/tc-offline-host, BUNDLE to build/vst3/TavrikCorvel.vst3.
"""

import argparse
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
from array import array

import built_renderer
RATE = 48000
SECONDS = 1.0
MEASURED_FRAMES = RATE // 4  # the last quarter second: 75 periods of 300 Hz
SINE_HZ = 300.0
THRESHOLD_DB = -18.0
RATIOS = [1, 2, 4, 8, 10, 15, 19, 20]
RATIO_TABLE_ROWS = ["Ratio", "reduction per dB over the threshold", "effective ratio",
                    "measured reduction of the sine"]


def write_sine(path, level_dbfs, channels):
    """A 32-bit float WAV file of a sine at a peak of level_dbfs."""
    amplitude = 10.0 ** (level_dbfs / 20.0)
    frames = int(RATE * SECONDS)
    samples = array("f")
    for i in range(frames):
        value = amplitude * math.sin(2.0 * math.pi * SINE_HZ * i / RATE)
        samples.extend([value] * channels)
    if sys.byteorder != "little":
        samples.byteswap()
    data = samples.tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, RATE, RATE * 4 * channels, 4 * channels, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def rms_dbfs_of_end(path):
    """The RMS in dBFS over every channel of the last MEASURED_FRAMES frames of a float WAV file
    (the renderer's own output)."""
    data = open(path, "rb").read()
    position, channels, samples = 12, 1, None
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        if chunk == b"fmt ":
            channels = struct.unpack_from("<H", data, position + 10)[0]
        elif chunk == b"data":
            samples = array("f")
            samples.frombytes(data[position + 8:position + 8 + size])
        position += 8 + size + (size & 1)
    if sys.byteorder != "little":
        samples.byteswap()
    tail = samples[-MEASURED_FRAMES * channels:]
    return 10.0 * math.log10(sum(x * x for x in tail) / len(tail))


class Renderer:
    def __init__(self, host, bundle, work):
        self.host, self.bundle, self.work = host, bundle, work
        self.inputs = {}

    def render(self, level_dbfs, channels=2, params=()):
        """(output RMS in dBFS over the measured frames, the renderer's summary)."""
        key = (level_dbfs, channels)
        if key not in self.inputs:
            self.inputs[key] = os.path.join(self.work, f"sine_{level_dbfs}_{channels}.wav")
            write_sine(self.inputs[key], level_dbfs, channels)
        output = os.path.join(self.work, "out.wav")
        command = [self.host]
        for setting in params:
            command += ["--param", setting]
        command += [self.bundle, self.inputs[key], output]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} failed:\n{result.stdout}{result.stderr}")
        return rms_dbfs_of_end(output), result.stdout

    def band2(self, ratio, over_db, channels=2):
        """The output RMS for a sine over_db above band 2's threshold at the ratio."""
        params = [f"Threshold 2={THRESHOLD_DB:g}", f"Ratio 2={ratio}", "Knee 2=0"]
        return self.render(THRESHOLD_DB + over_db, channels, params)[0]

    def reduction(self, ratio, over_db, channels=2):
        return self.band2(1, over_db, channels) - self.band2(ratio, over_db, channels)


def decibels(value):
    """A reduction in dB as the README writes it: 0, 0.57, 4.00, 10.0."""
    if abs(value) < 0.005:
        return "0"
    return f"{value:.2f}" if abs(value) < 9.995 else f"{value:.1f}"


def per_db(value):
    """A slope as the README writes it: 0, 0.05, 1."""
    text = f"{value:.2f}"
    return {"0.00": "0", "-0.00": "0", "1.00": "1"}.get(text, text)


def ratio_text(slope):
    """The effective ratio 1 / (1 - slope): 1:1, 1.06:1, 19:1, and ∞ beyond 200:1."""
    if 1.0 - slope < 1.0 / 200.0:
        return "∞"
    return f"{1.0 / (1.0 - slope):.3g}:1"


def measure(host, bundle):
    """The figures: the Ratio table's rows (lists of cells) and the prose figures (texts)."""
    with tempfile.TemporaryDirectory() as work:
        renderer = Renderer(host, bundle, work)
        slopes = [(renderer.reduction(r, 6.0) - renderer.reduction(r, 3.0)) / 3.0 for r in RATIOS]
        table = {
            "Ratio": [str(r) for r in RATIOS],
            "reduction per dB over the threshold": [per_db(s) for s in slopes],
            "effective ratio": [ratio_text(s) for s in slopes],
            "measured reduction of the sine": [decibels(renderer.reduction(r, 12.0)) + " dB" for r in RATIOS],
        }

        latencies, gains = set(), set()
        quiet = -30.0  # dBFS: below every threshold (all at 0 dB)
        none_level = renderer.render(quiet, 2, ["Oversampling=None"])[0]
        for factor in ("2X", "4X"):
            level, summary = renderer.render(quiet, 2, [f"Oversampling={factor}"])
            latencies.add(re.search(r"^latency (\d+) samples", summary, re.M).group(1))
            gains.add(f"{level - none_level:.1f}")

        mono_offset = (renderer.reduction(20, 8.0, 2) - renderer.reduction(20, 8.0, 1)) / slopes[RATIOS.index(20)]
        figures = {
            "reduction limit": f"{renderer.reduction(20, 24.0):.0f}",
            "oversampling latency": " and ".join(sorted(latencies)),
            "oversampling level": " and ".join(sorted(gains)),
            "mono detector offset": f"{mono_offset:.0f}",
        }
    return table, figures


# Where each prose figure stands in the README: the figure is the pattern's group.
README_PATTERNS = {
    "reduction limit": r"never by more than (\S+) dB",
    "oversampling latency": r"reports (\S+) samples of\s+latency",
    "oversampling level": r"output is (\S+) dB louder than at None",
    "mono detector offset": r"reaches (?:its|the) detector (\S+) dB lower",
}


def readme_figures(readme):
    text = open(readme, encoding="utf-8").read()
    table = {}
    for line in text.splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if line.strip().startswith("|") and cells[0] in RATIO_TABLE_ROWS:
            table[cells[0]] = cells[1:]
    figures = {}
    for name, pattern in README_PATTERNS.items():
        found = re.search(pattern, text)
        figures[name] = found.group(1) if found else None
    return table, figures


def print_figures(table, figures):
    print("Ratio table (steady 300 Hz sine, stereo, band 2's Threshold -18 dB, Knee 0):")
    for row in RATIO_TABLE_ROWS:
        print("| " + " | ".join([row] + table[row]) + " |")
        if row == "Ratio":
            print("|" + "---|" * (len(RATIOS) + 1))
    print()
    for name, value in figures.items():
        print(f"{name}: {value}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    built_renderer.add_arguments(parser)
    parser.add_argument("--check", metavar="README", help="compare with the figures of this file")
    args = parser.parse_args()
    problem = built_renderer.missing(args)
    if problem:
        print(problem)
        return 1

    table, figures = measure(args.host, args.bundle)
    print_figures(table, figures)
    if not args.check:
        return 0

    readme_table, readme_prose = readme_figures(args.check)
    differences = []
    for row in RATIO_TABLE_ROWS:
        if readme_table.get(row) != table[row]:
            differences.append(f"Ratio table, {row}: the README has {readme_table.get(row)}, measured {table[row]}")
    for name, value in figures.items():
        if readme_prose[name] != value:
            differences.append(f"{name}: the README has {readme_prose[name]}, measured {value} "
                               f"(README text matching {README_PATTERNS[name]!r})")
    print()
    if differences:
        print(f"{args.check} differs from the measured figures:")
        for difference in differences:
            print("  " + difference)
        return 1
    print(f"{args.check}: every sound figure matches")
    return 0


if __name__ == "__main__":
    sys.exit(main())
