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

# word -> (implementation, qualifier). The qualifier words only count beside an implementation.
IMPL_WORDS = {
    "orv": "orv", "fftw": "FFTW", "fftwf": "FFTW", "kiss": "KissFFT", "kissfft": "KissFFT",
    "liquid": "liquid-dsp", "volk": "VOLK", "memcpy": "memcpy", "plain": "plain loop",
    "naive": "plain loop", "loop": "plain loop", "ref": "plain loop", "reference": "plain loop",
    "std": "plain loop", "libm": "plain loop",
}
QUALIFIERS = {"scalar", "avx2", "dispatched", "dispatch", "measure", "estimate", "patient"}
PEER_NAMES = {"FFTW": "FFTW", "KISSFFT": "KissFFT", "LIQUID": "liquid-dsp", "VOLK": "VOLK"}
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def words(text):
    """Splits a benchmark name into lower-case words (underscores, camel case, punctuation)."""
    text = re.sub(r"^BM_", "", text)
    text = re.sub(r"([a-z0-9])([A-Z])", r"\1 \2", text)
    return [w.lower() for w in re.split(r"[^A-Za-z0-9.:]+", text) if w]


def classify(name):
    """(workload, implementation) of one benchmark name."""
    impl, qual, rest = [], [], []
    for w in words(name):
        if w in IMPL_WORDS:
            if IMPL_WORDS[w] not in impl:
                impl.append(IMPL_WORDS[w])
        elif w in QUALIFIERS:
            qual.append(w)
        else:
            rest.append(w)
    if not impl and qual:
        impl = ["orv"]  # scalar/avx2/dispatched variants without a peer name are orv's kernels
    label = " ".join(impl + [q for q in qual if q not in ("dispatched", "dispatch")])
    if "plain loop" in impl and len(impl) > 1:
        label = " ".join(i for i in impl if i != "plain loop") + " loop"
    return " ".join(rest), label or "?"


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
    groups = OrderedDict()
    for name, ns in runs.items():
        workload, impl = classify(name)
        groups.setdefault(workload, OrderedDict())[impl] = (ns, name)
    peers = []
    for g in groups.values():
        for impl in g:
            if impl != "orv" and impl not in peers:
                peers.append(impl)
    orv_variants = [p for p in peers if p.startswith("orv")]
    peers = orv_variants + [p for p in peers if not p.startswith("orv")]
    paired = [(w, g) for w, g in groups.items() if "orv" in g]
    lines = []
    if paired:
        head = ["workload", "orv"]
        for p in peers:
            head += [p, f"{p} / orv"]
        lines.append("| " + " | ".join(head) + " |")
        lines.append("|---|" + "---:|" * (len(head) - 1))
        for workload, g in paired:
            orv_ns = g["orv"][0]
            row = [workload or "(one case)", fmt_time(orv_ns)]
            for p in peers:
                if p in g:
                    row += [fmt_time(g[p][0]), f"{g[p][0] / orv_ns:.2f}"]
                else:
                    row += ["", ""]
            lines.append("| " + " | ".join(row) + " |")
    unpaired = [(g[i][1], g[i][0]) for w, g in groups.items() if "orv" not in g for i in g]
    if unpaired:
        lines.append("")
        lines.append("Measured without an orv counterpart of the same name:")
        lines.append("")
        lines.append("| benchmark | time |")
        lines.append("|---|---:|")
        for name, ns in unpaired:
            lines.append(f"| `{name}` | {fmt_time(ns)} |")
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--cpu", required=True)
    ap.add_argument("--peers", default="")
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
    out.append("Times are real time per benchmark iteration (one call on the benchmark's block "
               "unless its name says otherwise). A column `peer / orv` is the peer's time "
               "divided by orv's: above 1, orv is faster. orv's time is that of the kernels the "
               "run-time dispatch picks on this CPU. A workload is named by the benchmark's name without "
               "the implementation's; trailing numbers are the benchmark's arguments (sizes, "
               "orders, tap counts: see its source in `bench/`).")
    for path in args.results:
        runs = load(path)
        if not runs:
            continue
        title = re.sub(r"\.json$", "", path.rsplit("/", 1)[-1])
        out += ["", f"## {title}", ""]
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
