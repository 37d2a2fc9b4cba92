"""orv.dask against one orv pass over each whole channel, on threads and on worker processes."""

import os
import pickle
import signal as signals
import time

import numpy as np
import pytest

da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")
scipy_signal = pytest.importorskip("scipy.signal")

import dask  # noqa: E402

import orv  # noqa: E402
import orv.dask as od  # noqa: E402

# The threaded scheduler runs beside the cluster's client on purpose.
pytestmark = pytest.mark.filterwarnings("ignore:Running on a single-machine scheduler")

# Every wait on the cluster is bounded: a hang fails the test instead of the CI job.
TIMEOUT = 60

TAPS = scipy_signal.firwin(31, 0.2).astype(np.float32)
SOS = scipy_signal.butter(6, 0.08, output="sos")
BA = scipy_signal.cheby1(4, 1.0, 0.15)
WINDOW = scipy_signal.get_window("hann", 64).astype(np.float32)
FRAME, HOP = 64, 24


def cancelling(rng, n):
    """Samples of 1, 2**30 and 2**60 with random signs: sums whose order shows in the result."""
    return (rng.choice([-1.0, 1.0], n) * 2.0 ** rng.choice([0, 30, 60], n)).astype(np.float32)


def stft_one_pass(row, window=WINDOW, frame=FRAME, hop=HOP):
    count = (row.shape[0] - frame) // hop + 1
    return np.stack([orv.rfft(row[k * hop : k * hop + frame] * window) for k in range(count)])


# name: (orv.dask call, one pass over one channel, signal)
WORKLOADS = {
    "fir": (
        lambda x, axis=-1: od.fir_filter(TAPS, x, axis),
        lambda r: orv.FirFilter(TAPS).process(r),
        "normal",
    ),
    "fir-cancelling": (
        lambda x, axis=-1: od.fir_filter(np.ones(7, np.float32), x, axis),
        lambda r: orv.FirFilter(np.ones(7, np.float32)).process(r),
        "cancelling",
    ),
    "decimate-4": (
        lambda x, axis=-1: od.upfirdn(TAPS, x, 1, 4, axis, down_phase=3),
        lambda r: orv.MultirateFirFilter(TAPS, 1, 4, 0, 3).process(r),
        "normal",
    ),
    "resample-3/2": (
        lambda x, axis=-1: od.upfirdn(TAPS, x, 3, 2, axis, 1, 1),
        lambda r: orv.MultirateFirFilter(TAPS, 3, 2, 1, 1).process(r),
        "normal",
    ),
    "interpolate-4": (
        lambda x, axis=-1: od.upfirdn(TAPS, x, 4, 1, axis),
        lambda r: orv.MultirateFirFilter(TAPS, 4, 1).process(r),
        "normal",
    ),
    "sos": (
        lambda x, axis=-1: od.sosfilt(SOS, x, axis),
        lambda r: orv.IirFilter.from_sos(SOS).process(r),
        "normal",
    ),
    "ba": (
        lambda x, axis=-1: od.lfilter(*BA, x, axis),
        lambda r: orv.IirFilter(*BA).process(r),
        "normal",
    ),
    "sos-complex": (
        lambda x, axis=-1: od.sosfilt(SOS, x, axis),
        lambda r: orv.IirFilter.from_sos(SOS, dtype=np.complex64).process(r),
        "complex",
    ),
    "stft": (
        lambda x, axis=-1: od.stft(x, FRAME, HOP, WINDOW, axis),
        stft_one_pass,
        "normal",
    ),
}

N = 3001  # odd, so that the last chunk of most chunkings is odd too


def chunkings(rng):
    """Cuts of the time axis: one chunk, even, odd, uneven with empty chunks, and runs of
    chunks shorter than every halo (the 31-tap FIR reaches 32 samples back, the decimator's
    window more) at the start and in the middle."""
    cuts = np.sort(rng.integers(0, N + 1, 12))
    uneven = tuple(np.diff(np.concatenate([[0], cuts, [N]])).tolist())
    return {
        "one": (N,),
        "even": 500,
        "odd": 333,
        "uneven": uneven,
        "short": (5,) * 10 + (1000,) + (5,) * 20 + (7,) * 10 + (N - 1220,),
    }


def signal_for(kind, rng, shape):
    if kind == "cancelling":
        return cancelling(rng, int(np.prod(shape))).reshape(shape)
    x = rng.standard_normal(shape).astype(np.float32)
    if kind == "complex":
        x = (x + 1j * rng.standard_normal(shape)).astype(np.complex64)
    return x


def one_pass(reference, x):
    return np.stack([reference(row) for row in x])


