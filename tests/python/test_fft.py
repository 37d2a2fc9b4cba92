
import os

import numpy as np
import pytest

import orv
from support import run_threads, signal

EPS = np.finfo(np.float32).eps


def rel_rms(got, ref):
    return np.linalg.norm(got - ref) / np.linalg.norm(ref)


def fft_bound(n):
    # A float32 FFT's relative RMS error grows like eps * log2(n); 2 is a loose constant for
    # radix-2/4 butterflies with double-precision twiddles.
    return 2 * EPS * max(1, np.log2(n))


@pytest.mark.parametrize("order", [0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 16, 20])
def test_rfft_and_irfft_match_numpy(rng, order):
    n = 1 << order
    x = signal(rng, n)
    spectrum = orv.rfft(x)
    ref = np.fft.rfft(x.astype(np.float64))
    assert spectrum.dtype == np.complex64 and spectrum.shape == (n // 2 + 1,)
    assert rel_rms(spectrum, ref) <= fft_bound(n)

    y = orv.irfft(spectrum, n)
    assert y.dtype == np.float32 and y.shape == (n,)
    assert rel_rms(y, np.fft.irfft(spectrum.astype(np.complex128), n)) <= fft_bound(n)
    assert rel_rms(y, x) <= 2 * fft_bound(n)


def test_batches_along_the_last_axis(rng):
    x = signal(rng, 3 * 4 * 256).reshape(3, 4, 256)
    spectrum = orv.rfft(x)
    assert spectrum.shape == (3, 4, 129)
    for idx in np.ndindex(3, 4):
        np.testing.assert_array_equal(spectrum[idx], orv.rfft(x[idx]))
    np.testing.assert_array_equal(orv.irfft(spectrum)[1, 2], orv.irfft(spectrum[1, 2]))


@pytest.mark.parametrize("n, length", [(64, 40), (64, 100), (128, 128)])
def test_n_pads_or_truncates_like_numpy(rng, n, length):
    x = signal(rng, length)
    ref = np.fft.rfft(x.astype(np.float64), n)
    assert rel_rms(orv.rfft(x, n), ref) <= fft_bound(n)
    spectrum = ref.astype(np.complex64)
    # irfft's n: the spectrum is cut or zero-filled to n // 2 + 1 values first.
    for m in (n // 2, n, 2 * n):
        got = orv.irfft(spectrum, m)
        assert got.shape == (m,)
        assert rel_rms(got, np.fft.irfft(ref, m)) <= 2 * fft_bound(m)


@pytest.mark.parametrize("norm", [None, "backward", "ortho", "forward"])
def test_norm_scales_like_numpy(rng, norm):
    x = signal(rng, 512)
    spectrum = orv.rfft(x, norm=norm)
    assert rel_rms(spectrum, np.fft.rfft(x.astype(np.float64), norm=norm)) <= fft_bound(512)
    back = orv.irfft(spectrum, norm=norm)
    assert rel_rms(back, np.fft.irfft(spectrum.astype(np.complex128), norm=norm)) <= fft_bound(512)


def test_out_receives_the_result(rng):
    x = signal(rng, 256)
    out = np.full(129, 7 + 7j, np.complex64)
    assert orv.rfft(x, out=out) is out
    np.testing.assert_array_equal(out, orv.rfft(x))
    back = np.empty(256, np.float32)
    assert orv.irfft(out, out=back) is back
    np.testing.assert_array_equal(back, orv.irfft(out))


def test_out_sharing_memory_with_the_input(rng):
    # out's first row starts where x does: the rows must still come from the untouched input.
    x = signal(rng, 4 * 64).reshape(4, 64)
    expect = orv.rfft(x)
    raw = np.zeros(4 * 33 * 2, np.float32)
    raw[: x.size] = x.ravel()
    out = raw.view(np.complex64).reshape(4, 33)
    orv.rfft(raw[: x.size].reshape(4, 64), out=out)
    np.testing.assert_array_equal(out, expect)


def test_input_is_left_unchanged(rng):
    x = signal(rng, 1024)
    spectrum = orv.rfft(x)
    x0, spectrum0 = x.copy(), spectrum.copy()
    orv.irfft(spectrum)
    np.testing.assert_array_equal(x, x0)
    np.testing.assert_array_equal(spectrum, spectrum0)


@pytest.mark.parametrize("n", [0, 3, 1000, 1025])
def test_sizes_other_than_powers_of_two_are_refused(n):
    with pytest.raises(ValueError, match="power of two"):
        orv.rfft(np.ones(max(n, 1), np.float32), n)
    with pytest.raises(ValueError, match="power of two"):
        orv.rfft(np.ones(n, np.float32))


def test_threads_give_the_serial_results(rng):
    # Every order is new to the table cache when the threads start, so first uses race too.
    signals = [signal(rng, 1 << order) for order in (13, 14, 15, 17, 18, 19) for _ in range(3)]
    results = [None] * len(signals)

    def work(i):
        for _ in range(3):
            results[i] = orv.irfft(orv.rfft(signals[i]))

    run_threads(work, len(signals))
    for x, got in zip(signals, results):
        np.testing.assert_array_equal(got, orv.irfft(orv.rfft(x)))


@pytest.mark.parametrize("shape", [(1, 5), (1, 1, 9), (3, 1, 5), (1,)])
def test_leading_axes_of_size_one_are_kept(shape):
    # irfft of one row once dropped them: (1, 5) gave (8,).
    spectrum = np.ones(shape, np.complex64)
    n = 2 * (shape[-1] - 1) or 1
    assert orv.irfft(spectrum, n).shape == np.fft.irfft(spectrum, n).shape
    assert orv.rfft(np.ones(shape, np.float32), 8).shape == np.fft.rfft(np.ones(shape), 8).shape


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")
def test_transform_cache_keeps_no_large_size_or_work_buffer():
    # Every size once kept a transform object with an unused (n + 2)-float buffer and both
    # table kinds forever: 2.4 GB stayed after one rfft of n=2**28.
    orv.clear_fft_cache()
    before = resident_bytes()
    orv.rfft(np.ones(8, np.float32), n=2**25)  # result freed at once
    assert resident_bytes() - before < 32 << 20
    assert 2**25 not in orv.fft_cache_sizes()


def test_transform_cache_is_least_recently_used_within_its_limit(rng):
    x = signal(rng, 1 << 12)
    expect = {n: orv.rfft(x, n) for n in (1 << 10, 1 << 11, 1 << 12)}
    orv.clear_fft_cache()
    assert orv.fft_cache_sizes() == []
    old = orv.set_fft_cache_limit(3 << 11)
    try:
        for n in (1 << 10, 1 << 11, 1 << 10, 1 << 12):
            np.testing.assert_array_equal(orv.rfft(x, n), expect[n])
        # 2^12 + 2^10 fit in 3 * 2^11 points; 2^11, used least recently, went.
        assert orv.fft_cache_sizes() == [1 << 12, 1 << 10]
        orv.set_fft_cache_limit(0)
        assert orv.fft_cache_sizes() == []
        np.testing.assert_array_equal(orv.rfft(x, 1 << 11), expect[1 << 11])  # built again
    finally:
        orv.set_fft_cache_limit(old)
