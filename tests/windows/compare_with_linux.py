#!/usr/bin/env python3
"""The Windows module against the Linux module, both through their own tc-offline-host.

1. The Linux host writes a test signal (pink noise and drums) and, with the given parameter
   settings, a saved state S0.
2. Both builds restore S0, process the signal and save their state again: the outputs must agree
   within floating-point rounding, and each saved state must hold exactly S0's parameter values.
3. The Linux build restores the state the Windows build saved ("and back"): again S0's values.
4. Both builds process the signal with the settings given as parameters (the hosts convert each
   plain value to the module's normalised form): the outputs must agree within the tolerance.

The Windows host runs under the emulator that the cross build uses (cmake/wine-run.sh with the
build's Wine prefix). Prints the largest difference between the two outputs; exits 1 on a
mismatch.
"""

import argparse
import json
import math
import os
import struct
import subprocess
import sys
from array import array


def read_wav_float(path):
    """Planar samples of a 32-bit float WAV file (as both hosts write their output)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: no WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate = struct.unpack_from("<HHI", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag == 0xFFFE:
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None or fmt[0] != 3 or fmt[3] != 32:
        raise ValueError(f"{path}: not a 32-bit float WAV file ({fmt})")
    values = array("f")
    values.frombytes(samples[:len(samples) // 4 * 4])
    if sys.byteorder != "little":
        values.byteswap()
    channels = fmt[1]
    return fmt[2], [values[c::channels] for c in range(channels)]


def state_values(path):
    """The parameter values of a saved state: (name, value) pairs when it holds the plug-in's JSON
    state document (int32 length, then the text), else its raw bytes."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) >= 4:
        length = struct.unpack_from("<i", data, 0)[0]
        if 0 < length <= len(data) - 4:
            try:
                document = json.loads(data[4:4 + length].decode("utf-8"))
                return [(p["name"], p["value"]) for p in document["params"]]
            except (ValueError, KeyError, TypeError):
                pass
    return data


def compare_outputs(label, linux_path, windows_path, tolerance):
    linux_rate, linux = read_wav_float(linux_path)
    windows_rate, windows = read_wav_float(windows_path)
    if linux_rate != windows_rate or len(linux) != len(windows) or \
            any(len(a) != len(b) for a, b in zip(linux, windows)):
        print(f"{label}: the outputs differ in shape")
        return False
    largest, identical, total, peak = 0.0, 0, 0, 0.0
    for a, b in zip(linux, windows):
        for x, y in zip(a, b):
            if not (math.isfinite(x) and math.isfinite(y)):
                print(f"{label}: a sample that is not finite")
                return False
            difference = abs(x - y)
            largest = max(largest, difference)
            identical += x == y
            total += 1
            peak = max(peak, abs(x))
    relative_db = 20 * math.log10(largest / peak) if largest > 0 and peak > 0 else float("-inf")
    print(f"{label}: largest difference {largest:.3g} ({relative_db:.1f} dB below the peak "
          f"{peak:.3f}); {identical} of {total} samples identical")
    if largest > tolerance:
        print(f"{label}: more than the tolerance {tolerance:g}")
        return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--linux-host", required=True)
    parser.add_argument("--linux-bundle", required=True)
    parser.add_argument("--windows-host", required=True)
    parser.add_argument("--windows-bundle", required=True)
    parser.add_argument("--work", required=True, help="folder for the files of the run")
    parser.add_argument("--param", action="append", default=[], help="NAME=VALUE, repeatable")
    parser.add_argument("--seconds", default="3")
    parser.add_argument("--tolerance", type=float, default=1e-5,
                        help="largest difference allowed between the two outputs")
    parser.add_argument("emulator", nargs="+",
                        help="the command that runs a Windows program (after --)")
    args = parser.parse_args()

    for path in (args.linux_host, args.linux_bundle):
        if not os.path.exists(path):
            print(f"the Linux build has no {path}: build it first (scripts/build.sh)")
            return 1
    os.makedirs(args.work, exist_ok=True)
    emulator = args.emulator

    def work(name):
        return os.path.join(args.work, name)

    def run(windows, *arguments):
        command = ([*emulator, args.windows_host] if windows else [args.linux_host]) + list(arguments)
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}):\n"
                               f"{result.stdout}{result.stderr}")
        return result.stdout

    params = [arg for setting in args.param for arg in ("--param", setting)]
    signal = work("signal.wav")
    run(False, "--generate", signal, "--seconds", args.seconds)
    run(False, *params, "--save-state", work("s0.state"), args.linux_bundle, signal, work("setup.wav"))

    ok = True
    # 2: the same state on both builds.
    run(False, "--state", work("s0.state"), "--save-state", work("linux.state"),
        args.linux_bundle, signal, work("linux.wav"))
    run(True, "--state", work("s0.state"), "--save-state", work("windows.state"),
        args.windows_bundle, signal, work("windows.wav"))
    ok &= compare_outputs("same state", work("linux.wav"), work("windows.wav"), args.tolerance)

    # 3: and back to Linux.
    run(False, "--state", work("windows.state"), "--save-state", work("back.state"),
        args.linux_bundle, signal, work("back.wav"))
    expected = state_values(work("s0.state"))
    for name in ("linux.state", "windows.state", "back.state"):
        same = state_values(work(name)) == expected
        with open(work(name), "rb") as a, open(work("s0.state"), "rb") as b:
            same_bytes = a.read() == b.read()
        print(f"{name}: parameter values {'identical to' if same else 'DIFFERENT from'} the "
              f"saved state{' (the same bytes)' if same_bytes else ''}")
        ok &= same

    # 4: the same settings given as parameters.
    if params:
        run(False, *params, args.linux_bundle, signal, work("linux-params.wav"))
        run(True, *params, args.windows_bundle, signal, work("windows-params.wav"))
        ok &= compare_outputs("same parameters", work("linux-params.wav"),
                              work("windows-params.wav"), args.tolerance)
    return 0 if ok else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (RuntimeError, ValueError, OSError) as error:
        print(error)
        sys.exit(1)
