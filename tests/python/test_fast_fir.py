import copy
import multiprocessing
import pickle

import numpy as np
import pytest

import orv
from support import cut_points, in_blocks, resume, signal

signal_mod = pytest.importorskip("scipy.signal")
lfilter, oaconvolve = signal_mod.lfilter, signal_mod.oaconvolve

F32, F64 = np.float32, np.float64


def normwise(got, ref):
    ref = np.asarray(ref, dtype=F64)
    return np.linalg.norm(got.astype(F64) - ref) / np.linalg.norm(ref)


def cuts(rng, n, kind, fft_size):
    """Cut points of a table of block cuts: one call, the cell length and one more, random."""
    if kind == "one":
        return []
    if kind in ("cell", "cell+1"):
        step = max(fft_size // 2, 1) + (kind == "cell+1")
        return np.arange(step, n, step)
    return cut_points(rng, n, 60)


# Taps from one to 2^14: one partition and several, and the direct method the same way.
@pytest.mark.parametrize("ntaps", [1, 31, 128, 1000, 4097, 16384])
@pytest.mark.parametrize("cut", ["one", "cell", "cell+1", "random"])
def test_fft_method_is_within_the_stated_accuracy_of_lfilter(rng, ntaps, cut):
    h, x = signal(rng, ntaps), signal(rng, max(4 * ntaps, 20000))
    ref = lfilter(h.astype(F64), [1.0], x.astype(F64))
    f = orv.FastFirFilter(h, method="fft")
    assert f.method == "fft" and f.fft_size >= 4
    got = in_blocks(f.process, x, cuts(rng, len(x), cut, f.fft_size))
    assert got.dtype == F32 and got.shape == x.shape
    assert normwise(got, ref) <= 1e-6


def test_whole_signal_matches_oaconvolve(rng):
    h, x = signal(rng, 1024), signal(rng, 1 << 16)
    ref = oaconvolve(x.astype(F64), h.astype(F64))[: len(x)]
    assert normwise(orv.FastFirFilter(h).process(x), ref) <= 1e-6


@pytest.mark.parametrize("ntaps", [1, 16, 300])
def test_direct_method_has_the_bits_of_fir_filter(rng, ntaps):
    h, x = signal(rng, ntaps), signal(rng, 5000)
    points = cut_points(rng, len(x), 30)
    f, g = orv.FastFirFilter(h, method="direct"), orv.FirFilter(h)
    assert f.method == "direct" and f.fft_size == 0
    np.testing.assert_array_equal(in_blocks(f.process, x, points), in_blocks(g.process, x, points))
    np.testing.assert_array_equal(f.history, g.history)


def test_auto_takes_the_direct_filter_for_few_taps_and_fft_for_many(rng):
    assert orv.FastFirFilter(signal(rng, 4)).method == "direct"
    assert orv.FastFirFilter(signal(rng, 1024)).method == "fft"
    assert orv.FastFirFilter(signal(rng, 1024), block_size=64).fft_size <= 128


@pytest.fixture(scope="module")
def child():
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        yield pool


@pytest.mark.parametrize("method", ["fft", "direct"])
def test_state_history_copies_pickles_reset_and_in_place(rng, child, method):
    h, x = signal(rng, 700), signal(rng, 8000)
    first, rest = x[:3333], x[3333:]
    ref = lfilter(h.astype(F64), [1.0], x.astype(F64))[3333:]
    f = orv.FastFirFilter(h, method=method)
    f.process(first)
    np.testing.assert_array_equal(f.history, first[-699:])
    g, d = copy.copy(f), copy.deepcopy(f)
    blob = pickle.dumps(f)
    expect = f.process(rest)
    assert normwise(expect, ref) <= 1e-6
    np.testing.assert_array_equal(g.process(rest), expect)
    # A copy, a pickle or a loaded history resume the stream; the fft method's cells then start
    # afresh, so its last bits may differ.
    loaded = orv.FastFirFilter(h, method=method)
    loaded.history = first[-699:]
    for other in (child.apply(resume, (blob, rest)), loaded.process(rest)):
        if method == "direct":
            np.testing.assert_array_equal(other, expect)
        else:
            assert normwise(other, ref) <= 1e-6
    y = rest.copy()
    assert d.process(y, out=y) is y
    np.testing.assert_array_equal(y, expect)
    f.reset()
    fresh = orv.FastFirFilter(h, method=method)
    np.testing.assert_array_equal(f.process(x), fresh.process(x))


@pytest.mark.parametrize("method", ["fft", "direct"])
def test_channels_along_any_axis_and_complex_signals(rng, method):
    # Each channel has its own history: rows of a (3, 2, n) block along the last axis, then the
    # same signals laid along axis 0, and a complex signal through the real taps.
    h = signal(rng, 600)
    x = signal(rng, 3 * 2 * 5000).reshape(3, 2, 5000)
    ref = lfilter(h.astype(F64), [1.0], x.astype(F64), axis=-1)
    f = orv.FastFirFilter(h, method=method)
    points = cut_points(rng, 5000, 7)
    got = np.concatenate([f.process(b) for b in np.split(x, points, axis=-1)], axis=-1)
    assert got.shape == x.shape and f.channels == (3, 2) and f.history.shape == (3, 2, 599)
    for c in np.ndindex(3, 2):
        assert normwise(got[c], ref[c]) <= 1e-6
    g = orv.FastFirFilter(h, method=method)
    moved = np.moveaxis(x, -1, 0).copy()
    np.testing.assert_array_equal(np.moveaxis(g.process(moved, axis=0), 0, -1),
                                  orv.FastFirFilter(h, method=method).process(x))
    z = (signal(rng, 4000) + 1j * signal(rng, 4000)).astype(np.complex64)
    zc = orv.FastFirFilter(h, method=method).process(z)
    assert zc.dtype == np.complex64
    zref = lfilter(h.astype(F64), [1.0], z.astype(np.complex128))
    assert normwise(zc.real, zref.real) <= 1e-6 and normwise(zc.imag, zref.imag) <= 1e-6


def test_refuses_bad_arguments(rng):
    with pytest.raises(ValueError, match="method"):
        orv.FastFirFilter([1.0, 2.0], method="fast")
    with pytest.raises(orv.Error, match="taps is empty") as info:
        orv.FastFirFilter(np.zeros(0, F32))
    assert info.value.context == "Invalid array length"
    with pytest.raises(orv.Error, match="fft_size"):
        orv.FastFirFilter([1.0, 2.0], method="fft", fft_size=48)
    with pytest.raises(ValueError, match="one-dimensional"):
        orv.FastFirFilter(np.ones((2, 3)))
    f = orv.FastFirFilter(signal(rng, 100), method="fft")
    with pytest.raises(ValueError, match="history must have shape"):
        f.history = np.zeros(3, F32)
    f.process(np.ones(10, F32))
    with pytest.raises(TypeError):  # the first block made it a real filter
        f.process(np.ones(10, np.complex64))
    with pytest.raises(ValueError, match="shape"):
        f.process(np.ones(10, F32), out=np.empty(9, F32))