def assert_bits(actual, expected):
    assert actual.shape == expected.shape
    assert actual.dtype == expected.dtype
    # Bit patterns, so that a -0.0 for a 0.0 or a changed NaN counts too.
    width = {4: np.uint32, 8: np.uint64}[expected.dtype.itemsize]
    mismatched = np.count_nonzero(actual.view(width) != expected.view(width))
    assert mismatched == 0, f"{mismatched} of {expected.size} values differ from one pass"


@pytest.fixture(scope="module")
def client():
    # Two worker processes of one thread each, every socket on the loopback interface; the
    # children inherit the environment, PYTHONPATH to the built package included. The HTTP
    # servers get their address spelled out: left to None they listen on every interface.
    cluster = distributed.LocalCluster(
        n_workers=2,
        threads_per_worker=1,
        processes=True,
        host="127.0.0.1",
        dashboard_address="127.0.0.1:0",
        worker_dashboard_address="127.0.0.1:0",
        silence_logs=40,
    )
    client = distributed.Client(cluster, timeout=TIMEOUT)
    try:
        client.wait_for_workers(2, timeout=TIMEOUT)
        yield client
    finally:
        client.close(timeout=TIMEOUT)
        cluster.close(timeout=TIMEOUT)


def compute(array, where):
    if where == "threads":
        return array.compute(scheduler="threads")
    return where.compute(array).result(timeout=TIMEOUT)


@pytest.mark.parametrize("workload", list(WORKLOADS))
def test_every_chunking_gives_one_pass_on_threads_and_processes(workload, rng, client):
    call, reference, kind = WORKLOADS[workload]
    x = signal_for(kind, rng, (3, N))
    expected = one_pass(reference, x)
    for name, along in chunkings(rng).items():
        for where in ("threads", client):
            # Channels cut too (2 + 1), so that blocks of several channels meet single ones.
            y = compute(call(da.from_array(x, chunks=((2, 1), along))), where)
            assert_bits(y, expected), (workload, name)


def test_fixtures_show_the_faults_the_rules_avoid(rng):
    # Without the rules the table above would pass for the wrong reasons; these are the two
    # faults a plain cut makes on the same kinds of signal.
    x = cancelling(rng, 4000)
    taps = np.ones(7, np.float32)
    expected = orv.FirFilter(taps).process(x)
    # The filter's own history (num_taps - 1 samples) as the halo: the first outputs kept are
    # computed on the call's one-by-one path, not the paired one of the single pass.
    starts = range(100, 3900, 50)
    moved = sum(
        np.any(orv.FirFilter(taps).process(x[s - 6 :])[6:] != expected[s:]) for s in starts
    )
    assert moved > 0
    # An IIR cut at an odd offset, the state carried: the later outputs move.
    y = rng.standard_normal(4000).astype(np.float32)
    f = orv.IirFilter.from_sos(SOS)
    cut = np.concatenate([f.process(y[:1001]), f.process(y[1001:])])
    assert np.any(cut != orv.IirFilter.from_sos(SOS).process(y))


@pytest.mark.parametrize("workload", list(WORKLOADS))
def test_any_rank_and_axis(workload, rng):
    # A (2, N, 3) array filtered along axis 1, every axis cut unevenly.
    call, reference, kind = WORKLOADS[workload]
    x = signal_for(kind, rng, (2, 3, 1001))
    expected = one_pass(reference, x.reshape(6, -1))
    expected = expected.reshape((2, 3) + expected.shape[1:])
    dx = da.from_array(np.moveaxis(x, 2, 1), chunks=((1, 1), (400, 1, 600), (2, 1)))
    got = call(dx, 1).compute(scheduler="threads")
    assert_bits(np.ascontiguousarray(np.moveaxis(got, -1, 1)), expected)
    # The default axis is the last one, and a 1-D signal is one channel.
    assert_bits(call(da.from_array(x[0, 0], chunks=77)).compute(), expected[0, 0])


def test_the_cluster_listens_on_loopback_only(client):
    psutil = pytest.importorskip("psutil")
    pids = set(client.run(os.getpid).values()) | {os.getpid()}
    listening = [c.laddr for c in psutil.net_connections(kind="inet")
                 if c.status == psutil.CONN_LISTEN and c.pid in pids]
    assert listening
    assert all(address.ip == "127.0.0.1" for address in listening), listening


