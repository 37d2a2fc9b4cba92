"""orv.dask on a local cluster of 1 and 2 worker processes, against one orv pass and scipy on Dask.

Samples per second (input samples over wall time) for five workloads on float32 arrays held
by the workers (persisted before the clock starts; the results stay on the workers, as in a
pipeline that stores them), 16 channels of two chunks each: a 255-tap FIR (direct, with the
one pass's bits; and method="auto", which takes fast convolution as FastFirFilter chooses it),
an IIR of four biquads (channels side by side, each channel's chunks in turn), a Hann
short-time spectrum (1024-sample frames, hop 256) and a decimate-by-4 FIR of 127 taps. Beside
them: the one-process orv call over each whole channel in this process, and what a scipy user
writes on Dask (map_overlap with oaconvolve, sosfilt per channel with its zi passed on, frames
with scipy.fft.rfft, upfirdn). Every figure is the median of the repetitions, all contenders
alternating within a repetition. Targets: one worker >= 0.8x one pass, two workers >= 1.7x one
worker, orv.dask ahead of scipy-on-Dask, for every workload.

    PYTHONPATH=build/release/python taskset -c 13,14 /usr/bin/python3 bench/python/bench_dask.py

The workers inherit the process's CPU set; each worker is then held to one CPU of it (worker i
to the i-th), so that two workers never share a core. Options: --repetitions N (default 5),
--check (exit status 1 when a target is missed), --smoke (small arrays, one repetition, for CI;
checks nothing).
"""

import argparse
import os
import platform
import statistics
import sys
import time

import numpy as np

try:
    import dask.array as da
    import distributed
    import scipy.fft
    import scipy.signal as signal
except ImportError as missing:  # pragma: no cover - reported, not failed
    print(f"bench_dask needs dask, distributed and scipy ({missing}): skipped")
    sys.exit(0)

import orv
import orv.dask as od

FIR_TAPS = signal.firwin(255, 0.2).astype(np.float32)
SOS = signal.butter(8, 0.1, output="sos")
FRAME, HOP = 1024, 256
WINDOW = signal.get_window("hann", FRAME).astype(np.float32)
DECIM_TAPS = signal.firwin(127, 0.2).astype(np.float32)
DOWN = 4


def noise(block, block_info=None):
    seed = hash(tuple(block_info[0]["chunk-location"])) % (2**32)
    return np.random.default_rng(seed).standard_normal(block.shape, dtype=np.float32)


# ---- what a scipy user writes on Dask --------------------------------------------------------


def _oaconvolve_block(block, taps):
    # The block arrives with num_taps - 1 samples of the previous one (none for the first);
    # map_overlap trims the outputs of those.
    return signal.oaconvolve(block, taps[None, :], mode="full", axes=-1)[:, : block.shape[-1]]


def scipy_fir(x):
    return x.map_overlap(_oaconvolve_block, depth={0: 0, 1: (len(FIR_TAPS) - 1, 0)},
                         boundary="none", dtype=np.float32, taps=FIR_TAPS)


def _sosfilt_step(block, previous):
    zi = np.zeros((SOS.shape[0], 2)) if previous is None else previous[1]
    y, zf = signal.sosfilt(SOS, block[0], zi=zi)
    return y.astype(np.float32)[None, :], zf


def scipy_iir(x):
    # Per channel, chunk after chunk, the state passed on as sosfilt's zi.
    import dask

    step = dask.delayed(_sosfilt_step, pure=True)
    rows = []
    for r, blocks in enumerate(x.to_delayed()):
        previous, outs = None, []
        for j, block in enumerate(blocks):
            previous = step(block, previous)
            outs.append(da.from_delayed(previous[0], (1, x.chunks[1][j]), dtype=np.float32))
        rows.append(da.concatenate(outs, axis=1))
    return da.concatenate(rows, axis=0)


def _frames_block(block, frames):
    views = np.lib.stride_tricks.sliding_window_view(block, FRAME, axis=-1)
    return scipy.fft.rfft(views[:, : frames * HOP : HOP] * WINDOW, axis=-1, workers=1)


