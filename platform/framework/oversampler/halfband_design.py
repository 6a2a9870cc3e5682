#!/usr/bin/python3
"""Designs and checks the elliptic half-band filters of the oversampler.

Each stage is a half-band low-pass built from two branches of first-order allpass
sections in z^-2 (Valenzuela & Constantinides, "Digital signal processing schemes for
efficient interpolation and decimation", IEE Proc. G 130(6), 1983):

    H(z) = 1/2 [ A0(z^2) + z^-1 A1(z^2) ],   A(z^2) = prod_i (a_i + z^-2) / (1 + a_i z^-2)

An odd-order elliptic low-pass whose band edges are symmetric about a quarter of the
sample rate (wp + ws = pi) and whose ripples are tied by power complementarity
(|H(w)|^2 + |H(pi - w)|^2 = 1) has all poles on the imaginary axis, at z = +-j sqrt(a_i);
sorted, the a_i alternate between the branches.

The coefficients come from the theta-function series of the elliptic approximation
(Antoniou, "Digital Filters", elliptic approximation; selectivity k = tan^2(wp/2) after the
bilinear transform). The check recomputes them independently from scipy.signal.ellip's
poles and verifies the composite 2X and 4X responses against the oversampler's goals.

    halfband_design.py --emit          print halfband_coefficients.h
    halfband_design.py --check FILE    compare FILE with both derivations, verify the goals
"""
import argparse
import re
import sys

try:
    import numpy as np
    from scipy import signal, special
except ImportError as missing:  # 77 tells CTest to count the check as skipped
    print(f"needs numpy and scipy: {missing}")
    sys.exit(77)

# Goals, as fractions of the host sample rate fs.
PASSBAND_EDGE = 0.42       # flat within 0.1 dB up to here
STOPBAND_EDGE = 0.58       # images and aliases rejected from here up
MIN_REJECTION_DB = 90.0
MAX_RIPPLE_DB = 0.1
TARGET_DELAY = 5.0         # host samples, the latency the plug-in reports

# Stage 1 runs between fs and 2fs: its band edges are 0.21 and 0.29 of its own 2fs rate.
# Stage 2 runs between 2fs and 4fs. Its passband needs only 0.42 fs / 4 fs = 0.105, but it
# must also reject 4fs-rate content from 2fs - 0.58 fs = 1.42 fs up, which stage 1 cannot
# (it repeats every 2fs): stopband edge 1.42 / 4 = 0.355, so its passband edge is 0.145.
STAGES = {
    "kFirstStage": dict(order=13, passband=PASSBAND_EDGE / 2),
    "kSecondStage": dict(order=9, passband=(1.0 - (2.0 - STOPBAND_EDGE) / 2) / 2),
}


def nome(k):
    """Jacobi nome q = exp(-pi K'(k) / K(k)); scipy's ellipk takes the parameter m = k^2."""
    return np.exp(-np.pi * special.ellipk(1.0 - k * k) / special.ellipk(k * k))


def selectivity(passband):
    """k = tan(wp/2) / tan(ws/2) = tan^2(wp/2) for ws = pi - wp (bilinear transform)."""
    return np.tan(np.pi * passband) ** 2


def discrimination(order, passband):
    """k1 from the degree equation: the nome of k1 is q^order; k1 = (theta2 / theta3)^2."""
    q1 = nome(selectivity(passband)) ** order
    m = np.arange(0, 30)
    theta2 = 2.0 * np.sum(q1 ** ((m + 0.5) ** 2))
    theta3 = 1.0 + 2.0 * np.sum(q1 ** (m[1:] ** 2))
    return (theta2 / theta3) ** 2


def rejection_db(order, passband):
    """Half-band ties eps^2 = k1, so the stopband peak is |H|^2 = k1 / (1 + k1)."""
    k1 = discrimination(order, passband)
    return 10.0 * np.log10((1.0 + k1) / k1)