def test_filters_continue_in_other_worker_processes(client, rng):
    # A filter advanced on one worker, sent on to the other, then back here: its three pieces
    # are those of one filter that stays in this process.
    first, second = sorted(client.scheduler_info()["workers"])
    makers = {
        "FirFilter": (lambda: orv.FirFilter(TAPS), "normal"),
        "MultirateFirFilter": (lambda: orv.MultirateFirFilter(TAPS, 3, 2, 1, 1), "normal"),
        "IirFilter sos": (lambda: orv.IirFilter.from_sos(SOS), "normal"),
        "IirFilter ba complex": (lambda: orv.IirFilter(*BA, dtype=np.complex64), "complex"),
        "Downsampler": (lambda: orv.Downsampler(3, 1), "normal"),
        "Upsampler": (lambda: orv.Upsampler(3, 1), "normal"),
        "FastFirFilter fft": (lambda: orv.FastFirFilter(TAPS, "fft"), "normal"),
    }

    def step(f, block):
        return f.process(block), f

    def again(previous, block):
        return step(previous[1], block)

    for name, (make, kind) in makers.items():
        x = signal_for(kind, rng, 1200)
        pieces = np.split(x, [402, 798])
        local = make()
        expected = np.concatenate([local.process(p) for p in pieces])
        a = client.submit(step, make(), pieces[0], workers=[first], pure=False)
        b = client.submit(again, a, pieces[1], workers=[second], pure=False)
        (y0, _), (y1, moved) = a.result(timeout=TIMEOUT), b.result(timeout=TIMEOUT)
        y2 = pickle.loads(pickle.dumps(moved)).process(pieces[2])
        assert_bits(np.concatenate([y0, y1, y2]), expected), name


def test_fast_convolution_stays_within_its_accuracy(rng):
    # The fft method depends on the cut in one process too: across chunks it keeps the
    # method's normwise accuracy against the exact sum, whichever way "auto" decides.
    x = rng.standard_normal((2, N)).astype(np.float32)
    long_taps = (rng.standard_normal(700) / 30).astype(np.float32)
    exact = np.stack([np.convolve(row.astype(np.float64), long_taps)[:N] for row in x])
    for name, along in chunkings(rng).items():
        dx = da.from_array(x, chunks=(1, along))
        for method in ("fft", "auto"):
            y = od.fir_filter(long_taps, dx, method=method).compute(scheduler="threads")
            error = np.linalg.norm(y - exact, axis=1) / np.linalg.norm(exact, axis=1)
            assert np.all(error < 1e-6), (name, method, error)
        # "auto" decides as FastFirFilter does for the longest chunk; where that is direct, it
        # has the one pass's bits.
        longest = max(dx.chunks[1])
        chosen = orv.FastFirFilter(np.ones(5, np.float32), "auto", block_size=longest).method
        assert chosen == "direct"
        short = od.fir_filter(np.ones(5, np.float32), dx, method="auto")
        assert_bits(short.compute(scheduler="threads"),
                    one_pass(lambda r: orv.FirFilter(np.ones(5, np.float32)).process(r), x))
    with pytest.raises(ValueError, match="method"):
        od.fir_filter(TAPS, dx, method="fast")


def test_graph_names_follow_the_inputs():
    # Equal calls share their keys (dask then computes them once and caches them), even with
    # deterministic tokens required; any change of input or parameter makes new keys.
    x = da.from_array(np.zeros((2, 1000), np.float32), chunks=300)
    with dask.config.set({"tokenize.ensure-deterministic": True}):
        for call, _, _ in WORKLOADS.values():
            assert call(x).name == call(x).name
        names = {
            od.fir_filter(TAPS, x).name,
            od.fir_filter(TAPS * 2, x).name,
            od.fir_filter(TAPS, x + 1).name,
            od.sosfilt(SOS, x).name,
            od.sosfilt(SOS, x, mode="approximate").name,
            od.sosfilt(SOS, x, mode="approximate", warmup=100).name,
            od.upfirdn(TAPS, x, 1, 4).name,
            od.upfirdn(TAPS, x, 1, 4, down_phase=1).name,
            od.stft(x, FRAME, HOP).name,
            od.stft(x, FRAME, HOP + 1).name,
        }
    assert len(names) == 10


def test_approximate_iir_error_stays_within_its_bound(rng):
    # Chunks that all start from a zero state, warmup samples early. Bound: the dropped tail of
    # the impulse response times the largest input, plus the float32 filter's own error (how
    # far one pass is from scipy's float64 sosfilt), which the two runs' roundings stay within.
    x = rng.standard_normal((2, 60000)).astype(np.float32)
    dx = da.from_array(x, chunks=(1, 7001))
    for sos in (SOS, scipy_signal.butter(8, 0.01, output="sos"),
                scipy_signal.ellip(8, 0.5, 80, 0.1, output="sos")):
        exact = one_pass(lambda row: orv.IirFilter.from_sos(sos).process(row), x)
        own = np.max(np.abs(exact - scipy_signal.sosfilt(sos, x.astype(np.float64))))
        warmup = od.warmup_for(sos)
        h = np.abs(orv.IirFilter.from_sos(sos).process(np.eye(1, 1 << 16, dtype=np.float32)[0]))
        tail = np.sum(h[warmup:], dtype=np.float64) * np.max(np.abs(x))
        assert tail <= 2.0**-23 * np.sum(h, dtype=np.float64) * np.max(np.abs(x))
        approx = od.sosfilt(sos, dx, mode="approximate").compute(scheduler="threads")
        assert np.max(np.abs(approx - exact)) <= tail + own
        # Chunks within the warm-up of the start run from the true (zero) state: exact.
        assert_bits(approx[:, :7001], exact[:, :7001])
        # Without the warm-up the error is that of a cold start.
        cold = od.sosfilt(sos, dx, mode="approximate", warmup=0).compute(scheduler="threads")
        assert np.max(np.abs(cold - exact)) > 100 * (tail + own)


