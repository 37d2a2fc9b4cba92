# %% [markdown]
# # Design with scipy, filter with orv
#
# A filter designed with `scipy.signal` runs through orv's stateful filters block by block, as a
# stream would arrive; orv's FFT and vector functions measure the spectra. The script checks its
# own results (exit status 1 when a measurement misses the design by more than 1 dB) and plots
# the spectra to a PNG when matplotlib is installed, else prints the table only.
#
# Run: `PYTHONPATH=build/release/python python3 examples/python/design_and_filter.py
# [--png PATH] [--no-plot] [--seed N]`

# %%
import argparse
import sys

import numpy as np
import scipy.signal as signal

import orv

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("--png", default="orv-python-example.png", help="where the plot goes")
parser.add_argument("--no-plot", action="store_true", help="print the table only")
parser.add_argument("--seed", type=int, default=7)
args = parser.parse_args()

# %% [markdown]
# ## The signal: two tones in white noise at 48 kHz
# One tone in the pass band (1 kHz), one in the stop band (12 kHz), each at 0 dB.

# %%
fs = 48000.0
n = 1 << 16
# Each tone on a bin centre, so the window's scalloping does not blur the levels.
tones = tuple(round(f * n / fs) * fs / n for f in (1000.0, 12000.0))
t = np.arange(n) / fs
rng = np.random.default_rng(args.seed)
x = sum(np.sin(2 * np.pi * f * t) for f in tones) + 0.01 * rng.standard_normal(n)
x = x.astype(np.float32)

# %% [markdown]
# ## The designs: a windowed-sinc FIR and an elliptic IIR low-pass at 5 kHz

# %%
cutoff = 5000.0
taps = signal.firwin(129, cutoff, fs=fs)
sos = signal.ellip(8, 0.5, 80, cutoff, fs=fs, output="sos")

fir = orv.FirFilter(taps)
iir = orv.IirFilter.from_sos(sos)
blocks = np.array_split(x, 37)  # uneven blocks, as a stream delivers them
y_fir = np.concatenate([fir.process(b) for b in blocks])
y_iir = np.concatenate([iir.process(b) for b in blocks])

# The same designs in scipy, in double precision, on the whole signal at once.
ref_fir = signal.lfilter(taps, 1.0, x.astype(np.float64))
ref_iir = signal.sosfilt(sos, x.astype(np.float64))
dev_fir = np.max(np.abs(y_fir - ref_fir)) / np.max(np.abs(ref_fir))
dev_iir = np.max(np.abs(y_iir - ref_iir)) / np.max(np.abs(ref_iir))
print(f"largest deviation from scipy (relative to the peak): FIR {dev_fir:.1e}, IIR {dev_iir:.1e}")

# %% [markdown]
# ## Spectra: Hann window, orv.rfft, magnitude in dB through orv's vector functions

# %%
window = signal.windows.hann(n, sym=False).astype(np.float32)
gain = window.sum() / 2  # a full-scale sine's peak in the windowed spectrum


def spectrum_db(samples):
    spectrum = orv.rfft(samples * window)
    mag, _ = orv.cart_to_polar(spectrum)
    mag = orv.threshold(orv.scale(mag, 1 / gain), 1e-12)  # no log of zero
    return orv.scale(orv.log(mag), 20 / np.log(10))


freqs = np.arange(n // 2 + 1) * fs / n
spectra = {"input": spectrum_db(x), "FIR": spectrum_db(y_fir), "IIR": spectrum_db(y_iir)}

# What the designs predict at the tones.
_, h_fir = signal.freqz(taps, worN=np.array(tones), fs=fs)
_, h_iir = signal.sosfreqz(sos, worN=np.array(tones), fs=fs)
predicted = {"FIR": 20 * np.log10(np.abs(h_fir)), "IIR": 20 * np.log10(np.abs(h_iir))}

# %%
print(f"{'tone Hz':>8} {'input':>8} {'FIR':>8} {'design':>8} {'IIR':>8} {'design':>8}   (dB)")
failed = False
for i, f in enumerate(tones):
    k = int(round(f * n / fs))
    level = {name: spectrum[k - 2 : k + 3].max() for name, spectrum in spectra.items()}
    print(
        f"{f:8.0f} {level['input']:8.2f} {level['FIR']:8.2f} {predicted['FIR'][i]:8.2f}"
        f" {level['IIR']:8.2f} {predicted['IIR'][i]:8.2f}"
    )
    for name in ("FIR", "IIR"):
        # Deep in the stop band the noise floor, not the design, sets the level.
        expect = max(predicted[name][i], -70.0)
        if predicted[name][i] > -70.0 and abs(level[name] - level["input"] - expect) > 1.0:
            print(f"  {name} at {f:.0f} Hz misses the design by more than 1 dB")
            failed = True
        if predicted[name][i] <= -70.0 and level[name] > -55.0:
            print(f"  {name} at {f:.0f} Hz is not attenuated")
            failed = True
if max(dev_fir, dev_iir) > 1e-4:
    print("orv and scipy disagree")
    failed = True

# %% [markdown]
# ## Plot (when matplotlib is installed)

# %%
if not args.no_plot:
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: no plot")
    else:
        fig, ax = plt.subplots(figsize=(8, 4.5))
        for name, spectrum in spectra.items():
            ax.plot(freqs / 1000, spectrum, label=name, linewidth=0.8)
        ax.set_xlabel("frequency (kHz)")
        ax.set_ylabel("level (dB re full-scale sine)")
        ax.set_ylim(-140, 10)
        ax.set_xlim(0, fs / 2000)
        ax.grid(alpha=0.3)
        ax.legend()
        ax.set_title("Two tones in noise, low-passed at 5 kHz by orv")
        fig.tight_layout()
        fig.savefig(args.png, dpi=100)
        print(f"plot written to {args.png}")

sys.exit(1 if failed else 0)
