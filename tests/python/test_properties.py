"""Property tests: random shapes, axes, block cuts and coefficients against one call and scipy;
random arguments and mutated pickles only ever raise Python exceptions.

Bounded to some 20 s in all (examples per test below); derandomized, so a run reproduces.
"""

import pickle

import numpy as np
import pytest

import orv

hypothesis = pytest.importorskip("hypothesis")
signal_mod = pytest.importorskip("scipy.signal")
from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402
from hypothesis.extra import numpy as hnp  # noqa: E402

F32, F64 = np.float32, np.float64
SETTINGS = dict(deadline=None, derandomize=True,
                suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])

floats = st.floats(-1.0, 1.0, width=32)


@st.composite
def signals(draw, min_len=0, max_len=300):
    """A float32 array of 1 to 3 dimensions, an axis in it, and cut points along that axis."""
    ndim = draw(st.integers(1, 3))
    shape = list(draw(st.lists(st.integers(1, 3), min_size=ndim - 1, max_size=ndim - 1)))
    axis = draw(st.integers(-ndim, ndim - 1))
    shape.insert(axis % ndim, draw(st.integers(min_len, max_len)))
    x = draw(hnp.arrays(F32, tuple(shape), elements=floats))
    n = shape[axis % ndim]
    cuts = sorted(draw(st.lists(st.integers(0, n), max_size=6)))
    return x, axis, cuts


def in_pieces(process, x, axis, cuts):
    return np.concatenate([process(p) for p in np.split(x, cuts, axis=axis)], axis=axis)


@settings(max_examples=150, **SETTINGS)
@given(signals(), st.lists(floats, min_size=1, max_size=40), st.integers(1, 4),
       st.integers(1, 4))
def test_fir_and_multirate_cut_anywhere_equal_one_call_and_upfirdn(case, taps, up, down):
    x, axis, cuts = case
    h = np.array(taps, F32)
    for make, ref in [
        (lambda: orv.FirFilter(h), lambda: signal_mod.lfilter(h.astype(F64), [1.0],
                                                              x.astype(F64), axis=axis)),
        (lambda: orv.MultirateFirFilter(h, up=up, down=down),
         lambda: signal_mod.upfirdn(h.astype(F64), x.astype(F64), up, down, axis=axis)),
    ]:
        one = make().process(x, axis=axis)
        f = make()
        np.testing.assert_array_equal(in_pieces(lambda p: f.process(p, axis=axis), x, axis,
                                                cuts), one)
        if x.shape[axis] == 0:  # scipy refuses empty signals
            continue
        # upfirdn stops at the last input's last tap; the filter gives down-sampled groups.
        expect = ref()
        common = np.arange(min(one.shape[axis], expect.shape[axis]))
        np.testing.assert_allclose(np.take(one, common, axis=axis),
                                   np.take(expect, common, axis=axis),
                                   rtol=0, atol=1e-5 * max(1.0, np.abs(h).sum()))


@st.composite
def stable_sos(draw):
    """Up to four sections with poles of radius below 0.95 and real coefficients."""
    rows = []
    for _ in range(draw(st.integers(1, 4))):
        r, theta = draw(st.floats(0.0, 0.95)), draw(st.floats(0.0, np.pi))
        b = draw(st.lists(st.floats(-2, 2), min_size=3, max_size=3))
        b[0] = b[0] if abs(b[0]) > 0.1 else 1.0
        rows.append([*b, 1.0, -2 * r * np.cos(theta), r * r])
    return np.array(rows)


@settings(max_examples=150, **SETTINGS)
@given(signals(), stable_sos(), st.booleans())
def test_iir_cut_anywhere_is_one_call_and_sosfilt(case, sos, complex_signal):
    x, axis, cuts = case
    if complex_signal:
        x = (x + 1j * np.flip(x, axis)).astype(np.complex64)
    sos32 = sos.astype(F32).astype(F64)
    one = orv.IirFilter.from_sos(sos).process(x, axis=axis)
    f = orv.IirFilter.from_sos(sos)
    pieces = in_pieces(lambda p: f.process(p, axis=axis), x, axis, cuts)
    if x.shape[axis] == 0:
        assert one.shape == x.shape and pieces.shape == x.shape
        return
    ref = signal_mod.sosfilt(sos32, x.astype(np.complex128 if complex_signal else F64), axis=axis)
    scale = max(1.0, np.abs(ref).max()) * 1e-4 * len(sos)
    np.testing.assert_allclose(pieces, one, rtol=0, atol=scale)
    np.testing.assert_allclose(one, ref, rtol=0, atol=scale)


@settings(max_examples=50, **SETTINGS)
@given(signals(min_len=1, max_len=64), st.sampled_from([None, 1, 2, 8, 32, 128]),
       st.sampled_from([None, "ortho", "forward"]), st.integers(1, 3))
