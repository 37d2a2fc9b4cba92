"""orv's Python module against numpy and scipy on the same arrays.

Each workload runs orv and its peer alternately, repetition by repetition, and reports the median
time per call of each and their ratio (peer / orv: above 1 means orv is faster), beside the
target where there is one. Call overhead is part of every figure: the calls are the ones a user
writes.

    PYTHONPATH=build/release/python taskset -c 11,12 python3 bench/python/bench_orv.py

(two cores: the workers=2 row needs them; every other row runs on one thread.)

Where large arrays come from changes numpy's FFT figures several-fold, so the table is made twice,
each time in a child process with glibc's allocator held in one state (GLIBC_TUNABLES):
  fresh   arrays above 128 KiB are new pages from the kernel on every call (glibc's default
          threshold, held fixed), as in a process that has not yet freed a large block;
  reused  large arrays come from the heap and are reused, no page faults, as after glibc has
          raised its threshold (it does so when a large block is freed).
numpy's rfft converts to float64 and returns complex128, so it touches six times the memory
orv does; page faults weigh on it accordingly.

Options: --repetitions N (default 7), --min-time SECONDS per repetition (default 0.2),
--heap fresh|reused (one table, in this process), --only TEXT (the workloads whose name holds
it), --check (exit status 1 when a target is missed
in any table), --smoke (a few quick runs, for CI; checks nothing).
OPENBLAS_* settings change numpy's own speed; unset them for the run that compares with numpy.
"""

import argparse
import os
import platform
import statistics
import subprocess
import sys
import time

import numpy as np

import orv

try:
    import scipy
    import scipy.signal as signal
except ImportError:  # the FFT rows need numpy only
    scipy = signal = None


def per_call(fn, loops):
    start = time.perf_counter()
    for _ in range(loops):
        fn()
    return (time.perf_counter() - start) / loops


def loops_for(fn, min_time):
    loops = 1
    while True:
        t = per_call(fn, loops) * loops
        if t >= min_time or loops >= 1 << 20:
            return loops
        loops *= max(2, min(10, int(min_time / max(t, 1e-9)) + 1))


def compare(ours, peer, repetitions, min_time):
    ours(), peer()  # first use: tables, allocations, imports
    loops_a, loops_b = loops_for(ours, min_time), loops_for(peer, min_time)
    a, b = [], []
    for _ in range(repetitions):
        a.append(per_call(ours, loops_a))
        b.append(per_call(peer, loops_b))
    return statistics.median(a), statistics.median(b)


HEAP = {
    "fresh": "glibc.malloc.mmap_threshold=131072",
    "reused": "glibc.malloc.mmap_threshold=1073741824:glibc.malloc.trim_threshold=4294967296",
}


