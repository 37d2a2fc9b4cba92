#!/usr/bin/env python3
"""Turns Google Benchmark JSON files into the markdown report docs/benchmarks.md.

Benchmarks are paired by name: the words that name an implementation (orv, FFTW, KissFFT,
liquid-dsp, VOLK, a plain loop, memcpy, and the orv kernel variants) are taken out, and what is
left names the workload. Each workload gets one row: orv's time, then each other
implementation's time and how many times longer it takes than orv's.
"""
import argparse
import json
import re
import sys
from collections import OrderedDict
from pathlib import Path

# The first word of a name segment that names an implementation; the segment's other words
# qualify it (orv_scalar, fftw_measure, liquid_rrrf_sos).
IMPL_WORDS = {
    "orv": "orv", "fftw": "FFTW", "fftwf": "FFTW", "kiss": "KissFFT", "kissfft": "KissFFT",
    "liquid": "liquid-dsp", "volk": "VOLK", "memcpy": "memcpy", "plain": "plain loop",
    "naive": "plain loop", "loop": "plain loop", "ref": "plain loop", "std": "plain loop",
}
# A function-style name: BM_<implementation><Operation>, as in BM_orvsbAbs1 or BM_volkSqrt.
CAMEL = re.compile(r"(orv(?:cs|c|s)?b?|plain|volk|liquid|kiss|fftw)([A-Z]\w*)$")
# Operations the peers name differently.
ALIASES = {"multiply": "mpy", "log2": "ln", "log": "ln", "magnitudeatan2": "carttopolar",
           "cossininterleave": "polartocart"}
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
PEER_NAMES = {"FFTW": "FFTW", "KISSFFT": "KissFFT", "LIQUID": "liquid-dsp", "VOLK": "VOLK"}
# What a section's columns mean where the names alone do not say it.
SECTION_NOTES = {
    "bench_fast_fir": "Fast convolution on 4096-sample blocks: `orv` is `FastFirFilter` "
                      "(fft method, transform size by its rule), `orv direct` the direct "
                      "`FirFilter` on the same blocks (its `× orv` is the speed-up of the fast "
                      "filter), `FFTW ols` a uniformly partitioned overlap-save filter over FFTW "
                      "(FFTW_MEASURE plans) at its fastest partition length, with a plain "
                      "product of spectra (one pass per partition, 128-bit vectors).",
    "bench_fft": "Real FFT of 2^6 to 2^20 points. Every contender ran on two placements, "
                 "interleaved size by size in one process: a buffer on a 64-byte boundary (names "
                 "without a suffix: aligned) and one 16 bytes past it (`off16`: offset, where "
                 "malloc puts large blocks).",
}
TIERS_DEF = Path(__file__).resolve().parent.parent / "src" / "frame" / "tiers.def"


def isa_args(tiers_def=TIERS_DEF):
    """The (size, isa) argument pair's isa values: -1 leaves the dispatch alone, 0 forces the
    scalar kernels, and n forces the n-th tier of tiers.def (the order of the Isa enum)."""
    names = re.findall(r"^ORV_TIER\( *\w+, *(\w+),", tiers_def.read_text(), re.M)
    return {"-1": None, "0": "scalar", **{str(i + 1): name for i, name in enumerate(names)}}


ISA_ARG = isa_args()


def words(text):
    """Splits a name segment into lower-case words (underscores, camel case, punctuation)."""
    text = re.sub(r"([a-z0-9])([A-Z])", r"\1 \2", text)
    return [w.lower() for w in re.split(r"[^A-Za-z0-9.]+", text) if w]


def classify(name):
    """(workload key, workload display name, implementation label) of one benchmark name."""
    impl, qual, key, shown, args = None, [], [], [], []
    for seg in name.split("/"):
        if re.fullmatch(r"-?\d+", seg):
            args.append(seg)
            continue
        seg = re.sub(r"^BM_", "", seg)
        m = CAMEL.match(seg)
        if m:
            impl = "orv" if m.group(1).startswith("orv") else IMPL_WORDS[m.group(1)]
            op = m.group(2)
            if impl == "orv":
                op = re.sub(r"[12]$", "", op)  # orvsbAbs1: the digit counts operands
            key.append(ALIASES.get(op.lower(), op.lower()))
            shown.append(op)
            continue
        ws = words(seg)
        if ws and ws[0] in IMPL_WORDS:
            impl = IMPL_WORDS[ws[0]]
            qual += ws[1:]
            continue
        key.append(" ".join(ws))
        shown.append(seg)
    if len(args) >= 2 and args[-1] in ISA_ARG:
        variant = ISA_ARG[args.pop()]
        if impl == "orv" and variant:
            qual.append(variant)
    label = " ".join([impl or "?"] + [q for q in qual if q not in ("dispatched", "dispatch")])
    return (" ".join(key), tuple(args)), "/".join(shown + args), label


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = OrderedDict()
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        ns = b["real_time"] * UNIT_NS.get(b.get("time_unit", "ns"), 1.0)
        runs[name] = ns  # a median aggregate, when present, replaces the single runs
    return runs