def scipy_stft(x):
    # Chunks are whole numbers of hops: a chunk's frames start in it and read FRAME - HOP
    # samples of the next.
    n = x.shape[1]
    total = (n - FRAME) // HOP + 1
    sizes, start = [], 0
    for c in x.chunks[1]:
        sizes.append(min(c // HOP, total - start // HOP))
        start += c
    grown = da.overlap.overlap(x, depth={0: 0, 1: (0, FRAME - HOP)}, boundary="none")
    blocks = [grown.blocks[:, j].map_blocks(_frames_block, frames, chunks=(1, frames,
                                            FRAME // 2 + 1), new_axis=2, dtype=np.complex64)
              for j, frames in enumerate(sizes)]
    return da.concatenate(blocks, axis=1)


def _upfirdn_block(block, halo, block_info=None):
    if block_info[0]["chunk-location"][1] == 0:
        halo = 0  # the first chunk has no samples before it: the filter starts from zeros
    y = signal.upfirdn(DECIM_TAPS, block, 1, DOWN, axis=-1).astype(np.float32)
    n = (block.shape[-1] - halo) // DOWN
    return y[:, halo // DOWN : halo // DOWN + n]


def scipy_decimate(x):
    halo = -(-(len(DECIM_TAPS) - 1) // DOWN) * DOWN
    grown = da.overlap.overlap(x, depth={0: 0, 1: (halo, 0)}, boundary="none")
    chunks = (x.chunks[0], tuple(c // DOWN for c in x.chunks[1]))
    return grown.map_blocks(_upfirdn_block, halo, chunks=chunks, dtype=np.float32)


# ---- the contenders -------------------------------------------------------------------------


def one_pass(name, x):
    if name == "FIR":
        return [orv.FirFilter(FIR_TAPS).process(row) for row in x]
    if name == "FIR auto":
        return [orv.FastFirFilter(FIR_TAPS, "auto", block_size=x.shape[1]).process(row)
                for row in x]
    if name == "IIR":
        return [orv.IirFilter.from_sos(SOS).process(row) for row in x]
    if name == "STFT":
        count = (x.shape[1] - FRAME) // HOP + 1
        views = np.lib.stride_tricks.sliding_window_view(x, FRAME, axis=-1)
        return [orv.rfft(views[r, : count * HOP : HOP] * WINDOW) for r in range(x.shape[0])]
    return [orv.MultirateFirFilter(DECIM_TAPS, 1, DOWN).process(row) for row in x]


ORV = {
    "FIR": lambda x: od.fir_filter(FIR_TAPS, x),
    "FIR auto": lambda x: od.fir_filter(FIR_TAPS, x, method="auto"),
    "IIR": lambda x: od.sosfilt(SOS, x),
    "STFT": lambda x: od.stft(x, FRAME, HOP, WINDOW),
    "decimator": lambda x: od.upfirdn(DECIM_TAPS, x, 1, DOWN),
}
SCIPY = {"FIR": scipy_fir, "FIR auto": scipy_fir, "IIR": scipy_iir, "STFT": scipy_stft, "decimator": scipy_decimate}


def timed_persist(client, lazy):
    start = time.perf_counter()
    result = client.persist(lazy)
    distributed.wait(result, timeout=600)
    elapsed = time.perf_counter() - start
    del result
    return elapsed


def start_cluster(workers, cpus):
    cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                       worker_dashboard_address="127.0.0.1:0", memory_limit=0,
                                       silence_logs=40)
    client = distributed.Client(cluster)
    client.wait_for_workers(workers, timeout=120)
    for i, address in enumerate(sorted(client.scheduler_info()["workers"])):
        client.run(os.sched_setaffinity, 0, {cpus[i % len(cpus)]}, workers=[address])
    return cluster, client


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--chunk", type=int, default=od.DEFAULT_CHUNK_SAMPLES)
    parser.add_argument("--check", action="store_true", help="exit 1 when a target is missed")
    parser.add_argument("--smoke", action="store_true", help="quick run that checks nothing")
    args = parser.parse_args()
    chunk = 1 << 14 if args.smoke else args.chunk
    repetitions = 1 if args.smoke else args.repetitions
    # 16 channels of two chunks each: the FIR, the spectrum and the decimator cross a cut in
    # every channel; the IIR runs the channels side by side, each channel's chunks in turn.
    shape = (16, 2 * chunk)
    cpus = sorted(os.sched_getaffinity(0))

    local = np.random.default_rng(1).standard_normal(shape, dtype=np.float32)
    clusters = {w: start_cluster(w, cpus) for w in (1, 2)}
    arrays = {}
    for w, (_, client) in clusters.items():
        x = da.zeros(shape, dtype=np.float32, chunks=(1, chunk)).map_blocks(noise,
                                                                          dtype=np.float32)
        arrays[w] = client.persist(x)
        distributed.wait(arrays[w], timeout=600)
        client.rebalance(arrays[w])  # as many chunks on each worker, as storage would hold

    times = {}
    # Repetition 0 is not counted: the workers import orv.dask and scipy on their first tasks,
    # and their allocators take the pages the later repetitions reuse.
    for repetition in range(repetitions + 1):
        for name in ORV:
            start = time.perf_counter()
            one_pass(name, local)
            if repetition:
                times.setdefault((name, "one pass"), []).append(time.perf_counter() - start)
            for w, (_, client) in clusters.items():
                for peer, build in (("orv.dask", ORV[name]), ("scipy-on-Dask", SCIPY[name])):
                    elapsed = timed_persist(client, build(arrays[w]))
                    if repetition:
                        times.setdefault((name, f"{peer} {w}w"), []).append(elapsed)
    for _, (cluster, client) in clusters.items():
        client.close()
        cluster.close()

    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as info:
            cpu = next(line.split(":", 1)[1].strip() for line in info if "model name" in line)
    except (OSError, StopIteration):
        pass
    print(f"CPU: {cpu}; CPUs {cpus}; chunks of {chunk} samples; {repetitions} repetitions")
    missed = []
    # The median is the figure the targets are checked on; the best repetition shows what the
    # same run gives where other work on the machine took less of its CPUs.
    for label, pick in (("median", statistics.median), ("best", min)):
        print(f"{label:10} {'one pass':>9} {'orv 1w':>8} {'orv 2w':>8} {'scipy 1w':>9} "
              f"{'scipy 2w':>9}   {'1w/pass':>7} {'2w/1w':>6} {'vs scipy 1w/2w':>14}  "
              f"(Msamples/s)")
        for name in ORV:
            n = int(np.prod(shape))
            rate = {k[1]: n / pick(v) / 1e6 for k, v in times.items() if k[0] == name}
            r1, r2 = rate["orv.dask 1w"], rate["orv.dask 2w"]
            s1, s2 = rate["scipy-on-Dask 1w"], rate["scipy-on-Dask 2w"]
            ratios = (r1 / rate["one pass"], r2 / r1, r1 / s1, r2 / s2)
            print(f"{name:10} {rate['one pass']:9.1f} {r1:8.1f} {r2:8.1f} {s1:9.1f} {s2:9.1f}   "
                  f"{ratios[0]:7.2f} {ratios[1]:6.2f} {ratios[2]:7.2f}/{ratios[3]:.2f}")
            if label != "median":
                continue
            for value, target, what in ((ratios[0], 0.8, "1 worker / one pass"),
                                        (ratios[1], 1.7, "2 workers / 1 worker"),
                                        (ratios[2], 1.0, "1 worker / scipy"),
                                        (ratios[3], 1.0, "2 workers / scipy")):
                if value < target:
                    missed.append(f"{name}: {what} {value:.2f} < {target}")
    for line in missed:
        print("missed:", line)
    if args.check and missed and not args.smoke:
        sys.exit(1)


if __name__ == "__main__":
    main()