def coefficients_analytic(order, passband):
    """Allpass coefficients from the theta-series for the elliptic pole frequencies."""
    k = selectivity(passband)
    q = nome(k)
    result = []
    for i in range(1, (order - 1) // 2 + 1):
        m = np.arange(0, 30)
        num = 2.0 * q ** 0.25 * np.sum((-1.0) ** m * q ** (m * (m + 1))
                                       * np.sin((2 * m + 1) * i * np.pi / order))
        m = np.arange(1, 30)
        den = 1.0 + 2.0 * np.sum((-1.0) ** m * q ** (m * m) * np.cos(2 * m * i * np.pi / order))
        w = num / den
        x = np.sqrt((1.0 - w * w * k) * (1.0 - w * w / k)) / (1.0 + w * w)
        result.append((1.0 - x) / (1.0 + x))
    return np.sort(np.array(result))


def coefficients_scipy(order, passband):
    """Independent derivation: the poles of scipy's elliptic design with the half-band ripples."""
    k1 = discrimination(order, passband)
    rp = 10.0 * np.log10(1.0 + k1)          # passband: 1 / (1 + eps^2), eps^2 = k1
    rs = 10.0 * np.log10(1.0 + 1.0 / k1)    # stopband: 1 / (1 + eps^2 / k1^2)
    _, poles, _ = signal.ellip(order, rp, rs, 2.0 * passband, output="zpk")
    poles = poles[np.abs(poles) > 1e-9]          # drop the pole at the origin
    a = np.sort(-(poles[poles.imag > 0] ** 2).real)  # z^2 = -a
    return a


def halfband_response(a, w):
    """H(e^jw) of the two-branch structure; sorted a_i alternate between the branches."""
    z2inv = np.exp(-2j * w)
    branch = [np.ones_like(w, dtype=complex), np.ones_like(w, dtype=complex)]
    for i, c in enumerate(a):
        branch[i % 2] *= (c + z2inv) / (1.0 + c * z2inv)
    return 0.5 * (branch[0] + np.exp(-1j * w) * branch[1])


def composite(stages, factor, f):
    """Equivalent interpolation/decimation filter at factor x fs, f in units of fs."""
    h = halfband_response(stages[0], 2.0 * np.pi * f / 2.0)
    if factor == 4:
        h = h * halfband_response(stages[1], 2.0 * np.pi * f / 4.0)
    return h


def round_trip_delay(stages, factor, f=1e-4):
    """Low-frequency group delay of up- plus down-sampling, in host samples."""
    df = 1e-6
    ph = np.unwrap(np.angle(composite(stages, factor, np.array([f - df, f + df]))))
    one_way = -(ph[1] - ph[0]) / (2.0 * np.pi * 2.0 * df)
    return 2.0 * one_way


def alignment_pad(stages, factor):
    """Whole oversampled-rate samples that bring the round trip nearest TARGET_DELAY."""
    return int(round((TARGET_DELAY - round_trip_delay(stages, factor)) * factor))


def design():
    return {name: coefficients_analytic(s["order"], s["passband"]) for name, s in STAGES.items()}


def report(coefs):
    stages = [coefs["kFirstStage"], coefs["kSecondStage"]]
    ok = True
    for factor in (2, 4):
        f_pass = np.linspace(1e-5, PASSBAND_EDGE, 4001)
        f_stop = np.linspace(STOPBAND_EDGE, factor / 2.0, 40001)
        gain = 20.0 * np.log10(np.abs(composite(stages, factor, f_pass)))
        reject = -20.0 * np.log10(np.abs(composite(stages, factor, f_stop)).max())
        pad = alignment_pad(stages, factor)
        delay = round_trip_delay(stages, factor) + pad / factor
        delay_1k = round_trip_delay(stages, factor, 1000.0 / 48000.0) + pad / factor
        print(f"{factor}X: passband {gain.min():+.2e} .. {gain.max():+.2e} dB, "
              f"rejection {reject:.2f} dB from {STOPBAND_EDGE} fs, "
              f"pad {pad} samples at {factor} fs, round-trip group delay {delay:.4f} host samples "
              f"at DC, {delay_1k:.4f} at 1 kHz / 48 kHz")
        ok &= gain.max() - gain.min() <= MAX_RIPPLE_DB and abs(gain).max() <= MAX_RIPPLE_DB
        ok &= reject >= MIN_REJECTION_DB and abs(delay - TARGET_DELAY) <= 0.25
    return ok


def emit():
    coefs = design()
    stages = [coefs["kFirstStage"], coefs["kSecondStage"]]
    out = []
    out.append("// Generated by halfband_design.py --emit; the oversampler_coefficients test checks it")
    out.append("// against scipy. Do not edit by hand.")
    out.append("// clang-format off")
    out.append("#pragma once")
    out.append("")
    out.append("#include <array>")
    out.append("")
    out.append("namespace tc::fw::halfband {")
    out.append("")
    for name, s in STAGES.items():
        a = coefs[name]
        edge = s["passband"]
        out.append(f"// Elliptic half-band, order {s['order']}: passband to {edge:.4g}, "
                   f"stopband from {0.5 - edge:.4g} of the stage's")
        out.append(f"// higher rate, {rejection_db(s['order'], edge):.2f} dB rejection. "
                   "Allpass coefficients a_i, ascending; even i in branch 0.")
        body = ",\n    ".join(f"{c:.17g}" for c in a)
        out.append(f"inline constexpr std::array<double, {len(a)}> {name} = {{\n    {body}}};")
        out.append("")
    out.append("// Oversampled-rate samples of pure delay that bring the low-frequency round trip")
    out.append("// (up, then down) to the reported latency of 5 host samples.")
    out.append(f"inline constexpr int kAlignmentPad2x = {alignment_pad(stages, 2)};")
    out.append(f"inline constexpr int kAlignmentPad4x = {alignment_pad(stages, 4)};")
    out.append("")
    out.append("}  // namespace tc::fw::halfband")
    out.append("// clang-format on")
    print("\n".join(out))


def parse_header(path):
    text = open(path).read()
    coefs = {}
    for name in STAGES:
        m = re.search(name + r"\s*=\s*\{([^}]*)\}", text)
        if not m:
            raise SystemExit(f"{name} not found in {path}")
        coefs[name] = np.array([float(v) for v in m.group(1).split(",") if v.strip()])
    pads = {f: int(re.search(rf"kAlignmentPad{f}x\s*=\s*(-?\d+)", text).group(1)) for f in (2, 4)}
    return coefs, pads


def check(path):
    coefs, pads = parse_header(path)
    ok = True
    for name, s in STAGES.items():
        analytic = coefficients_analytic(s["order"], s["passband"])
        reference = coefficients_scipy(s["order"], s["passband"])
        a = coefs[name]
        if len(a) != len(reference):
            print(f"{name}: {len(a)} coefficients, scipy has {len(reference)}")
            ok = False
            continue
        d_analytic = np.abs(a - analytic).max()
        d_scipy = np.abs(a - reference).max()
        print(f"{name}: max |header - theta series| {d_analytic:.1e}, "
              f"max |header - scipy.ellip| {d_scipy:.1e}")
        ok &= d_analytic <= 1e-15 and d_scipy <= 1e-7
    stages = [coefs["kFirstStage"], coefs["kSecondStage"]]
    for f in (2, 4):
        if pads[f] != alignment_pad(stages, f):
            print(f"kAlignmentPad{f}x is {pads[f]}, the design gives {alignment_pad(stages, f)}")
            ok = False
    ok &= report(coefs)
    print("OK" if ok else "FAILED")
    return ok


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--emit", action="store_true")
    parser.add_argument("--check", metavar="HEADER")
    args = parser.parse_args()
    if args.emit:
        emit()
    elif args.check:
        sys.exit(0 if check(args.check) else 1)
    else:
        report(design())