def cpu_line():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def workloads():
    rng = np.random.default_rng(1)
    f32 = np.float32
    rows = []
    for order in (10, 16, 20):
        x = rng.standard_normal(1 << order).astype(f32)
        rows.append((f"rfft 2^{order}", lambda x=x: orv.rfft(x), "numpy.fft.rfft",
                     lambda x=x: np.fft.rfft(x), 5.0 if order >= 16 else 1.0))
    if signal is None:
        return rows

    x = rng.standard_normal(65536).astype(f32)
    h = signal.firwin(128, 0.2).astype(f32)
    one = np.ones(1, f32)
    fir = orv.FirFilter(h)
    rows.append(("FIR 128 taps, 65536", lambda: fir.process(x), "scipy.signal.lfilter",
                 lambda: signal.lfilter(h, one, x), 8.0))

    # A long filter over a long signal: the fast-convolution filter in one streaming call
    # against scipy's overlap-add of the whole signal (its first len(x) outputs, a view).
    long_x = rng.standard_normal(1 << 20).astype(f32)
    h1024 = signal.firwin(1024, 0.2).astype(f32)
    fast = orv.FastFirFilter(h1024, block_size=len(long_x))
    rows.append(("FIR 1024 taps by FFT, 2^20", lambda: fast.process(long_x),
                 "scipy.signal.oaconvolve", lambda: signal.oaconvolve(long_x, h1024)[: len(long_x)],
                 3.0))

    sos = signal.butter(8, 0.2, output="sos").astype(f32)  # 4 sections
    iir = orv.IirFilter.from_sos(sos)
    rows.append(("4 biquads, 65536", lambda: iir.process(x), "scipy.signal.sosfilt",
                 lambda: signal.sosfilt(sos, x), 1.5))

    # Eight channels along the last axis, as a multi-channel recording is held.
    x8 = rng.standard_normal((8, 1 << 20)).astype(f32)
    bank = orv.IirFilter.from_sos(sos)
    rows.append(("8 ch x 4 biquads, (8, 2^20)", lambda: bank.process(x8), "scipy.signal.sosfilt",
                 lambda: signal.sosfilt(sos, x8, axis=-1), 3.0))
    bank1, bank2 = orv.IirFilter.from_sos(sos), orv.IirFilter.from_sos(sos)
    rows.append(("the same, workers=2", lambda: bank2.process(x8, workers=2),
                 "orv, workers=1", lambda: bank1.process(x8, workers=1), 1.7))

    def zero_insert(x=x):
        y = np.zeros(4 * len(x), f32)
        y[::4] = x
        return y

    rows.append(("upsample by 4, 65536", lambda: orv.upsample(x, 4), "numpy zeros + y[::4] = x",
                 zero_insert, None))
    interp = orv.MultirateFirFilter(h, up=4)
    rows.append(("interpolate by 4, 128 taps", lambda: interp.process(x), "scipy.signal.upfirdn",
                 lambda: signal.upfirdn(h, x, 4), None))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--min-time", type=float, default=0.2)
    parser.add_argument("--heap", choices=sorted(HEAP))
    parser.add_argument("--check", action="store_true", help="exit 1 when a target is missed")
    parser.add_argument("--smoke", action="store_true", help="quick run that checks nothing")
    parser.add_argument("--only", help="run the workloads whose name contains this text")
    args = parser.parse_args()
    if args.smoke:
        args.repetitions, args.min_time, args.check = 1, 0.0, False
    elif args.heap is None:
        status = 0
        for state, tunables in HEAP.items():
            print(f"== heap: {state} (GLIBC_TUNABLES={tunables})", flush=True)
            env = dict(os.environ, GLIBC_TUNABLES=tunables)
            status |= subprocess.call([sys.executable, __file__, *sys.argv[1:], "--heap", state],
                                      env=env)
            print(flush=True)
        return status

    print(f"CPU: {cpu_line()}")
    affinity = sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else []
    print(f"cores allowed: {affinity if len(affinity) <= 4 else f'{len(affinity)} cores'}")
    print(f"interpreter: {sys.executable} (Python {platform.python_version()}), numpy "
          f"{np.__version__}, scipy {scipy.__version__ if scipy else 'not installed'}, "
          f"orv {orv.__version__}")
    blas = {k: v for k, v in os.environ.items() if k.startswith("OPENBLAS")}
    if blas:
        print(f"note: {blas} is set")
    print(f"median of {args.repetitions} repetitions per side, time per call\n")
    print(f"{'workload':<28} {'orv us':>10} {'peer us':>10} {'ratio':>7} {'target':>7}  peer")
    missed = []
    for name, ours, peer_name, peer, target in workloads():
        if args.only and args.only not in name:
            continue
        a, b = compare(ours, peer, args.repetitions, args.min_time)
        ratio = b / a
        mark = ""
        if target is not None:
            mark = f">={target:g}x"
            if ratio < target:
                missed.append(name)
                mark += " MISSED"
        print(f"{name:<28} {a * 1e6:10.2f} {b * 1e6:10.2f} {ratio:6.2f}x {mark:>7}  {peer_name}")
    if args.smoke:
        return 0
    if missed:
        print(f"\ntargets missed: {', '.join(missed)}")
    return 1 if missed and args.check else 0


if __name__ == "__main__":
    sys.exit(main())