def table(runs):
    groups = OrderedDict()  # workload key -> {"name": display, "impls": {label: (ns, name)}}
    for name, ns in runs.items():
        key, shown, impl = classify(name)
        g = groups.setdefault(key, {"name": shown, "impls": OrderedDict()})
        g["impls"][impl] = (ns, name)
        if impl == "orv":
            g["name"] = shown
    # A memcpy of the block is the bandwidth line of every workload of its size.
    for key in [k for k, g in groups.items() if k[0] == "" and "memcpy" in g["impls"]]:
        line = groups.pop(key)["impls"]["memcpy"]
        for k, g in groups.items():
            if k[1][:1] == key[1][:1]:
                g["impls"]["memcpy"] = line
    # A peer measured in a different flavour per workload (liquid-dsp's rrrf or crcf objects)
    # gets one column; flavours measured side by side (FFTW estimate and measure) keep theirs.
    bases = {}
    for g in groups.values():
        for impl in g["impls"]:
            bases.setdefault(impl.split(" ")[0], set()).add(impl)
    for base, labels in bases.items():
        if base == "orv" or len(labels) < 2:
            continue
        if all(sum(l in g["impls"] for l in labels) <= 1 for g in groups.values()):
            for g in groups.values():
                for l in labels & set(g["impls"]):
                    g["impls"][base] = g["impls"].pop(l)
    peers = []
    for g in groups.values():
        for impl in g["impls"]:
            if impl != "orv" and impl not in peers:
                peers.append(impl)
    peers = [p for p in peers if p.startswith("orv")] + [p for p in peers if not p.startswith("orv")]
    paired = [g for g in groups.values() if "orv" in g["impls"]]
    lines = []
    if paired:
        head = ["workload", "orv"]
        for p in peers:
            head += [p, "× orv"]
        lines.append("| " + " | ".join(head) + " |")
        lines.append("|---|" + "---:|" * (len(head) - 1))
        for g in paired:
            orv_ns = g["impls"]["orv"][0]
            row = [f"`{g['name'] or '(one case)'}`", fmt_time(orv_ns)]
            for p in peers:
                if p in g["impls"]:
                    row += [fmt_time(g["impls"][p][0]), f"{g['impls'][p][0] / orv_ns:.2f}"]
                else:
                    row += ["", ""]
            lines.append("| " + " | ".join(row) + " |")
    unpaired = [v for g in groups.values() if "orv" not in g["impls"] for v in g["impls"].values()]
    if unpaired:
        lines.append("")
        lines.append("Measured without an orv counterpart of the same name:")
        lines.append("")
        lines.append("| benchmark | time |")
        lines.append("|---|---:|")
        for ns, name in unpaired:
            lines.append(f"| `{name}` | {fmt_time(ns)} |")
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--cpu", required=True)
    ap.add_argument("--peers", default="")
    ap.add_argument("--fftw", default="", help="which FFTW the FFT programs timed")
    ap.add_argument("--context", default="")
    ap.add_argument("--accuracy", help="markdown table of the FFT accuracy program")
    ap.add_argument("results", nargs="*")
    args = ap.parse_args()

    out = ["# Benchmarks", ""]
    out.append(f"CPU: {args.cpu}")
    out.append("")
    if args.context:
        out += [args.context, ""]
    peers = [PEER_NAMES.get(p.strip(), p.strip()) for p in args.peers.split(",") if p.strip()]
    out.append(f"Peers found: {', '.join(peers) or 'none'}.")
    out.append("")
    if args.fftw:
        out += [f"FFTW in the FFT, fast-convolution and accuracy sections: {args.fftw}.", ""]
    out.append("Times are real time per benchmark iteration (one call on the benchmark's block "
               "unless its name says otherwise). Each `× orv` column is the time to its left "
               "divided by orv's: above 1, orv is faster. orv's time is that of the kernels the "
               "run-time dispatch picks on this CPU. A workload is named by the benchmark's name without "
               "the implementation's; trailing numbers are the benchmark's arguments (sizes, "
               "orders, tap counts: see its source in `bench/`). Implementations named with "
               "`off16` ran on buffers 16 bytes past a 64-byte boundary, where malloc puts large "
               "blocks; the others on a 64-byte boundary, in the same process.")
    for path in args.results:
        runs = load(path)
        if not runs:
            continue
        title = re.sub(r"\.json$", "", path.rsplit("/", 1)[-1])
        out += ["", f"## {title}", ""]
        if title in SECTION_NOTES:
            out += [SECTION_NOTES[title], ""]
        out += table(runs)
    if args.accuracy:
        with open(args.accuracy) as f:
            acc = f.read().strip()
        out += ["", "## FFT accuracy", ""]
        out.append("Relative RMS error, sqrt(sum |y - ref|^2 / sum |ref|^2), of single-precision "
                   "transforms of uniform random input in [-1, 1), against a double-precision "
                   "transform of the same input. Forward: `orvsRealFft` with `FftForward` and "
                   "FFTW's `r2c`, over the n/2 + 1 spectrum values. Inverse: `orvsCcsFft` with "
                   "`FftInverse` (scaled by 1/n) and FFTW's `c2r` scaled by 1/n in single "
                   "precision, from the single-precision spectrum, over the n samples. One unit "
                   "roundoff of single precision is 6.0e-08.")
        out += ["", acc]
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
