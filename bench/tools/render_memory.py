#!/usr/bin/env python3
"""Peak resident memory of the renderer (tc-offline-host) over long and lying inputs.

The renderer reads, processes and writes a block at a time, so its memory should not grow with
the length of the file, nor with the frame count a header claims. This measures, for each case,
the peak resident set of the renderer's process (its maximum RSS, as GNU time reports it):

  render of 600 s    a generated 10-minute stereo signal at 48 kHz through "Drum Bus"
  FLAC claims 50 M   a one-second FLAC file whose STREAMINFO claims 50,000,000 frames
  Ogg claims 50 M    a one-second Ogg Vorbis file whose last page claims 50,000,000 frames
  FLAC claims 2^36   the same FLAC claiming 2^36 - 1 frames, the most its 36 bits can count

Needs GNU time (/usr/bin/time; Debian: apt-get install time).

Usage: bench/tools/render_memory.py [--host HOST] [--bundle BUNDLE] [--seconds S]
       (defaults: build/tools/offline_host/tc-offline-host and build/vst3/TavrikCorvel.vst3;
       give --host an older build's renderer to compare)

Prints one line per case: the peak resident memory in MB, the exit status and the renderer's last
line of error output.
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "scripts"))
import built_renderer  # noqa: E402 (found through the path above)

TIME = "/usr/bin/time"  # GNU time (Debian: apt-get install time)
CLAIMED_FRAMES = 50_000_000


def run_measured(command):
    """Runs command under GNU time, which reports the peak resident set of the program itself
    (measured from Python, the figure would include Python's own pages, counted up to the exec).
    Returns (peak resident MB, exit status, last line of standard error)."""
    with tempfile.NamedTemporaryFile() as peak, tempfile.TemporaryFile() as err:
        result = subprocess.run([TIME, "-f", "%M", "-o", peak.name, *command], stdout=subprocess.DEVNULL, stderr=err)
        kilobytes = int(open(peak.name).read().split()[-1])
        err.seek(0)
        lines = err.read().decode(errors="replace").strip().splitlines()
    return kilobytes / 1024.0, result.returncode, lines[-1] if lines else ""


def flac_claiming(source, target, frames):
    """A copy of a FLAC file whose STREAMINFO claims `frames` frames (36 bits after the sample
    rate, channels and sample size: the low 36 bits of the 8 bytes from offset 18)."""
    data = bytearray(open(source, "rb").read())
    if data[:4] != b"fLaC":
        raise ValueError(f"{source} is no FLAC file")
    word = int.from_bytes(data[18:26], "big")
    word = (word & ~((1 << 36) - 1)) | frames
    data[18:26] = word.to_bytes(8, "big")
    data[26:42] = bytes(16)  # the MD5 of the samples: unset
    open(target, "wb").write(data)


def ogg_crc(page):
    """The Ogg page checksum: CRC-32 with polynomial 0x04C11DB7, no reflection, initial value 0."""
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def ogg_claiming(source, target, frames):
    """A copy of an Ogg Vorbis file whose last page's granule position (what readers take as the
    length) is `frames`, with the page's checksum made right."""
    data = bytearray(open(source, "rb").read())
    position, last = 0, None
    while position < len(data):
        if data[position:position + 4] != b"OggS":
            raise ValueError(f"{source}: no Ogg page at {position}")
        segments = data[position + 26]
        size = 27 + segments + sum(data[position + 27:position + 27 + segments])
        last = (position, size)
        position += size
    start, size = last
    struct.pack_into("<q", data, start + 6, frames)
    struct.pack_into("<I", data, start + 22, 0)
    struct.pack_into("<I", data, start + 22, ogg_crc(data[start:start + size]))
    open(target, "wb").write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    built_renderer.add_arguments(parser)
    parser.add_argument("--seconds", default="600", help="length of the long render (default 600)")
    args = parser.parse_args()
    problem = built_renderer.missing(args) or (None if os.path.exists(TIME) else f"no {TIME}: apt-get install time")
    if problem:
        print(problem)
        return 1

    with tempfile.TemporaryDirectory() as work:
        def path(name):
            return os.path.join(work, name)

        def host(*arguments):
            subprocess.run([args.host, *arguments], check=True, stdout=subprocess.DEVNULL)

        host("--generate", path("long.wav"), "--seconds", args.seconds)
        host("--generate", path("short.wav"), "--seconds", "1")
        host(args.bundle, path("short.wav"), path("short.flac"))
        host(args.bundle, path("short.wav"), path("short.ogg"))
        flac_claiming(path("short.flac"), path("claims50M.flac"), CLAIMED_FRAMES)
        flac_claiming(path("short.flac"), path("claims2e36.flac"), (1 << 36) - 1)
        ogg_claiming(path("short.ogg"), path("claims50M.ogg"), CLAIMED_FRAMES)

        cases = [
            (f"render of {args.seconds} s", ["--preset", "Drum Bus", args.bundle, path("long.wav")]),
            ("FLAC claims 50 M frames", [args.bundle, path("claims50M.flac")]),
            ("Ogg claims 50 M frames", [args.bundle, path("claims50M.ogg")]),
            ("FLAC claims 2^36 frames", [args.bundle, path("claims2e36.flac")]),
        ]
        print(f"renderer: {args.host}")
        print(f"{'case':26} {'peak resident':>14}  exit  last line of error output")
        for name, arguments in cases:
            megabytes, status, last = run_measured([args.host, *arguments, path("out.wav")])
            print(f"{name:26} {megabytes:11.1f} MB  {status:4}  {last}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
