"""Arrays of many channels along any axis, complex signals through real taps, workers."""

import pickle
import warnings

import numpy as np
import pytest

import orv
from support import cut_points, signal

signal_mod = pytest.importorskip("scipy.signal")

F32, F64, C64 = np.float32, np.float64, np.complex64


def makers(rng):
    h = signal(rng, 31)
    b, a = signal_mod.cheby1(3, 1.0, 0.4)
    sos = signal_mod.butter(6, 0.2, output="sos")
    return {
        "fir": (lambda **k: orv.FirFilter(h, **k),
                lambda x, axis: signal_mod.lfilter(h.astype(F64), [1.0], x, axis=axis)),
        "multirate": (lambda **k: orv.MultirateFirFilter(h, up=3, down=2, **k),
                      lambda x, axis: signal_mod.upfirdn(h.astype(F64), x, 3, 2, axis=axis)),
        "iir": (lambda **k: orv.IirFilter(b, a, **k),
                lambda x, axis: signal_mod.lfilter(b, a, x, axis=axis)),
        "sos": (lambda **k: orv.IirFilter.from_sos(sos, **k),
                lambda x, axis: signal_mod.sosfilt(sos, x, axis=axis)),
    }


KINDS = ["fir", "multirate", "iir", "sos"]


def trim_like(ref, got, axis):
    return np.take(ref, np.arange(got.shape[axis]), axis=axis)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("shape, axis", [((3, 400), -1), ((400, 2, 3), 0), ((2, 401, 3), 1)])
def test_channels_along_an_axis_match_scipy_and_each_channel_alone(rng, kind, shape, axis):
    make, reference = makers(rng)[kind]
    x = signal(rng, shape).reshape(shape)
    y = make().process(x, axis=axis)
    ref = trim_like(reference(x.astype(F64), axis), y, axis)
    assert y.shape == ref.shape and y.dtype == F32
    np.testing.assert_allclose(y, ref, rtol=0, atol=2e-5 * np.abs(ref).max())
    # Every channel is the 1-D filter of its own signal, to the bit.
    moved, ymoved = np.moveaxis(x, axis, -1), np.moveaxis(y, axis, -1)
    for index in np.ndindex(moved.shape[:-1]):
        np.testing.assert_array_equal(ymoved[index], make().process(moved[index]))


@pytest.mark.parametrize("kind", KINDS)
def test_channels_cut_anywhere_give_one_call(rng, kind):
    make, _ = makers(rng)[kind]
    x = signal(rng, 4 * 999).reshape(4, 999)
    one = make().process(x)
    f = make()
    points = cut_points(rng, 999, 30)
    got = np.concatenate([f.process(piece) for piece in np.split(x, points, axis=1)], axis=1)
    np.testing.assert_allclose(got, one, rtol=0, atol=16 * np.spacing(np.abs(one).max()))
    if kind != "iir" and kind != "sos":  # FIR bits never depend on the cut
        np.testing.assert_array_equal(got, one)


@pytest.mark.parametrize("kind", KINDS)
def test_complex_signals_are_their_parts_filtered_alone(rng, kind):
    make, reference = makers(rng)[kind]
    z = signal(rng, 2 * 500, C64).reshape(2, 500)
    f = make()
    got = f.process(z)
    assert got.dtype == C64 and f.dtype == C64
    np.testing.assert_array_equal(got.real, make().process(z.real))
    np.testing.assert_array_equal(got.imag, make().process(z.imag))
    ref = trim_like(reference(z.astype(np.complex128), -1), got, -1)
    np.testing.assert_allclose(got, ref, rtol=0, atol=2e-5 * np.abs(ref).max())
    # The state follows the kind, and pickles carry it.
    g = pickle.loads(pickle.dumps(f))
    np.testing.assert_array_equal(g.process(z), f.process(z))


@pytest.mark.parametrize("kind", KINDS)
def test_workers_do_not_change_the_bits(rng, kind):
    make, _ = makers(rng)[kind]
    x = signal(rng, 7 * 3000).reshape(7, 3000)
    one = make().process(x)
    for workers in (2, 3, 16, -1):
        np.testing.assert_array_equal(make().process(x, workers=workers), one)
    y = signal(rng, 5 * 256).reshape(5, 256)
    np.testing.assert_array_equal(orv.rfft(y, workers=3), orv.rfft(y))
    np.testing.assert_array_equal(orv.irfft(orv.rfft(y), workers=2), orv.irfft(orv.rfft(y)))


