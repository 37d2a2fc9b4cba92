# %% [markdown]
# # A spectrogram of a long multi-channel recording, on a local Dask cluster
#
# Four channels of 48 kHz "recording" (a chirp, two tones that come and go, noise), several
# chunks long, are held by two worker processes as a chunked dask array. orv.dask low-passes
# them with an IIR filter (each channel's chunks one after another, the state carried; the
# channels side by side), decimates by 4 and takes a short-time spectrum, all as lazy arrays;
# only the spectrogram comes back to this process. The script checks that the chunked result
# has the bits of one orv pass over each whole channel (exit status 1 if not) and writes a PNG.
#
# Run: `PYTHONPATH=build/release/python python3 examples/python/dask_spectrogram.py
# [--png PATH] [--seconds S] [--chunk SAMPLES]`

# %%
import argparse
import sys

import numpy as np
import scipy.signal as signal

import orv


def main():
    parser = argparse.ArgumentParser(description="orv.dask spectrogram on a local cluster")
    parser.add_argument("--png", default="orv-dask-spectrogram.png", help="where the plot goes")
    parser.add_argument("--seconds", type=float, default=30.0, help="length of the recording")
    parser.add_argument("--chunk", type=int, default=1 << 18,
                        help="samples per chunk (orv.dask.DEFAULT_CHUNK_SAMPLES suits real "
                             "sizes; the default here cuts even this short recording)")
    args = parser.parse_args()

    try:
        import dask.array as da
        import distributed

        import orv.dask as od
    except ImportError as missing:
        print(f"this example needs dask and distributed ({missing}): nothing to do")
        return 0

    # %% [markdown]
    # ## The recording, made where it is stored: on the workers, chunk by chunk
    fs = 48000.0
    channels, n = 4, int(args.seconds * fs)

    def record(block, block_info=None):
        # Samples [start, stop) of every channel in this chunk, from their global positions.
        (c0, c1), (start, stop) = block_info[0]["array-location"]
        t = np.arange(start, stop) / fs
        rows = []
        for c in range(c0, c1):
            chirp = signal.chirp(t, 200.0 + 300.0 * c, args.seconds, 5000.0)
            on = (np.sin(2 * np.pi * t / (4.0 + c)) > 0).astype(float)
            tones = on * np.sin(2 * np.pi * (1000.0 + 1200.0 * c) * t)
            tones += 0.5 * np.sin(2 * np.pi * 15000.0 * t)  # above the low-pass: removed
            rng = np.random.default_rng([c, start])
            rows.append(0.5 * chirp + 0.3 * tones + 0.01 * rng.standard_normal(t.shape[0]))
        return np.asarray(rows, dtype=np.float32)

    # %% [markdown]
    # ## The processing: low-pass at 10 kHz, decimate by 4 to 12 kHz, 512-point spectra
    sos = signal.ellip(8, 0.5, 80, 10000.0, fs=fs, output="sos")
    taps = signal.firwin(63, 0.22).astype(np.float32)  # 5.3 kHz at the 48 kHz rate
    frame, hop = 512, 128
    window = signal.get_window("hann", frame).astype(np.float32)

    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                       worker_dashboard_address="127.0.0.1:0", silence_logs=40)
    client = distributed.Client(cluster)
    try:
        x = da.zeros((channels, n), dtype=np.float32, chunks=(1, args.chunk))
        x = x.map_blocks(record, dtype=np.float32)
        low = od.sosfilt(sos, x)
        slow = od.upfirdn(taps, low, 1, 4)
        spectra = od.stft(slow, frame, hop, window)  # (channels, frames, bins), lazy
        power = da.log10(abs(spectra) ** 2 + 1e-12) * 10.0
        print(f"{channels} channels of {n} samples in {x.numblocks[1]} chunks each; "
              f"{len(dict(power.__dask_graph__()))} tasks")
        image, recording, decimated = client.compute([power, x, slow], sync=True)
    finally:
        client.close()
        cluster.close()

    # %% [markdown]
    # ## The check: one orv pass over each whole channel gives the same bits
    for c in range(channels):
        y = orv.IirFilter.from_sos(sos).process(recording[c])
        y = orv.MultirateFirFilter(taps, 1, 4).process(y[: y.shape[0] // 4 * 4])
        if not np.array_equal(y.view(np.uint32), decimated[c].view(np.uint32)):
            print(f"channel {c}: the chunked result differs from one pass")
            return 1
    print("chunked result equal to one pass, bit for bit, on every channel")

    # %% [markdown]
    # ## The plot
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib not installed: no plot")
        return 0
    rate = fs / 4
    fig, axes = plt.subplots(channels, 1, figsize=(9, 2.2 * channels), sharex=True)
    extent = (0.0, image.shape[1] * hop / rate, 0.0, rate / 2 / 1000.0)
    for c, ax in enumerate(axes):
        peak = np.max(image[c])
        shown = ax.imshow(image[c].T, origin="lower", aspect="auto", extent=extent,
                          vmin=peak - 90, vmax=peak, cmap="magma")
        ax.set_ylabel(f"ch {c}\nkHz")
    axes[-1].set_xlabel("time (s)")
    fig.colorbar(shown, ax=axes, label="dB")
    fig.suptitle("orv.dask: IIR low-pass, decimate by 4, short-time spectrum")
    fig.savefig(args.png, dpi=80)
    print(f"wrote {args.png}")
    return 0


if __name__ == "__main__":  # the worker processes import this file again
    sys.exit(main())