def test_transforms_take_the_axis_whole(rng):
    x = rng.standard_normal((3, 256)).astype(np.float32)
    cut = da.from_array(x, chunks=((1, 2), (100, 156)))
    with pytest.raises(ValueError, match="rechunk"):
        od.rfft(cut)
    spectrum = od.rfft(cut, rechunk=True)
    assert spectrum.chunks == ((1, 2), (129,))
    assert_bits(spectrum.compute(), orv.rfft(x))
    assert_bits(od.irfft(spectrum).compute(), orv.irfft(orv.rfft(x)))
    assert_bits(od.rfft(cut, 64, rechunk=True, norm="ortho").compute(),
                orv.rfft(x, 64, norm="ortho"))
    # Along the first axis, the other axis cut.
    columns = da.from_array(np.ascontiguousarray(x.T), chunks=((256,), (2, 1)))
    assert_bits(od.rfft(columns, axis=0).compute(), np.ascontiguousarray(orv.rfft(x).T))
    with pytest.raises(ValueError, match="rechunk"):
        od.irfft(od.rfft(columns, axis=0).rechunk({0: 50}), axis=0)


def test_refusals_come_when_the_graph_is_built():
    x = da.zeros((2, 100), dtype=np.float32, chunks=30)
    with pytest.raises(TypeError, match="real"):
        od.fir_filter(TAPS, x.astype(np.complex64))
    with pytest.raises(TypeError, match="dask"):
        od.sosfilt(SOS, np.zeros(100, np.float32))
    with pytest.raises(ValueError, match="axis"):
        od.fir_filter(TAPS, x, axis=2)
    with pytest.raises(ValueError, match="power of two"):
        od.stft(x, 48, 16)
    with pytest.raises(ValueError, match="hop"):
        od.stft(x, 32, 0)
    with pytest.raises(ValueError, match="window"):
        od.stft(x, 32, 8, np.ones(31))
    with pytest.raises(ValueError, match="mode"):
        od.sosfilt(SOS, x, mode="fast")
    with pytest.raises(orv.Error):
        od.upfirdn(TAPS, x, 1, 0)
    with pytest.raises(orv.Error):
        od.fir_filter([], x)


def test_chunked_aims_at_the_default_chunk_size():
    channels = od.chunked(np.zeros((64, 1 << 20), np.float32))
    assert channels.chunks == ((4,) * 16, (1 << 20,))
    long = od.chunked(da.zeros((3, 10 << 20), dtype=np.float32, chunks=(3, 1 << 20)))
    assert long.chunks[0] == (1, 1, 1)
    assert set(long.chunks[1][:-1]) == {od.DEFAULT_CHUNK_SAMPLES}


def test_import_orv_leaves_dask_alone():
    # Dask costs a second or so to import; `import orv` must not pay it, only `import orv.dask`.
    import subprocess
    import sys

    code = "import sys, orv; sys.exit('dask' in sys.modules)"
    assert subprocess.run([sys.executable, "-c", code], timeout=TIMEOUT).returncode == 0


def test_a_worker_killed_mid_graph_changes_nothing(client, rng):
    # Kept last: the cluster restarts the worker, and the lost results are computed again.
    x = rng.standard_normal((2, 120_000)).astype(np.float32)

    def slow_copy(block):
        time.sleep(0.05)
        return block.copy()

    slow = da.from_array(x, chunks=(1, 5001)).map_blocks(slow_copy)
    graph = da.stack([od.sosfilt(SOS, slow), od.fir_filter(TAPS, slow)])
    expected = np.stack([one_pass(WORKLOADS["sos"][1], x), one_pass(WORKLOADS["fir"][1], x)])
    pids = client.run(os.getpid)
    future = client.compute(graph)
    time.sleep(0.4)
    assert not future.done(), "the graph ended before the worker could be killed"
    os.kill(pids[sorted(pids)[1]], signals.SIGKILL)
    assert_bits(future.result(timeout=TIMEOUT), expected)
    client.wait_for_workers(2, timeout=TIMEOUT)
