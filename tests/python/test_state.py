"""Filter state as scipy and Dask see it: zi, the raw delay line, history, tokens."""

import copy

import numpy as np
import pytest

import orv
from support import signal

signal_mod = pytest.importorskip("scipy.signal")

F32, F64, C64, C128 = np.float32, np.float64, np.complex64, np.complex128

# (name, factory of (filter maker, scipy runner)): the runner takes (x, zi) and gives (y, zf).
def _sos(sos):
    sos = np.asarray(sos, F32).astype(F64)
    unit = sos / sos[:, 3:4]  # scipy takes a0 = 1 only
    return (lambda dtype: orv.IirFilter.from_sos(sos, dtype=dtype),
            lambda x, zi: signal_mod.sosfilt(unit, x, zi=zi),
            lambda: signal_mod.sosfilt_zi(unit))


def _ba(b, a):
    b, a = np.asarray(b, F32).astype(F64), np.asarray(a, F32).astype(F64)
    return (lambda dtype: orv.IirFilter(b, a, dtype=dtype),
            lambda x, zi: signal_mod.lfilter(b, a, x, zi=zi),
            lambda: signal_mod.lfilter_zi(b, a))


DESIGNS = {
    "butter6 sos": lambda: _sos(signal_mod.butter(6, 0.25, output="sos")),
    "ellip5 sos (first-order section)": lambda: _sos(signal_mod.ellip(5, 0.5, 40, 0.3,
                                                                      output="sos")),
    "sections with b0 and a0 not 1": lambda: _sos(
        signal_mod.butter(4, 0.3, output="sos") * [[2.0] * 3 + [0.5] * 3, [0.25] * 3 + [4] * 3]),
    "cheby3 ba": lambda: _ba(*signal_mod.cheby1(3, 1.0, 0.4)),
    "longer b, a0=2": lambda: _ba([0.2, 0.3, 0.1, 0.05], [2.0, -0.9]),
}


def close(got, ref):
    np.testing.assert_allclose(got, ref, rtol=0, atol=2e-5 * max(1.0, np.abs(ref).max()))


@pytest.mark.parametrize("dtype", [F32, C64])
@pytest.mark.parametrize("name", DESIGNS)
def test_zi_reads_and_loads_scipy_state(rng, name, dtype):
    make, scipy_run, steady = DESIGNS[name]()
    wide = C128 if dtype == C64 else F64
    x = signal(rng, 700, dtype)
    f = make(dtype)
    assert f.zi.dtype == dtype and np.all(f.zi == 0)
    f.process(x[:333])
    _, zf = scipy_run(x[:333].astype(wide), np.zeros(f.zi.shape, wide))
    assert f.zi.shape == zf.shape
    close(f.zi, zf)

    # A steady state from scipy: the step response starts settled, as sosfilt/lfilter's does.
    g = make(dtype)
    zi = (steady() * x[0]).astype(wide)
    g.zi = zi
    close(g.zi, zi)
    ref, _ = scipy_run(x.astype(wide), zi)
    close(g.process(x), ref)


def test_zi_and_state_refuse_the_wrong_shape_and_kind():
    f = orv.IirFilter.from_sos(signal_mod.butter(4, 0.3, output="sos"), dtype=F32)
    assert f.zi.shape == (2, 2) and f.state.shape == (f.state_size,) == (4,)
    with pytest.raises(ValueError, match=r"zi must have shape \(2, 2\)"):
        f.zi = np.zeros(3)
    with pytest.raises(ValueError, match=r"state must have shape \(4,\)"):
        f.state = np.zeros(3)
    with pytest.raises(TypeError, match="complex"):
        f.zi = np.zeros((2, 2), C64)


@pytest.mark.parametrize("complex_signal", [False, True])
def test_state_carries_a_stream_to_another_filter(rng, complex_signal):
    sos = signal_mod.butter(5, 0.2, output="sos")
    dtype = C64 if complex_signal else F32
    x = signal(rng, 1000, dtype)
    f = orv.IirFilter.from_sos(sos, dtype=dtype)
    f.process(x[:401])
    g = orv.IirFilter.from_sos(sos, dtype=dtype)
    g.state = f.state
    assert g.state.shape == (f.state_size,) == ((12 if complex_signal else 6),)
    np.testing.assert_array_equal(g.process(x[401:]), f.process(x[401:]))


def test_iir_constructors_agree(rng):
    b, a = signal_mod.cheby1(3, 1.0, 0.4)
    x = signal(rng, 300)
    one = orv.IirFilter(b, a).process(x)
    np.testing.assert_array_equal(orv.IirFilter.from_ba(b, a).process(x), one)
    np.testing.assert_array_equal(orv.IirFilter.from_taps(np.concatenate([b, a])).process(x), one)
    with pytest.raises(ValueError, match="taps"):
        orv.IirFilter.from_taps([1.0, 2.0, 3.0])


def test_multirate_history_loads_like_the_inputs(rng):
    h, x = signal(rng, 13), signal(rng, 120)
    f = orv.MultirateFirFilter(h, up=3, down=2, up_phase=1)
    f.process(x[:60])
    g = orv.MultirateFirFilter(h, up=3, down=2, up_phase=1)
    g.history = f.history
    assert g.history.shape == (5,)  # ceil(13 / 3)
    np.testing.assert_array_equal(g.history, x[55:60])
    np.testing.assert_array_equal(g.process(x[60:]), f.process(x[60:]))
    with pytest.raises(ValueError, match=r"history must have shape \(5,\)"):
        g.history = x[:4]


def makers(rng):
    h, x = signal(rng, 20), signal(rng, 64)
    b, a = signal_mod.butter(3, 0.3)
    return x, [
        lambda: orv.FirFilter(h),
        lambda: orv.MultirateFirFilter(h, up=2, down=3),
        lambda: orv.IirFilter(b, a),
        lambda: orv.IirFilter(b, a, dtype=C64),
        lambda: orv.IirFilter.from_sos(signal_mod.butter(4, 0.2, output="sos")),
        lambda: orv.Downsampler(5, 2),
    ]


def test_dask_tokens_follow_class_coefficients_and_state(rng):
    x, kinds = makers(rng)
    tokens = set()
    for make in kinds:
        f = make()
        assert f.__dask_tokenize__() == make().__dask_tokenize__() == copy.copy(f).__dask_tokenize__()
        fresh = f.__dask_tokenize__()
        f.process(x[:33])
        moved = f.__dask_tokenize__()
        assert moved != fresh
        tokens |= {fresh, moved}
    assert len(tokens) == 2 * len(kinds)  # no two kinds or states share one


def test_dask_tokenize_is_deterministic(rng):
    tokenize = pytest.importorskip("dask.base").tokenize
    dask = pytest.importorskip("dask")
    x, kinds = makers(rng)
    with dask.config.set({"tokenize.ensure-deterministic": True}):
        for make in kinds:
            assert tokenize(make()) == tokenize(make())
