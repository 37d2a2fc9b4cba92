import copy
import multiprocessing
import pickle

import numpy as np
import pytest

import orv
from support import cut_points, in_blocks, resume, run_threads, signal

signal_mod = pytest.importorskip("scipy.signal")
lfilter, sosfilt, upfirdn = signal_mod.lfilter, signal_mod.sosfilt, signal_mod.upfirdn

F32, F64 = np.float32, np.float64


def assert_same_but_last_bits(blocks, one):
    # Another cut of the signal may change only the last bits: the kernels treat the first
    # outputs of a block and odd samples differently, never the history.
    peak = np.float32(np.abs(one).max())
    np.testing.assert_allclose(blocks, one, rtol=0, atol=16 * np.spacing(peak))


def assert_fir_close(got, h, x, ref):
    # The library sums float products in double and rounds once: within one float ulp of the
    # exact result, plus the double rounding of the reference's own sum.
    envelope = np.abs(np.convolve(np.abs(h).astype(F64), np.abs(x).astype(F64))[: len(ref)])
    bound = np.spacing(np.abs(ref).astype(F32)).astype(F64) + 1e-12 * envelope
    assert got.dtype == x.dtype and got.shape == ref.shape
    assert np.all(np.abs(got - ref) <= bound)


@pytest.mark.parametrize("ntaps", [1, 2, 7, 32, 128, 257])
def test_fir_matches_lfilter_in_one_call_and_in_blocks(rng, ntaps):
    h, x = signal(rng, ntaps), signal(rng, 6000)
    ref = lfilter(h.astype(F64), [1.0], x.astype(F64))
    one = orv.FirFilter(h).process(x)
    assert_fir_close(one, h, x, ref)
    f = orv.FirFilter(h)
    blocks = in_blocks(f.process, x, cut_points(rng, len(x), 40))
    assert_fir_close(blocks, h, x, ref)
    assert_same_but_last_bits(blocks, one)


# (up, down, taps): interpolation, decimation and both at once, taps not a multiple of up.
MULTIRATE = [(4, 1, 128), (1, 3, 31), (3, 2, 48), (2, 5, 17), (5, 3, 7), (1, 1, 9)]


def multirate_reference(h, x, up, down, up_phase, down_phase, count):
    # Input s sits at up_phase + s * up on the up-sampled grid; output i is that grid filtered,
    # at down_phase + i * down. upfirdn gives the grid filtered at phase 0.
    grid = np.concatenate([np.zeros(up_phase), upfirdn(h.astype(F64), x.astype(F64), up, 1)])
    return grid[down_phase::down][:count]


