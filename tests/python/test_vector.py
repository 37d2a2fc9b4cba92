import numpy as np
import pytest

import orv
from support import signal

F32 = np.float32


def assert_ulp(got, ref, maxulp=1):
    assert got.dtype == ref.dtype and got.shape == ref.shape
    np.testing.assert_array_max_ulp(got, ref, maxulp=maxulp)


def in_double(fn, *args):
    return fn(*(np.asarray(a, np.float64) for a in args)).astype(F32)


# Each operation against numpy evaluated in double precision and rounded once, as the library
# promises; the operations that are exact in float32 are compared bit for bit.
REAL_OPS = [
    ("abs", lambda x: orv.abs(x), lambda x: np.abs(x), 0),
    ("sqrt", lambda x: orv.sqrt(np.abs(x)), lambda x: np.sqrt(np.abs(x)), 0),
    ("log", lambda x: orv.log(np.abs(x)), lambda x: in_double(np.log, np.abs(x)), 1),
    ("scale", lambda x: orv.scale(x, 0.3), lambda x: x * F32(0.3), 0),
    ("threshold lt", lambda x: orv.threshold(x, 0.25), lambda x: np.maximum(x, F32(0.25)), 0),
    ("threshold gt", lambda x: orv.threshold(x, -0.5, "above"), lambda x: np.minimum(x, F32(-0.5)),
     0),
]


@pytest.mark.parametrize("name, op, ref, maxulp", REAL_OPS, ids=[r[0] for r in REAL_OPS])
@pytest.mark.parametrize("n", [1, 7, 8, 9, 17, 1001])
def test_real_ops_match_numpy(rng, name, op, ref, maxulp, n):
    x = signal(rng, n) * F32(10)
    x0 = x.copy()
    got = op(x)
    assert_ulp(got, ref(x), maxulp)
    np.testing.assert_array_equal(x, x0)


@pytest.mark.parametrize("name, op, ref, maxulp", REAL_OPS, ids=[r[0] for r in REAL_OPS])
def test_real_ops_keep_the_shape(rng, name, op, ref, maxulp):
    x = signal(rng, 60).reshape(3, 4, 5)
    got = op(x)
    assert got.shape == (3, 4, 5)
    assert_ulp(got, ref(x), maxulp)


def test_special_values():
    x = np.array([0.0, -0.0, 1.0, np.inf, -1.0, -np.inf, np.nan], F32)
    np.testing.assert_array_equal(orv.log(x), [-np.inf, -np.inf, 0, np.inf, np.nan, np.nan, np.nan])
    np.testing.assert_array_equal(np.signbit(orv.abs(x)), False)
    assert np.isnan(orv.abs(x)[-1])
    np.testing.assert_array_equal(orv.sqrt(x[:4]), [0.0, -0.0, 1.0, np.inf])


@pytest.mark.parametrize("n", [1, 15, 16, 1000])
def test_cart_to_polar_and_back(rng, n):
    z = signal(rng, n, np.complex64)
    mag, phase = orv.cart_to_polar(z)
    assert mag.dtype == F32 and phase.dtype == F32 and mag.shape == phase.shape == (n,)
    zd = z.astype(np.complex128)
    assert_ulp(mag, np.abs(zd).astype(F32))
    assert_ulp(phase, np.angle(zd).astype(F32))

    back = orv.polar_to_cart(mag, phase)
    assert back.dtype == np.complex64
    m, p = mag.astype(np.float64), phase.astype(np.float64)
    assert_ulp(back.real, (m * np.cos(p)).astype(F32))
    assert_ulp(back.imag, (m * np.sin(p)).astype(F32))