def test_state_properties_follow_the_channels(rng):
    sos = signal_mod.butter(4, 0.2, output="sos")
    x = signal(rng, 6 * 300).reshape(2, 3, 300)
    f = orv.IirFilter.from_sos(sos)
    assert f.channels is None and f.zi.shape == (2, 2)
    f.process(x[..., :150])
    assert f.channels == (2, 3) and f.zi.shape == (2, 3, 2, 2) and f.state.shape == (2, 3, 4)
    _, zf = signal_mod.sosfilt(sos, x[..., :150].astype(F64), zi=np.zeros((2, 2, 3, 2)))
    np.testing.assert_allclose(f.zi, np.moveaxis(zf, 0, 2), rtol=0, atol=1e-5)
    # One channel's zi loads into a filter of that one channel.
    g = orv.IirFilter.from_sos(sos)
    g.zi = f.zi[1, 2]
    np.testing.assert_array_equal(g.process(x[1, 2, 150:]), f.process(x[..., 150:])[1, 2])

    fir = orv.FirFilter(np.ones(5), channels=4)
    assert fir.history.shape == (4, 4)
    fir.history = np.arange(16.0).reshape(4, 4)
    np.testing.assert_array_equal(fir.process(np.zeros((4, 1)))[:, 0],
                                  np.arange(16.0).reshape(4, 4).sum(axis=1))
    with pytest.raises(ValueError, match="channels"):
        fir.process(np.zeros((3, 1)))


def test_a_real_state_then_a_complex_block_keeps_the_real_part(rng):
    sos = signal_mod.butter(4, 0.2, output="sos")
    z = signal(rng, 400, C64)
    zi = (signal_mod.sosfilt_zi(sos) * z[0].real).astype(F32)
    f = orv.IirFilter.from_sos(sos)
    f.zi = zi
    got = f.process(z)
    ref, _ = signal_mod.sosfilt(sos, z.astype(np.complex128), zi=zi.astype(np.complex128))
    np.testing.assert_allclose(got, ref, rtol=0, atol=1e-5 * np.abs(ref).max())


def test_upsampler_and_downsampler_along_an_axis(rng):
    x = signal(rng, 3 * 100).reshape(100, 3)
    up = orv.Upsampler(4, phase=1)
    y = up.process(x, axis=0)
    expect = np.zeros((400, 3), F32)
    expect[1::4] = x
    np.testing.assert_array_equal(y, expect)
    assert pickle.loads(pickle.dumps(up)).process(x, axis=0).tobytes() == y.tobytes()
    d = orv.Downsampler(3, phase=2)
    got = np.concatenate([d.process(x[:50], axis=0), d.process(x[50:], axis=0)])
    np.testing.assert_array_equal(got, x[2::3])
    np.testing.assert_array_equal(orv.downsample(x, 3, 1, axis=0), x[1::3])


@pytest.mark.parametrize("design, form, warns", [
    (lambda: signal_mod.butter(2, 5e-5, output="sos"), "sos", True),
    (lambda: signal_mod.butter(8, 0.2, output="sos"), "sos", False),
    (lambda: signal_mod.butter(3, 1e-3), "ba", True),
    (lambda: signal_mod.butter(4, 0.3), "ba", False),
])
def test_float32_rounding_that_makes_a_design_unstable_warns(design, form, warns):
    d = design()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        orv.IirFilter.from_sos(d) if form == "sos" else orv.IirFilter(*d)
    texts = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
    assert bool(texts) == warns, texts
    if warns:
        assert ("section 0" if form == "sos" else "denominator") in texts[0]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("options", [{}, {"dtype": C64}, {"dtype": F32}, {"channels": (2, 1)},
                                     {"channels": 3, "dtype": C64}])
def test_fresh_filters_pickle_with_their_kind_and_channels(rng, kind, options):
    # A filter made complex by dtype= before any block once pickled into a refused state.
    make, _ = makers(rng)[kind]
    f = make(**options)
    g = pickle.loads(pickle.dumps(f))
    assert (g.dtype, g.channels) == (f.dtype, f.channels)
    channels = options.get("channels", ())
    shape = (channels,) if isinstance(channels, int) else channels
    dtype = C64 if options.get("dtype") is C64 else F32
    x = signal(rng, (*shape, 300), dtype).reshape(*shape, 300)
    np.testing.assert_array_equal(g.process(x), f.process(x))