@pytest.mark.parametrize("up, down, ntaps", MULTIRATE)
def test_multirate_matches_upfirdn(rng, up, down, ntaps):
    h, x = signal(rng, ntaps), signal(rng, 600 * down)
    for up_phase, down_phase in [(0, 0), (up - 1, down - 1), (up // 2, down // 2)]:
        f = orv.MultirateFirFilter(h, up=up, down=down, up_phase=up_phase, down_phase=down_phase)
        assert f.output_size(len(x)) == len(x) // down * up
        y = f.process(x)
        ref = multirate_reference(h, x, up, down, up_phase, down_phase, len(y))
        assert y.shape == (len(x) // down * up,)
        np.testing.assert_allclose(y, ref, rtol=1e-5, atol=1e-5 * np.abs(ref).max())
        if up_phase == down_phase == 0:
            np.testing.assert_allclose(y, upfirdn(h, x, up, down)[: len(y)], rtol=1e-4,
                                       atol=1e-4 * np.abs(ref).max())

        g = orv.MultirateFirFilter(h, up=up, down=down, up_phase=up_phase, down_phase=down_phase)
        blocks = in_blocks(g.process, x, cut_points(rng, len(x) // down, 25) * down)
        assert_same_but_last_bits(blocks, y)


@pytest.mark.parametrize("up, down, ntaps", MULTIRATE)
def test_multirate_takes_blocks_of_any_length(rng, up, down, ntaps):
    # Inputs that do not fill a decimation period wait for the next block: any cut gives the
    # outputs of one call, and the whole stream equals upfirdn's.
    h, x = signal(rng, ntaps), signal(rng, 1001)
    f = orv.MultirateFirFilter(h, up=up, down=down)
    one = f.process(x)
    ref = upfirdn(h.astype(F64), x.astype(F64), up, down)[: len(one)]
    assert len(one) == len(x) // down * up
    np.testing.assert_allclose(one, ref, rtol=0, atol=1e-5 * np.abs(ref).max())
    g = orv.MultirateFirFilter(h, up=up, down=down)
    points = cut_points(rng, len(x), 60)
    blocks, seen = [], 0
    for block in np.split(x, points):
        expect = g.output_size(len(block))
        blocks.append(g.process(block))
        seen += len(block)
        assert len(blocks[-1]) == expect and g.pending.shape == (seen % down,)
    assert_same_but_last_bits(np.concatenate(blocks), one)


def butter_ba():
    return signal_mod.butter(4, 0.3)


def cheby_ba():
    return signal_mod.cheby1(3, 1.0, 0.4)


# Direct forms: lfilter's (b, a) with either side longer, a0 other than 1, and order 0.
DIRECT = [
    ("butter4", butter_ba),
    ("cheby3", cheby_ba),
    ("fir-like", lambda: ([0.5, -0.25, 0.125], [1.0])),
    ("longer a", lambda: ([0.2, 0.3], [2.0, -0.9, 0.4, -0.1])),
    ("gain only", lambda: ([3.0], [4.0])),
]
SOS = [
    ("butter8", lambda: signal_mod.butter(8, 0.2, output="sos")),
    ("ellip6", lambda: signal_mod.ellip(6, 0.5, 40, 0.3, output="sos")),
    ("one section", lambda: signal_mod.butter(2, 0.45, output="sos")),
]


def assert_iir_close(got, ref, dtype):
    # Coefficients and the delay line are float32, so errors grow with the filter's condition;
    # these designs keep it below 1e-5 of the output's peak.
    assert got.dtype == dtype and got.shape == ref.shape
    np.testing.assert_allclose(got, ref, rtol=0, atol=1e-5 * np.abs(ref).max())


@pytest.mark.parametrize("dtype", [F32, np.complex64])
@pytest.mark.parametrize("name, design", DIRECT, ids=[d[0] for d in DIRECT])
def test_direct_form_matches_lfilter(rng, dtype, name, design):
    b, a = design()
    b32, a32 = np.asarray(b, F32), np.asarray(a, F32)
    x = signal(rng, 5000, dtype)
    ref = lfilter(b32.astype(F64), a32.astype(F64), x.astype(np.complex128 if dtype != F32 else F64))
    one = orv.IirFilter(b32, a32, dtype=dtype).process(x)
    assert_iir_close(one, ref, dtype)
    f = orv.IirFilter(b32, a32, dtype=dtype)
    blocks = in_blocks(f.process, x, cut_points(rng, len(x), 40))
    assert_iir_close(blocks, ref, dtype)
    assert_same_but_last_bits(blocks, one)


@pytest.mark.parametrize("dtype", [F32, np.complex64])
@pytest.mark.parametrize("name, design", SOS, ids=[d[0] for d in SOS])
def test_biquads_match_sosfilt(rng, dtype, name, design):
    sos = design().astype(F32)
    x = signal(rng, 5000, dtype)
    ref = sosfilt(sos.astype(F64), x.astype(np.complex128 if dtype != F32 else F64))
    one = orv.IirFilter.from_sos(sos, dtype=dtype).process(x)
    assert_iir_close(one, ref, dtype)
    f = orv.IirFilter.from_sos(sos, dtype=dtype)
    blocks = in_blocks(f.process, x, cut_points(rng, len(x), 40))
    assert_iir_close(blocks, ref, dtype)
    assert_same_but_last_bits(blocks, one)


def stateful(rng, kind):
    """A factory of one stateful kind, and an input for it."""
    h = signal(rng, 40)
    sos = signal_mod.butter(6, 0.25, output="sos")
    b, a = cheby_ba()
    c64 = np.complex64
    factories = {
        "fir": (lambda: orv.FirFilter(h), F32),
        "multirate": (lambda: orv.MultirateFirFilter(h, up=3, down=2, up_phase=1, down_phase=1),
                      F32),
        "iir real": (lambda: orv.IirFilter(b, a), F32),
        "iir complex": (lambda: orv.IirFilter(b, a, dtype=c64), c64),
        "sos real": (lambda: orv.IirFilter.from_sos(sos), F32),
        "sos complex": (lambda: orv.IirFilter.from_sos(sos, dtype=c64), c64),
        "downsampler": (lambda: orv.Downsampler(5, phase=2), F32),
        "fast fir": (lambda: orv.FastFirFilter(h, method="fft"), F32),
    }
    make, dtype = factories[kind]
    return make, signal(rng, 3000, dtype)


KINDS = ["fir", "multirate", "iir real", "iir complex", "sos real", "sos complex", "downsampler",
         "fast fir"]


@pytest.fixture(scope="module")
def child():
    # A fresh interpreter, not a fork: the filter exists there only through its pickle.
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        yield pool


@pytest.mark.parametrize("kind", KINDS)
def test_pickled_mid_stream_resumes_in_a_child_process(rng, child, kind):
    make, x = stateful(rng, kind)
    f = make()
    # An odd cut where the kind allows one: the IIR kernels take samples in pairs.
    cut = 1232 if kind == "multirate" else 1233
    first, rest = x[:cut], x[cut:]
    f.process(first)
    blob = pickle.dumps(f)
    expect = f.process(rest)
    got = child.apply(resume, (blob, rest))
    assert got.dtype == expect.dtype
    np.testing.assert_array_equal(got, expect)


@pytest.mark.parametrize("kind", KINDS)
def test_copies_continue_independently(rng, kind):
    make, x = stateful(rng, kind)
    a, b, c = x[:1000], x[1000:2000], x[2000:]
    f = make()
    f.process(a)
    g, h = copy.copy(f), copy.deepcopy(f)
    expect_b = f.process(b)
    np.testing.assert_array_equal(g.process(b), expect_b)
    # h never saw b, and f and g moving on did not touch it: it continues from a.
    ref = make()
    ref.process(a)
    np.testing.assert_array_equal(h.process(c), ref.process(c))
    np.testing.assert_array_equal(g.process(c), f.process(c))


def test_fir_history_is_the_last_inputs_and_loads_like_them(rng):
    h, x = signal(rng, 9), signal(rng, 100)
    f = orv.FirFilter(h)
    f.process(x[:60])
    np.testing.assert_array_equal(f.history, x[52:60])
    g = orv.FirFilter(h)
    g.history = x[52:60]
    np.testing.assert_array_equal(g.process(x[60:]), f.process(x[60:]))
    with pytest.raises(ValueError, match=r"history must have shape \(8,\)"):
        g.history = x[:7]


@pytest.mark.parametrize("kind", KINDS)
def test_reset_starts_afresh(rng, kind):
    make, x = stateful(rng, kind)
    f = make()
    fresh = f.process(x)
    f.reset()
    np.testing.assert_array_equal(f.process(x), fresh)


@pytest.mark.parametrize("kind", ["fir", "iir real", "sos complex"])
def test_process_into_out_and_in_place(rng, kind):
    make, x = stateful(rng, kind)
    expect = make().process(x)
    out = np.empty_like(x)
    assert make().process(x, out=out) is out
    np.testing.assert_array_equal(out, expect)
    y = x.copy()
    assert make().process(y, out=y) is y
    np.testing.assert_array_equal(y, expect)


def test_complex_filter_takes_real_input_and_real_filter_refuses_complex(rng):
    b, a = butter_ba()
    x = signal(rng, 500)
    got = orv.IirFilter(b, a, dtype=np.complex64).process(x)
    assert got.dtype == np.complex64
    np.testing.assert_array_equal(got.real, orv.IirFilter(b, a).process(x))
    np.testing.assert_array_equal(got.imag, 0)
    # A real first block (or dtype=float32) fixes the kind; a complex block then is refused.
    fixed = orv.FirFilter([1.0, 2.0])
    fixed.process(x)
    for f in (orv.IirFilter(b, a, dtype=F32), fixed):
        with pytest.raises(TypeError, match="complex"):
            f.process(x.astype(np.complex64))


def test_threads_give_the_serial_results(rng):
    sos = signal_mod.butter(8, 0.2, output="sos")
    h = signal(rng, 128)
    inputs = [signal(rng, 1 << 17) for _ in range(8)]

    def chain():
        fir, iir = orv.FirFilter(h), orv.IirFilter.from_sos(sos)
        return lambda x: iir.process(fir.process(x))

    def blocks_through(x):
        run = chain()
        return np.concatenate([run(block) for block in np.split(x, 16)])

    serial = [blocks_through(x) for x in inputs]
    results = [None] * len(inputs)

    def work(i):
        results[i] = blocks_through(inputs[i])

    run_threads(work, len(inputs))
    for got, expect in zip(results, serial):
        np.testing.assert_array_equal(got, expect)


def test_one_filter_shared_by_threads_stays_consistent(rng):
    # Each call holds the filter for its whole block, so however the threads interleave, the
    # output is the filter run over the blocks in the order the calls got it.
    h = signal(rng, 64)
    blocks = [signal(rng, 4096) for _ in range(64)]
    shared = orv.FirFilter(h)
    outputs = {}

    def work(ids):
        for i in ids:
            outputs[i] = shared.process(blocks[i])

    run_threads(lambda t: work(range(t, 64, 4)), 4)
    # Recover the order from the outputs: each must equal some continuation of the stream.
    serial = orv.FirFilter(h)
    remaining = set(range(64))
    while remaining:
        probe = copy.deepcopy(serial)
        match = [i for i in remaining if np.array_equal(copy.deepcopy(probe).process(blocks[i]),
                                                         outputs[i])]
        assert match, "an output matches no continuation of the stream"
        serial.process(blocks[match[0]])
        remaining.remove(match[0])


@pytest.mark.parametrize("kind", KINDS)
def test_every_pickle_protocol_restores_mid_stream(rng, kind):
    # Protocols 0 and 1 once ended the interpreter (pybind11 refused the instance that their
    # default reduction makes); the child process keeps a regression from taking pytest along.
    code = f"""
import pickle, sys
import numpy as np
blob, rest, expect = pickle.load(sys.stdin.buffer)
for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
    g = pickle.loads(pickle.dumps(pickle.loads(blob), protocol=protocol))
    assert np.array_equal(g.process(rest), expect), protocol
print("ok")
"""
    make, x = stateful(rng, kind)
    f = make()
    f.process(x[:1232])
    blob = pickle.dumps(f)
    payload = pickle.dumps((blob, x[1232:], f.process(x[1232:])))
    import subprocess
    import sys

    run = subprocess.run([sys.executable, "-c", code], input=payload, capture_output=True,
                         timeout=60)
    assert run.returncode == 0 and run.stdout.strip() == b"ok", run.stderr.decode()


@pytest.mark.parametrize("kind", KINDS)
def test_setstate_on_a_live_object_restores_it(rng, kind):
    # It once did nothing at all, silently.
    make, x = stateful(rng, kind)
    f = make()
    f.process(x[:1000])
    other = {"fir": lambda: orv.FirFilter([1.0, 2.0]),
             "downsampler": lambda: orv.Downsampler(2)}.get(kind, make)()
    other.process(x[:18])
    other.__setstate__(f.__getstate__())
    np.testing.assert_array_equal(other.process(x[1000:]), f.process(x[1000:]))
