import pickle

import numpy as np
import pytest

import orv

F32 = np.float32
x = np.ones(16, F32)
z = np.ones(16, np.complex64)

# Every refusal is an exception the caller can catch; the interpreter keeps running. Argument
# checks of the library itself raise orv.Error, a ValueError carrying the library's text.
REFUSALS = [
    ("rfft of complex", lambda: orv.rfft(z), TypeError, "complex"),
    ("rfft of text", lambda: orv.rfft(np.array(["a", "b"])), TypeError, "numbers"),
    ("rfft of objects", lambda: orv.rfft(np.array([1, None])), TypeError, "numbers"),
    ("rfft of a scalar", lambda: orv.rfft(np.float32(1)), ValueError, "at least one dimension"),
    ("rfft norm", lambda: orv.rfft(x, norm="both"), ValueError, "norm"),
    ("irfft of odd n", lambda: orv.irfft(z, 6), ValueError, "power of two"),
    ("rfft of float n", lambda: orv.rfft(x, 16.0), TypeError, "integer"),
    ("rfft of 2^40", lambda: orv.rfft(x, 1 << 40), orv.Error, r"n=1099511627776 is above 2\*\*31"),
    ("log of complex", lambda: orv.log(z), TypeError, "complex"),
    ("threshold relation", lambda: orv.threshold(x, 0, "ge"), ValueError, "mode"),
    ("out dtype", lambda: orv.abs(x, out=np.empty(16, np.float64)), TypeError, "float32"),
    ("out shape", lambda: orv.abs(x, out=np.empty(15, F32)), ValueError, "shape"),
    ("out strided", lambda: orv.abs(x, out=np.empty(32, F32)[::2]), ValueError, "contiguous"),
    ("out read-only", lambda: orv.abs(x, out=np.frombuffer(bytes(64), F32)), ValueError,
     "writeable"),
    ("rfft out shape", lambda: orv.rfft(x, out=np.empty(8, np.complex64)), ValueError, "shape"),
    ("polar out", lambda: orv.cart_to_polar(z, out=(np.empty(16, F32),)), ValueError, "two"),
    ("polar shapes", lambda: orv.polar_to_cart(x, x[:8]), ValueError, "shape"),
    ("upsample factor", lambda: orv.upsample(x, 0), orv.Error, "upsample: factor=0 is below 1"),
    ("upsample phase", lambda: orv.upsample(x, 4, 4), orv.Error,
     "upsample: phase=4 is not below factor=4"),
    ("downsample factor", lambda: orv.downsample(x, -2), orv.Error, "factor=-2 is below 1"),
    ("downsampler phase", lambda: orv.Downsampler(3, phase=-1), orv.Error,
     "Downsampler: phase=-1 is negative"),
    # The library's check says "Invalid factor value" here; the phase is what is wrong.
    ("downsampler phase = factor", lambda: orv.Downsampler(3, 3), orv.Error,
     "Downsampler: phase=3 is not below factor=3"),
    ("upsample axis", lambda: orv.upsample(x.reshape(4, 4), 2, axis=2), ValueError, "axis 2"),
    ("no taps", lambda: orv.FirFilter([]), orv.Error, "FirFilter: taps is empty"),
    ("2-D taps", lambda: orv.FirFilter(np.ones((2, 2))), ValueError, "one-dimensional"),
    ("complex taps", lambda: orv.FirFilter([1j]), TypeError, "complex"),
    ("multirate factor", lambda: orv.MultirateFirFilter(x, up=0), orv.Error,
     "MultirateFirFilter: up=0 is below 1"),
    ("multirate phase", lambda: orv.MultirateFirFilter(x, up=4, up_phase=5), orv.Error,
     "MultirateFirFilter: up_phase=5 is not below up=4"),
    ("a0 zero", lambda: orv.IirFilter([1.0], [0.0, 1.0]), orv.Error, r"IirFilter: a\[0\] is zero"),
    # The library's check says "equals zero" of a NaN too.
    ("a0 NaN", lambda: orv.IirFilter([1.0], [np.nan]), orv.Error, r"IirFilter: a\[0\] is NaN"),
    ("a empty", lambda: orv.IirFilter([1.0], []), ValueError, "a is empty"),
    ("sos shape", lambda: orv.IirFilter.from_sos(np.ones((2, 5))), ValueError, "6"),
    ("sos b0 zero", lambda: orv.IirFilter.from_sos([[0, 1, 1, 1, 0, 0]]), orv.Error,
     r"sos\[0, 0\] \(b0\) is zero"),
    ("sos a0 NaN", lambda: orv.IirFilter.from_sos([[1, 1, 1, 1, 0, 0], [1, 0, 0, np.nan, 0, 0]]),
     orv.Error, r"sos\[1, 3\] \(a0\) is NaN"),
    ("sos none", lambda: orv.IirFilter.from_sos(np.ones((0, 6))), orv.Error, "no sections"),
    ("filter dtype", lambda: orv.IirFilter([1.0], [1.0], dtype=np.float64), TypeError, "dtype"),
    ("float32 filter complex", lambda: orv.IirFilter([1.0], [1.0], dtype=F32).process(z),
     TypeError, "complex"),
    ("bad state", lambda: orv.FirFilter([1.0]).__setstate__(("x",)), ValueError, "state"),
    ("bad history", lambda: orv.FirFilter([1.0]).__setstate__((1, [1, 2], [])), orv.Error,
     "history_size"),
    ("history shape", lambda: setattr(orv.FirFilter([1.0, 2.0]), "history", [1.0, 2.0]),
     ValueError, r"history must have shape \(1,\)"),
    ("other channels", lambda: orv.FirFilter([1.0], channels=3).process(np.ones((2, 4))),
     ValueError, r"x has channels \(2,\); the filter's channels are \(3,\)"),
    ("axis out of range", lambda: orv.FirFilter([1.0]).process(x, axis=1), ValueError, "axis"),
    ("fft axis", lambda: orv.rfft(x, axis=-2), ValueError, "axis"),
    ("workers zero", lambda: orv.rfft(x, workers=0), ValueError, "workers"),
    ("dtype", lambda: orv.FirFilter([1.0], dtype=np.float64), TypeError, "dtype"),
    # Integers beyond what the library takes name the argument.
    ("rfft n 2^63", lambda: orv.rfft([], n=2**63), ValueError, "n=9223372036854775808"),
    ("irfft n -2^70", lambda: orv.irfft(z, n=-2**70), ValueError, "n="),
    ("multirate up 2^40", lambda: orv.MultirateFirFilter(x, up=2**40), ValueError, "up="),
    ("multirate down_phase", lambda: orv.MultirateFirFilter(x, down_phase=-2**33), ValueError,
     "down_phase="),
    ("downsampler factor", lambda: orv.Downsampler(2**31), ValueError, "factor="),
    ("upsample phase 2^64", lambda: orv.upsample(x, 2, 2**64), ValueError, "phase="),
    ("output_size negative", lambda: orv.MultirateFirFilter(x).output_size(-1), ValueError, "n="),
    ("output_size 2^64", lambda: orv.MultirateFirFilter(x).output_size(2**64 - 2), ValueError,
     "n="),
    # n // down * up that no array can hold (it wrapped to 9223372036854775805 in 64 bits).
    ("output_size wraps", lambda: orv.MultirateFirFilter(x, up=3).output_size(2**63 - 1),
     ValueError, "more outputs"),
    ("factor as float", lambda: orv.Downsampler(2.0), TypeError, "factor must be an integer"),
]