def test_out_in_place_and_into_another_array(rng):
    x = np.abs(signal(rng, 100)) + F32(0.5)
    expect = orv.log(x)
    out = np.empty_like(x)
    assert orv.log(x, out=out) is out
    np.testing.assert_array_equal(out, expect)
    for op in (lambda a, o: orv.log(a, out=o), lambda a, o: orv.sqrt(a, out=o),
               lambda a, o: orv.abs(a, out=o), lambda a, o: orv.scale(a, 2.0, out=o),
               lambda a, o: orv.threshold(a, 1.0, out=o)):
        y = x.copy()
        ref = op(x.copy(), None)
        assert op(y, y) is y
        np.testing.assert_array_equal(y, ref)

    # An output that overlaps the input by a shift still gets the values of the unshifted input.
    y = x.copy()
    orv.log(y[:-1], out=y[1:])
    np.testing.assert_array_equal(y[1:], orv.log(x[:-1]))

    z = signal(rng, 50, np.complex64)
    mag, phase = np.empty(50, F32), np.empty(50, F32)
    got = orv.cart_to_polar(z, out=(mag, phase))
    assert got[0] is mag and got[1] is phase
    cart = np.empty(50, np.complex64)
    assert orv.polar_to_cart(mag, phase, out=cart) is cart
    np.testing.assert_array_equal(cart, orv.polar_to_cart(mag, phase))


def test_negative_square_root_raises_and_writes_nothing():
    x = np.array([4.0, 9.0, -1e-9, 16.0], F32)
    out = np.full(4, 5.0, F32)
    with pytest.raises(ValueError, match="orvsbSqrt1"):
        orv.sqrt(x, out=out)
    np.testing.assert_array_equal(out, 5.0)
    with pytest.raises(ValueError):
        orv.sqrt(x, out=x)
    np.testing.assert_array_equal(x, np.array([4.0, 9.0, -1e-9, 16.0], F32))


def test_empty_input_gives_empty_output():
    for op in (orv.abs, orv.sqrt, orv.log, lambda x: orv.scale(x, 2),
               lambda x: orv.threshold(x, 0)):
        got = op(np.empty(0, F32))
        assert got.shape == (0,) and got.dtype == F32


# The conversion rule: real numbers of any dtype, any layout, any Python sequence are converted
# once to a contiguous float32 copy; contiguous float32 arrays are used as they are.
def misaligned(x):
    raw = np.zeros(x.nbytes + 1, np.uint8)
    view = raw[1:].view(F32)
    view[:] = x
    return view


CONVERSIONS = [
    ("float64", lambda x: x.astype(np.float64)),
    ("float16", lambda x: x.astype(np.float16)),
    ("int16", lambda x: (x * 100).astype(np.int16)),
    ("bool", lambda x: x > 0),
    ("strided", lambda x: np.repeat(x, 3)[::3]),
    ("reversed", lambda x: x[::-1]),
    ("list", lambda x: x.tolist()),
    ("misaligned", misaligned),
    ("big-endian", lambda x: x.astype(">f4")),
]


@pytest.mark.parametrize("name, make", CONVERSIONS, ids=[c[0] for c in CONVERSIONS])
def test_other_dtypes_and_layouts_are_converted_once(rng, name, make):
    x = signal(rng, 64)
    arg = make(x)
    as_f32 = np.ascontiguousarray(np.asarray(arg), dtype=F32)
    np.testing.assert_array_equal(orv.abs(arg), orv.abs(as_f32))
    np.testing.assert_array_equal(orv.rfft(arg), orv.rfft(as_f32))
    f = orv.FirFilter([0.5, 0.25, 0.125])
    np.testing.assert_array_equal(f.process(arg), orv.FirFilter([0.5, 0.25, 0.125]).process(as_f32))


def test_fortran_order_keeps_the_values(rng):
    x = np.asfortranarray(signal(rng, 24).reshape(4, 6))
    np.testing.assert_array_equal(orv.abs(x), np.abs(x))
    np.testing.assert_array_equal(orv.rfft(x[:, :4]), orv.rfft(np.ascontiguousarray(x[:, :4])))


def test_complex_conversions(rng):
    z = signal(rng, 32, np.complex128)
    ref = orv.cart_to_polar(z.astype(np.complex64))
    for arg in (z, z.astype(np.complex64)[::-1][::-1], z.tolist()):
        got = orv.cart_to_polar(arg)
        np.testing.assert_array_equal(got[0], ref[0])
        np.testing.assert_array_equal(got[1], ref[1])
    # Real values are complex numbers with a zero imaginary part: that conversion loses nothing.
    x = signal(rng, 32)
    mag, phase = orv.cart_to_polar(x)
    np.testing.assert_array_equal(mag, np.abs(x))
    np.testing.assert_array_equal(phase, np.where(x < 0, F32(np.pi), F32(0)))