def test_rfft_and_irfft_along_an_axis_match_numpy(case, n, norm, workers):
    x, axis, _ = case
    size = n or x.shape[axis]
    if size & (size - 1):
        with pytest.raises(ValueError, match="power of two"):
            orv.rfft(x, n, axis, norm)
        return
    spectrum = orv.rfft(x, n, axis, norm, workers=workers)
    ref = np.fft.rfft(x.astype(F64), n, axis, norm)
    assert spectrum.shape == ref.shape
    np.testing.assert_allclose(spectrum, ref, rtol=0, atol=1e-5 * max(1.0, np.abs(ref).max()))
    back = orv.irfft(spectrum, size, axis, norm, workers=workers)
    np.testing.assert_allclose(back, np.fft.irfft(spectrum.astype(np.complex128), size, axis,
                                                  norm), rtol=0, atol=1e-5 * max(1.0, size))


# Anything a caller might pass: wild integers and floats, text, None, sequences, odd arrays.
wild = st.one_of(
    st.none(), st.booleans(), st.integers(-2**70, 2**70), st.floats(allow_nan=True),
    st.text(max_size=3), st.lists(st.integers(-3, 3), max_size=4),
    hnp.arrays(st.sampled_from([F32, F64, np.int8, np.complex64, np.bool_, "U1"]),
               hnp.array_shapes(min_dims=0, max_dims=3, max_side=4)),
)
CALLS = [
    lambda a, b, c: orv.rfft(a, b, c),
    lambda a, b, c: orv.irfft(a, b, norm=c),
    lambda a, b, c: orv.rfft(a, workers=b),
    lambda a, b, c: orv.upsample(a, b, c),
    lambda a, b, c: orv.downsample(a, b, c),
    lambda a, b, c: orv.Downsampler(a, b).process(c),
    lambda a, b, c: orv.Upsampler(a, b).process(c),
    lambda a, b, c: orv.FirFilter(a).process(b, axis=c),
    lambda a, b, c: orv.FirFilter(a, channels=b),
    lambda a, b, c: orv.MultirateFirFilter([1.0, 2.0], a, b).process(c),
    lambda a, b, c: orv.MultirateFirFilter([1.0], 2, 3).output_size(a),
    lambda a, b, c: orv.IirFilter(a, b, dtype=c),
    lambda a, b, c: orv.IirFilter.from_sos(a).process(b, out=c),
    lambda a, b, c: setattr(orv.IirFilter([1.0], [1.0, 0.5]), "zi", a),
    lambda a, b, c: setattr(orv.IirFilter.from_sos([[1, 0, 0, 1, 0.5, 0]]), "state", a),
    lambda a, b, c: setattr(orv.FirFilter([1.0, 2.0, 3.0]), "history", a),
    lambda a, b, c: orv.scale(a, b, out=c),
    lambda a, b, c: orv.threshold(a, b, c),
    lambda a, b, c: orv.cart_to_polar(a, out=b),
    lambda a, b, c: orv.polar_to_cart(a, b, out=c),
    lambda a, b, c: orv.set_fft_cache_limit(a),
]


@pytest.mark.filterwarnings("ignore::RuntimeWarning")  # numpy's float64 -> float32 overflow
@settings(max_examples=1500, **SETTINGS)
@given(st.sampled_from(range(len(CALLS))), wild, wild, wild)
def test_random_arguments_only_raise_python_exceptions(which, a, b, c):
    try:
        CALLS[which](a, b, c)
    except (ValueError, TypeError, OverflowError, IndexError):
        pass
    finally:
        orv.set_fft_cache_limit(1 << 24)


def filters():
    sos = signal_mod.butter(4, 0.2, output="sos")
    return [orv.FirFilter([0.5, 0.25, 0.125]), orv.MultirateFirFilter(np.ones(7), 3, 2, 1, 1),
            orv.IirFilter([0.2, 0.3], [1.0, -0.5]), orv.IirFilter.from_sos(sos),
            orv.Downsampler(5, 2), orv.Upsampler(3, 1)]


def mutate(value, draw):
    kind = draw(st.integers(0, 5))
    if kind == 0:
        return draw(wild)
    if isinstance(value, np.ndarray) and kind == 1:
        return np.resize(value, draw(st.integers(0, value.size + 3)))
    if isinstance(value, (int, np.integer)) and not isinstance(value, bool) and kind == 2:
        return value + draw(st.sampled_from([-1, 1, -2**31, 2**31, 2**63, -2**64]))
    if isinstance(value, tuple) and kind == 3:
        return tuple(draw(wild) for _ in value)
    return value


@settings(max_examples=800, **SETTINGS)
@given(st.data())
def test_mutated_pickles_raise_or_restore(data):
    f = data.draw(st.sampled_from(filters()))
    block = np.linspace(-1, 1, 12, dtype=F32).reshape(data.draw(st.sampled_from([(12,), (2, 6)])))
    f.process(block)
    state = list(f.__getstate__())
    for i in data.draw(st.lists(st.integers(0, len(state) - 1), min_size=1, max_size=3)):
        state[i] = mutate(state[i], data.draw)
    cut = data.draw(st.integers(0, len(state)))
    state = tuple(state[:cut] if data.draw(st.booleans()) else state)
    callable_, _ = f.__reduce_ex__(2)
    blob = pickle.dumps((callable_, (state,)))
    try:
        g = pickle.loads(blob)
        g = g[0](*g[1])
    except (ValueError, TypeError, OverflowError, IndexError):
        return
    # A state that restores gives a filter that works (or refuses a block in words).
    try:
        g.process(block)
        f.__setstate__(state)
    except (ValueError, TypeError):
        pass