@pytest.mark.parametrize("name, call, exc, text", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_raise(name, call, exc, text):
    with pytest.raises(exc, match=text):
        call()


def test_objects_made_without_init_refuse_every_use():
    # They once hung in a mutex that was never made (and the IIR one aborted); a child process
    # keeps a regression from taking the test run with it.
    code = """
import copy, pickle
import numpy as np, orv
for kind in [orv.FirFilter, orv.MultirateFirFilter, orv.IirFilter, orv.Downsampler,
             orv.Upsampler, orv.FastFirFilter]:
    uses = [lambda f: f.process(np.ones(4, np.float32)), lambda f: f.reset(),
            lambda f: f.__getstate__(), lambda f: f.__setstate__(f.__getstate__()),
            copy.copy, copy.deepcopy, pickle.dumps, lambda f: f.__dask_tokenize__()]
    uses += [lambda f, a=name: getattr(f, a) for name, v in vars(kind).items()
             if isinstance(v, property)]
    for use in uses:
        try:
            use(kind.__new__(kind))
        except TypeError as e:
            assert "__init__" in str(e), (kind, e)
        else:
            raise AssertionError(f"{kind.__name__}: an unmade object was used")
print("ok")
"""
    import subprocess
    import sys

    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0 and run.stdout.strip() == "ok", run.stderr


@pytest.mark.parametrize("call, function, context", [
    (lambda: orv.upsample(x, 0), "orvsUpSample", "Invalid factor value"),
    (lambda: orv.Downsampler(3, 3), "orvsDownSample", "Invalid factor value"),
    (lambda: orv.IirFilter([1.0], [np.nan]), "orvsIirlInit", "taps[order+1] equals zero"),
    (lambda: orv.rfft(x, 12), "orvsRealFft", "n is not a power of two"),
])
def test_library_errors_carry_the_report(call, function, context):
    # str() speaks of the call's arguments; function and context keep the library's report.
    with pytest.raises(orv.Error) as info:
        call()
    err = info.value
    assert isinstance(err, ValueError)
    assert err.function == function and err.context == context
    assert err.status < 0


def test_a_refused_call_leaves_the_filter_as_it_was(rng):
    f = orv.MultirateFirFilter(np.arange(1, 9, dtype=F32), up=2, down=3)
    y = rng.standard_normal(30).astype(F32)
    ref = pickle.loads(pickle.dumps(f)).process(y)
    with pytest.raises(ValueError):
        f.process(y[:10], out=np.empty(7, F32))
    with pytest.raises(TypeError):
        f.process(["a"] * 4)
    np.testing.assert_array_equal(f.process(y), ref)
