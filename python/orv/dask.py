"""orv over Dask arrays: filters, resamplers and spectra of chunked signals, equal to one pass.

Every function takes a ``dask.array.Array`` of any rank, works along ``axis`` (the last one by
default; every other axis is a set of independent channels) and returns a lazy dask array. Its
result is the result of the one-process orv call on the whole array, to the bit, for any
chunking: even or odd chunk lengths, one chunk, chunks shorter than a filter's reach. The tasks
build their own filters (a filter object is never shared by tasks, where a stateful object would
be advanced by whichever task ran first), and only the few samples a cut needs travel between
chunks.

The rules that keep the bits, found in how the kernels group their arithmetic:

- FIR (``fir_filter``). A call of n samples through a filter of T taps adds the products of its
  first T + ((n - T) & 1) outputs one by one and those of the rest in pairs of taps; the two
  orders can round differently (1 output in a few million on badly conditioned data, more on
  data that cancels). The one-pass call over N samples therefore has P = T + ((N - T) & 1)
  one-by-one outputs (all of them when N <= T). A chunk computes its outputs below P from the
  signal's first P samples, exactly as that call does, and every later output from a window
  that starts T + 1 samples before it (zeros before the signal's start, which is what a fresh
  filter's history holds): T + 1 outputs are then thrown away and the ones kept are all on the
  paired path. A halo of T - 1 samples, the filter's history, leaves the first T kept outputs on
  the wrong path and is not enough.
- Multirate FIR (``upfirdn``, up or down above 1). Every output is one sum in tap order, so a cut
  changes nothing once each chunk's outputs are those of whole groups of ``down`` inputs counted
  from the signal's start (output group m reads inputs m*down ... m*down + down - 1 and earlier
  ones): a chunk [s, e) yields the groups s // down ... e // down - 1, from a window that starts
  a whole number of groups earlier, far enough back for every tap. With up = down = 1 the
  filter is single rate and takes the FIR rule.
- IIR (``sosfilt``, ``lfilter``). The kernels advance the recursion two samples at a time and
  round the state to float32 after each pair; a call of odd length takes its last sample alone,
  by other expressions. A cut at an even offset thus gives the one-pass bits and a cut at an odd
  one does not (on one test signal an odd cut changed most of the following outputs by a few
  ulp). Each chunk [s, e) therefore runs from the even offset at or before s, with the state
  the previous chunk left there, to the even offset at or after e (one sample from each
  neighbour at most), and leaves the state at the even offset at or before e for the next
  chunk. The chunks along time run one after another; channels run in parallel.
  ``mode="approximate"`` instead starts every chunk from a zero state ``warmup`` samples early,
  so that all chunks run at once: its error is that of the truncated impulse response (see
  ``sosfilt``).
- Short-time spectrum (``stft``). A frame belongs to the chunk holding its first sample and
  reads ``frame_length - 1`` samples past it; each frame is windowed and transformed on its
  own, so any cut gives the same bits.
- Fast convolution (``fir_filter(method="fft")``, or ``"auto"`` where it chooses fft): each
  chunk's ``FastFirFilter`` gets the num_taps - 1 samples before the chunk as its history. That
  method's result depends slightly on the cut in one process too; across chunks it keeps the
  method's accuracy, not the bits.
- ``rfft`` and ``irfft`` transform whole rows: the axis must be one chunk (``rechunk=True``
  merges it, else they refuse).

``chunked`` cuts a numpy or dask array into chunks of about 2**22 samples, the smallest size at
which the scheduler's cost per task (about a millisecond) stays small beside the orv work of a
chunk.
"""

from __future__ import annotations

import itertools
import operator
from typing import Any, List, Optional, Sequence, Tuple

import dask.array as da
import numpy as np
from dask.base import tokenize
from dask.highlevelgraph import HighLevelGraph

import orv

__all__ = [
    "DEFAULT_CHUNK_SAMPLES",
    "chunked",
    "fir_filter",
    "upfirdn",
    "sosfilt",
    "lfilter",
    "stft",
    "rfft",
    "irfft",
    "warmup_for",
]

#: Samples per chunk that ``chunked`` aims at: below this the cost of a task (about 1 ms in
#: the scheduler and the worker) is a large part of the orv work of a chunk.
DEFAULT_CHUNK_SAMPLES = 1 << 22


def chunked(x: Any, axis: int = -1, samples: int = DEFAULT_CHUNK_SAMPLES) -> da.Array:
    """A dask array of x cut into chunks of about `samples` samples.

    The signal axis is cut into runs of ``min(length, samples)``; when that is shorter than
    `samples`, the last other axis takes as many channels per chunk as fill it, every further
    axis one per chunk. x may be a numpy or a dask array.
    """
    x = x if isinstance(x, da.Array) else da.from_array(np.asarray(x), chunks=-1)
    axis = _axis(x, axis)
    n = x.shape[axis]
    along = max(1, min(n, samples))
    chunks: List[int] = [1] * x.ndim
    chunks[axis] = along
    others = [d for d in range(x.ndim) if d != axis]
    if others:
        chunks[others[-1]] = max(1, samples // along)
    return x.rechunk(tuple(min(c, max(1, s)) for c, s in zip(chunks, x.shape)))


# ---- graph plumbing ---------------------------------------------------------------------------


def _axis(x: da.Array, axis: int) -> int:
    if not isinstance(x, da.Array):
        raise TypeError(f"expected a dask.array.Array, got {type(x).__name__}")
    if x.ndim == 0:
        raise ValueError("a signal needs at least one axis")
    if not -x.ndim <= axis < x.ndim:
        raise ValueError(f"axis={axis} is out of range for an array of {x.ndim} dimensions")
    return axis % x.ndim


def _real_signal(x: da.Array, what: str) -> None:
    if np.issubdtype(x.dtype, np.complexfloating):
        raise TypeError(f"{what} filters real signals; got {x.dtype} (filter .real and .imag)")


def _offsets(sizes: Sequence[int]) -> List[int]:
    return [0, *itertools.accumulate(sizes)]


class _Plan:
    """The chunks of x along `axis` and the tasks that fetch any span of samples from them."""

    def __init__(self, x: da.Array, axis: int, name: str):
        self.x, self.axis, self.name = x, axis, name
        self.sizes = x.chunks[axis]
        self.starts = _offsets(self.sizes)
        self.length = self.starts[-1]
        self.dsk: dict = {}
        self.other = [range(len(c)) for d, c in enumerate(x.chunks) if d != axis]

    def blocks(self):
        """(index of the other axes, list of chunk keys along the axis) for each channel block."""
        for rest in itertools.product(*self.other):
            keys = []
            for j in range(len(self.sizes)):
                idx = list(rest)
                idx.insert(self.axis, j)
                keys.append((self.x.name, *idx))
            yield rest, keys

    def chunks(self):
        """(index, chunk keys of its channel block, j, start, end) for every chunk, each
        channel block's chunks in order along the axis."""
        for rest, keys in self.blocks():
            for j, (s, e) in enumerate(zip(self.starts, self.starts[1:])):
                idx = list(rest)
                idx.insert(self.axis, j)
                yield tuple(idx), keys, j, s, e

    def empty(self, idx: tuple, dtype: Any) -> tuple:
        """A task making a zero-length block of chunk idx's shape otherwise."""
        shape = tuple(self.x.chunks[d][idx[d]] for d in range(self.x.ndim))
        return (_empty_block, shape, self.axis, 0, dtype)

    def span(self, keys: List[tuple], a: int, b: int) -> List[Any]:
        """Keys whose values, joined along the axis, are samples [a, b) of one channel block.

        A chunk wholly inside is used as it is; of a chunk partly inside only the part needed
        is cut out, by a small task that runs where the chunk is, so that a halo moves only its
        own samples between workers.
        """
        a, b = max(a, 0), min(b, self.length)
        parts: List[Any] = []
        for j, key in enumerate(keys):
            lo, hi = self.starts[j], self.starts[j + 1]
            if hi <= a or lo >= b or lo == hi:
                continue
            if a <= lo and hi <= b:
                parts.append(key)
                continue
            cut = (f"{self.name}-halo", *key[1:], max(a, lo) - lo, min(b, hi) - lo)
            if cut not in self.dsk:
                index = [slice(None)] * self.x.ndim
                index[self.axis] = slice(max(a, lo) - lo, min(b, hi) - lo)
                self.dsk[cut] = (operator.getitem, key, tuple(index))
            parts.append(cut)
        return parts

    def array(self, layer: dict, out_chunks: tuple, dtype: Any) -> da.Array:
        self.dsk.update(layer)
        graph = HighLevelGraph.from_collections(self.name, self.dsk, dependencies=[self.x])
        meta = np.empty((0,) * len(out_chunks), dtype=dtype)
        return da.Array(graph, self.name, out_chunks, dtype=dtype, meta=meta)


def _rows(parts: List[np.ndarray], axis: int, dtype: Any = np.float32,
          pad: int = 0) -> Tuple[np.ndarray, tuple]:
    """The joined parts as C-contiguous rows (channels, samples) of `dtype`, `pad` zeros first.

    A single C-contiguous part of that dtype along the last axis is used without a copy.
    """
    pieces = [np.moveaxis(np.asarray(p), axis, -1) for p in parts]
    lead = pieces[0].shape[:-1]
    if pad:
        pieces.insert(0, np.zeros(lead + (pad,), dtype=dtype))
    joined = pieces[0] if len(pieces) == 1 else np.concatenate(pieces, axis=-1)
    rows = np.ascontiguousarray(joined.reshape(-1, joined.shape[-1]), dtype=dtype)
    return rows, lead


def _unrows(rows: np.ndarray, lead: tuple, axis: int) -> np.ndarray:
    return np.moveaxis(rows.reshape(lead + rows.shape[-1:]), -1, axis)


def _empty_block(block_shape: tuple, axis: int, n: int, dtype: Any) -> np.ndarray:
    shape = list(block_shape)
    shape[axis] = n
    return np.zeros(shape, dtype=dtype)


# ---- FIR --------------------------------------------------------------------------------------


def _paired_from(n: int, num_taps: int) -> int:
    """Outputs before this index of a call of n samples add their products one by one."""
    return num_taps + ((n - num_taps) & 1) if n > num_taps else n


def _fir_chunk(parts, taps, axis, a, s, e, length):
    """Outputs [s, e) of the one-pass FIR call over `length` samples; parts hold [a, ...)."""
    num_taps = len(taps)
    rows, lead = _rows(parts, axis)
    single = _paired_from(length, num_taps)
    first = max(s, single)  # first output on the paired path
    if s < single:  # the one-by-one outputs, from the signal's start as in one pass
        out = np.empty((rows.shape[0], e - s), dtype=np.float32)
        for r in range(rows.shape[0]):
            head = orv.FirFilter(taps).process(rows[r, : single - a])
            out[r, : min(e, single) - s] = head[s : min(e, single)]
            if first < e:
                out[r, first - s :] = _fir_tail(rows[r], taps, a, first, e)[num_taps + 1 :]
        return _unrows(out, lead, axis)
    # Each row is filtered into one buffer, halo included; the result is a view past the halo.
    lo = first - (num_taps + 1)
    buffer = np.empty((rows.shape[0], e - lo), dtype=np.float32)
    for r in range(rows.shape[0]):
        if lo < a:
            buffer[r] = _fir_tail(rows[r], taps, a, first, e)
        else:
            orv.FirFilter(taps).process(rows[r, lo - a : e - a], out=buffer[r])
    return _unrows(buffer[:, num_taps + 1 :], lead, axis)


def _fir_tail(row, taps, a, first, e):
    """Outputs from first - num_taps - 1 to e, the samples before `a` (only zeros) padded."""
    lo = first - (len(taps) + 1)
    if lo < a:  # only at the signal's start: zeros, as a fresh filter's history holds
        window = np.concatenate([np.zeros(a - lo, np.float32), row[: e - a]])
    else:
        window = row[lo - a : e - a]
    return orv.FirFilter(taps).process(window)


def _fast_fir_chunk(history_parts, chunk, taps, axis, fft_size, pad):
    """A fast-convolution filter per row, its history the num_taps - 1 samples before the chunk
    (`pad` zeros first at the signal's start), run over the chunk's samples as they are."""
    rows, lead = _rows([chunk], axis)
    if history_parts:
        past = _rows(history_parts, axis, pad=pad)[0]
    else:
        past = np.zeros((rows.shape[0], pad), np.float32)
    buffer = np.empty(rows.shape, np.float32)
    for r in range(rows.shape[0]):
        f = orv.FastFirFilter(taps, "fft", block_size=rows.shape[1], fft_size=fft_size)
        if past.shape[1]:
            f.history = past[r]
        f.process(rows[r], out=buffer[r])
    return _unrows(buffer, lead, axis)


def fir_filter(taps: Any, x: da.Array, axis: int = -1, method: str = "direct") -> da.Array:
    """FIR filter along `axis`, as ``orv.FirFilter(taps).process`` on each whole channel.

    Like ``scipy.signal.lfilter(taps, 1.0, x, axis)`` with a zero initial history, in float32.
    The output has the input's chunks; each chunk fetches the num_taps + 1 samples before it
    from its neighbours (more than one when chunks are shorter).

    method: "direct" (the default) gives the one pass's bits. "fft" runs
    ``orv.FastFirFilter(taps, "fft")`` on each chunk, its history set from the num_taps - 1
    samples before it; that method's result depends slightly on how a signal is cut into
    blocks, in one process too, so across chunks it is within the method's stated accuracy
    (normwise error below 1e-6 of the exact sum up to 2**16 taps) rather than bit for bit.
    "auto" chooses as ``orv.FastFirFilter(taps, "auto", block_size=chunk)`` does for the
    longest chunk, and the transform size it picks is used by every chunk.
    """
    axis = _axis(x, axis)
    _real_signal(x, "fir_filter")
    taps = np.ascontiguousarray(np.asarray(taps, dtype=np.float32).ravel())
    orv.FirFilter(taps)  # refuse bad taps here rather than in every task
    if method not in ("direct", "fft", "auto"):
        raise ValueError(f"fir_filter: method={method!r} is not 'direct', 'fft' or 'auto'")
    if method != "direct":
        longest = max(x.chunks[axis]) if x.chunks[axis] else 0
        probe = orv.FastFirFilter(taps, method, block_size=max(1, longest))
        if probe.method == "fft":
            return _fast_fir(taps, x, axis, probe.fft_size)
    plan = _Plan(x, axis, "orv-fir-" + tokenize(x, taps, axis))
    num_taps, length = len(taps), plan.length
    single = _paired_from(length, num_taps)
    layer = {}
    for idx, keys, j, s, e in plan.chunks():
        if s == e:
            layer[(plan.name, *idx)] = plan.empty(idx, np.float32)
            continue
        a = 0 if s < single else max(0, max(s, single) - num_taps - 1)
        b = max(e, single) if s < single else e
        parts = plan.span(keys, a, b)
        layer[(plan.name, *idx)] = (_fir_chunk, parts, taps, axis, a, s, e, length)
    return plan.array(layer, x.chunks, np.float32)


def _fast_fir(taps: np.ndarray, x: da.Array, axis: int, fft_size: int) -> da.Array:
    plan = _Plan(x, axis, "orv-fastfir-" + tokenize(x, taps, axis, fft_size))
    keep = len(taps) - 1
    layer = {}
    for idx, keys, j, s, e in plan.chunks():
        if s == e:
            layer[(plan.name, *idx)] = plan.empty(idx, np.float32)
            continue
        parts = plan.span(keys, s - keep, s) if keep else []
        layer[(plan.name, *idx)] = (_fast_fir_chunk, parts, keys[j], taps, axis, fft_size,
                                    max(0, keep - s))
    return plan.array(layer, x.chunks, np.float32)


# ---- multirate FIR ----------------------------------------------------------------------------


def _multirate_chunk(lead_parts, chunk, taps, rates, axis, pad, skip, main):
    """Outputs of the groups ending in `chunk`: a first call over `lead_parts` (the window
    before the chunk's first whole group, `pad` zeros first) primes a fresh filter, whose first
    `skip` outputs are dropped, and a second call runs on the chunk's samples [main[0],
    main[1]) as they are, without a copy. Every multirate output is one sum in tap order, so
    the split between the calls changes no bit."""
    up, down = rates[0], rates[1]
    rows, lead = _rows([chunk], axis)
    if lead_parts:
        lead_rows = _rows(lead_parts, axis, pad=pad)[0]
    else:  # the chunk starts the signal: the window before it is all zeros
        lead_rows = np.zeros((rows.shape[0], pad), np.float32)
    first = lead_rows.shape[1] // down * up - skip
    buffer = np.empty((rows.shape[0], first + (main[1] - main[0]) // down * up), np.float32)
    for r in range(rows.shape[0]):
        f = orv.MultirateFirFilter(taps, *rates)
        buffer[r, :first] = f.process(lead_rows[r])[skip:]
        if main[1] > main[0]:
            f.process(rows[r, main[0] : main[1]], out=buffer[r, first:])
    return _unrows(buffer, lead, axis)


def upfirdn(
    taps: Any,
    x: da.Array,
    up: int = 1,
    down: int = 1,
    axis: int = -1,
    up_phase: int = 0,
    down_phase: int = 0,
) -> da.Array:
    """Up-sample by `up`, FIR filter, down-sample by `down`, along `axis`.

    As ``orv.MultirateFirFilter(taps, up, down, up_phase, down_phase).process`` on each whole
    channel: a streaming filter, so N inputs give ``N // down * up`` outputs (the last
    ``N % down`` inputs would need more input to finish their group and give none), unlike
    scipy's ``upfirdn``, which also returns the filter's tail. Output chunk j holds the groups of
    `down` inputs that end in input chunk j, so its length is ``(e // down - s // down) * up`` for
    the input chunk [s, e).
    """
    axis = _axis(x, axis)
    _real_signal(x, "upfirdn")
    taps = np.ascontiguousarray(np.asarray(taps, dtype=np.float32).ravel())
    orv.MultirateFirFilter(taps, up, down, up_phase, down_phase)  # refuse bad rates here
    if up == 1 and down == 1:
        return fir_filter(taps, x, axis)
    plan = _Plan(x, axis, "orv-upfirdn-" + tokenize(x, taps, up, down, up_phase, down_phase, axis))
    # An output group reads at most ceil(num_taps / up) inputs back from its last one; the
    # window starts that far back, plus one group, rounded to whole groups.
    reach_groups = -(-(-(-len(taps) // up) + 1) // down) + 1
    halo = reach_groups * down
    layer = {}
    out_sizes = [(e // down - s // down) * up for s, e in zip(plan.starts, plan.starts[1:])]
    for idx, keys, j, s, e in plan.chunks():
        g0, g1 = s // down, e // down
        if g1 == g0:
            layer[(plan.name, *idx)] = plan.empty(idx, np.float32)
            continue
        whole = -(-s // down) * down  # the chunk's first group boundary
        if whole > g1 * down:  # the chunk ends inside the one group it finishes
            whole = g1 * down
        lo = g0 * down - halo
        lead_parts = plan.span(keys, lo, whole)
        skip = (g0 * down - lo) // down * up
        main = (whole - s, g1 * down - s)
        rates = (up, down, up_phase, down_phase)
        layer[(plan.name, *idx)] = (_multirate_chunk, lead_parts, keys[j], taps, rates, axis,
                                    max(0, -lo), skip, main)
    chunks = list(x.chunks)
    chunks[axis] = tuple(out_sizes)
    return plan.array(layer, tuple(chunks), np.float32)


# ---- IIR --------------------------------------------------------------------------------------


class _IirDesign:
    """What a task needs to build its own filter: plain arrays, cheap to send and to hash."""

    def __init__(self, kind: str, coefs: Tuple[np.ndarray, ...], dtype: Any):
        self.kind, self.coefs, self.dtype = kind, coefs, np.dtype(dtype)

    def make(self) -> "orv.IirFilter":
        if self.kind == "sos":
            return orv.IirFilter.from_sos(self.coefs[0], dtype=self.dtype)
        return orv.IirFilter(self.coefs[0], self.coefs[1], dtype=self.dtype)

    def __dask_tokenize__(self):
        return (self.kind, tokenize(*self.coefs), str(self.dtype))


def _even_down(i: int) -> int:
    return i - (i & 1)


def _even_up(i: int, length: int) -> int:
    return min(i + (i & 1), length)


def _iir_chunk(parts, design, carried, axis, a, s, e, hand_over):
    """Runs samples [a, b) (a even) from the states `carried` held at a.

    Returns outputs [s, e) and the states at `hand_over` (even, a <= hand_over <= b), the
    start of the next chunk's run.
    """
    rows, lead = _rows(parts, axis, design.dtype)
    buffer = np.empty(rows.shape, dtype=design.dtype)
    split = hand_over - a
    states = []
    for r in range(rows.shape[0]):
        # A fresh filter takes the carried state; the carried array is never advanced in
        # place, so a retried or recomputed task finds it as it was.
        f = design.make() if carried is None else _restore(design, carried[r])
        if split:
            f.process(rows[r, :split], out=buffer[r, :split])
        states.append(_snapshot(f))
        if split < rows.shape[1]:
            f.process(rows[r, split:], out=buffer[r, split:])
    return _unrows(buffer[:, s - a : e - a], lead, axis), states


def _snapshot(f):
    """The state handed on: the raw delay line (float32, exactly as the kernels keep it), a
    small array that pickles and hashes as data."""
    return np.array(f.state, dtype=np.float32)


def _restore(design, state):
    f = design.make()
    f.state = state
    return f


def _iir_warm_chunk(parts, design, axis, a, s, e):
    rows, lead = _rows(parts, axis, design.dtype)
    buffer = np.empty(rows.shape, dtype=design.dtype)
    for r in range(rows.shape[0]):
        design.make().process(rows[r], out=buffer[r])
    return _unrows(buffer[:, s - a :], lead, axis)


def _impulse_response(design: _IirDesign, limit: int = 1 << 21) -> np.ndarray:
    """The float32 impulse response, long enough that what follows is below float32 rounding
    of its absolute sum (or `limit` samples)."""
    f = _IirDesign(design.kind, design.coefs, np.float32).make()
    h = f.process(np.eye(1, 4096, dtype=np.float32)[0])
    while h.shape[0] < limit:
        tail = np.abs(h[h.shape[0] // 2 :])
        if np.sum(tail) <= 2.0**-30 * np.sum(np.abs(h)):
            break
        h = np.concatenate([h, f.process(np.zeros(h.shape[0], np.float32))])
    return h


def warmup_for(design_or_sos: Any, tol: float = 2.0**-24) -> int:
    """The warm-up of mode="approximate": the smallest even W with sum(|h[W:]|) <= tol * sum(|h|).

    h is the filter's impulse response; then a chunk started from a zero state W samples
    early is off by at most tol * sum(|h|) * max(|x|), the float32 rounding of the largest
    output the filter can give.
    """
    design = (design_or_sos if isinstance(design_or_sos, _IirDesign)
              else _IirDesign("sos", (np.asarray(design_or_sos, np.float64),), np.float32))
    h = np.abs(_impulse_response(design).astype(np.float64))
    tails = np.cumsum(h[::-1])[::-1]  # tails[k] = sum(h[k:])
    above = np.nonzero(tails > tol * tails[0])[0]
    w = int(above[-1]) + 1 if above.size else 0
    return w + (w & 1)


def _iir(design: _IirDesign, x: da.Array, axis: int, mode: str, warmup: Optional[int], what: str):
    axis = _axis(x, axis)
    if mode not in ("exact", "approximate"):
        raise ValueError(f"{what}: mode={mode!r} is neither 'exact' nor 'approximate'")
    design.make()  # refuse bad coefficients here rather than in every task
    plan = _Plan(x, axis, f"orv-{what}-{mode}-" + tokenize(x, design, axis, warmup))
    length = plan.length
    layer = {}
    if mode == "approximate":
        warm = warmup_for(design) if warmup is None else int(warmup)
        if warm < 0:
            raise ValueError(f"{what}: warmup={warm} is negative")
        for idx, keys, j, s, e in plan.chunks():
            a = max(0, _even_down(s - warm))
            layer[(plan.name, *idx)] = (
                _iir_warm_chunk, plan.span(keys, a, e), design, axis, a, s, e)
        return plan.array(layer, x.chunks, design.dtype)
    carried = None
    for idx, keys, j, s, e in plan.chunks():
        if j == 0:
            carried = None  # a channel block's first chunk starts from a zero state
        a, b = _even_down(s), _even_up(e, length)
        hand_over = _even_down(e)
        step = (plan.name + "-step", *idx)
        parts = plan.span(keys, a, b)
        if not parts:  # an empty chunk: nothing to run, the state passes through
            layer[(plan.name, *idx)] = plan.empty(idx, design.dtype)
            continue
        layer[step] = (_iir_chunk, parts, design, carried, axis, a, s, e, hand_over)
        layer[(plan.name, *idx)] = (operator.getitem, step, 0)
        carried = (operator.getitem, step, 1)
    return plan.array(layer, x.chunks, design.dtype)


def _signal_dtype(x: da.Array) -> np.dtype:
    return np.dtype(np.complex64 if np.issubdtype(x.dtype, np.complexfloating) else np.float32)


def sosfilt(
    sos: Any, x: da.Array, axis: int = -1, mode: str = "exact", warmup: Optional[int] = None
) -> da.Array:
    """IIR filter from second-order sections along `axis`, as ``orv.IirFilter.from_sos``.

    Like ``scipy.signal.sosfilt(sos, x, axis)`` with a zero initial state; float32 signals, or
    complex64 for complex input. The output has the input's chunks.

    mode="exact" (the default) gives the bits of one pass over each whole channel: the chunks
    of a channel run one after another, each from the state the previous one left, and
    channels (chunks along the other axes) run in parallel. mode="approximate" starts every
    chunk from a zero state `warmup` samples before it, so that every chunk runs at once. What
    that drops is the impulse response h past the warm-up, at most ``sum(|h[warmup:]|) *
    max(|x|)``; the default warm-up (``warmup_for``) makes that 2**-24 * sum(|h|) * max(|x|),
    float32 rounding of the largest output the filter can give. The two runs also round
    differently after a cut, by less than the float32 filter's own error. Measured, relative
    to the output's peak, with 7001-sample chunks of white noise: Butterworth order 6 at 0.08
    of the sampling rate, 3.1e-7 (warm-up 266); order 8 at 0.01, 6.6e-6 (warm-up 2774, the one
    pass itself 4.9e-5 from float64 scipy); elliptic order 8 at 0.1, 3.1e-7 (warm-up 1886).
    Chunks that start within the warm-up of the signal's start are exact.
    """
    sos = np.asarray(sos, dtype=np.float64)
    design = _IirDesign("sos", (sos,), _signal_dtype(x) if isinstance(x, da.Array) else np.float32)
    return _iir(design, x, axis, mode, warmup, "sosfilt")


def lfilter(
    b: Any,
    a: Any,
    x: da.Array,
    axis: int = -1,
    mode: str = "exact",
    warmup: Optional[int] = None,
) -> da.Array:
    """IIR filter from its transfer function (b, a) along `axis`, as ``orv.IirFilter(b, a)``.

    Like ``scipy.signal.lfilter(b, a, x, axis)`` with a zero initial state; modes as ``sosfilt``.
    """
    b = np.asarray(b, dtype=np.float64)
    a = np.asarray(a, dtype=np.float64)
    design = _IirDesign("ba", (b, a), _signal_dtype(x) if isinstance(x, da.Array) else np.float32)
    return _iir(design, x, axis, mode, warmup, "lfilter")


# ---- spectra ----------------------------------------------------------------------------------


def _window(window: Any, frame_length: int) -> np.ndarray:
    if isinstance(window, str):
        import scipy.signal

        values = scipy.signal.get_window(window, frame_length)
    else:
        values = np.asarray(window)
    values = np.ascontiguousarray(values, dtype=np.float32).ravel()
    if values.shape[0] != frame_length:
        raise ValueError(f"window has {values.shape[0]} values for frames of {frame_length}")
    return values


def _stft_chunk(parts, window, hop, axis, frames):
    frame_length = window.shape[0]
    rows, lead = _rows(parts, axis)
    views = np.lib.stride_tricks.sliding_window_view(rows, frame_length, axis=-1)
    windowed = views[:, : (frames - 1) * hop + 1 : hop] * window
    spectra = orv.rfft(windowed)  # (channels, frames, frame_length // 2 + 1)
    spectra = spectra.reshape(lead + spectra.shape[1:])
    return np.moveaxis(spectra, (-2, -1), (axis, axis + 1))


def _empty_stft(block_shape, axis, bins):
    shape = list(block_shape)
    shape[axis] = 0
    shape.insert(axis + 1, bins)
    return np.zeros(shape, dtype=np.complex64)


def stft(
    x: da.Array, frame_length: int, hop: int, window: Any = "hann", axis: int = -1
) -> da.Array:
    """Short-time spectrum along `axis`: frames of `frame_length` samples every `hop` samples.

    Frame k is ``orv.rfft(x[k * hop : k * hop + frame_length] * window)`` (float32 product,
    frame_length a power of two); only whole frames are taken, ``(N - frame_length) // hop + 1``
    of them. `window` is an array of frame_length values or a name for
    ``scipy.signal.get_window`` (periodic, as for spectral analysis). The result, complex64,
    replaces `axis` by two: frames (chunked as the frames start in the input's chunks) and
    then frequency bins (``frame_length // 2 + 1``, one chunk); for a (channels, N) input it is
    (channels, frames, bins).
    """
    axis = _axis(x, axis)
    _real_signal(x, "stft")
    frame_length, hop = int(frame_length), int(hop)
    if frame_length < 2 or frame_length & (frame_length - 1):
        raise ValueError(f"frame_length={frame_length} is not a power of two of at least 2")
    if hop < 1:
        raise ValueError(f"hop={hop} is not positive")
    win = _window(window, frame_length)
    plan = _Plan(x, axis, "orv-stft-" + tokenize(x, frame_length, hop, win, axis))
    n = plan.length
    total = (n - frame_length) // hop + 1 if n >= frame_length else 0
    bins = frame_length // 2 + 1
    layer = {}
    sizes = []
    for s, e in zip(plan.starts, plan.starts[1:]):
        sizes.append(max(0, min(-(-e // hop), total) - min(-(-s // hop), total)))
    for idx, keys, j, s, e in plan.chunks():
        k0 = min(-(-s // hop), total)
        frames = sizes[j]
        out_idx = (*idx[: axis + 1], 0, *idx[axis + 1 :])
        if frames == 0:
            shape = tuple(x.chunks[d][idx[d]] for d in range(x.ndim))
            layer[(plan.name, *out_idx)] = (_empty_stft, shape, axis, bins)
            continue
        lo = k0 * hop
        parts = plan.span(keys, lo, lo + (frames - 1) * hop + frame_length)
        layer[(plan.name, *out_idx)] = (_stft_chunk, parts, win, hop, axis, frames)
    chunks = list(x.chunks)
    chunks[axis] = tuple(sizes)
    chunks.insert(axis + 1, (bins,))
    return plan.array(layer, tuple(chunks), np.complex64)


def _one_chunk(x: da.Array, axis: int, rechunk: bool, what: str) -> da.Array:
    axis = _axis(x, axis)
    if x.numblocks[axis] > 1:
        if not rechunk:
            raise ValueError(
                f"{what} transforms whole rows, and axis {axis} is cut into "
                f"{x.numblocks[axis]} chunks: merge them first (x.rechunk({{{axis}: -1}})) or "
                f"pass rechunk=True")
        x = x.rechunk({axis: -1})
    return x


def _transform(block, which, n, norm, axis):
    # The function goes into the graph by name: the extension's functions do not pickle.
    moved = np.ascontiguousarray(np.moveaxis(block, axis, -1))
    result = getattr(orv, which)(moved, n, norm=norm)
    # The block keeps its rank whatever the module does with a single row (an earlier
    # orv.irfft returned a (1, m) spectrum's signal as (n,)).
    result = result.reshape(moved.shape[:-1] + result.shape[-1:])
    return np.moveaxis(result, -1, axis)


def rfft(
    x: da.Array, n: Optional[int] = None, axis: int = -1, norm: Optional[str] = None,
    rechunk: bool = False,
) -> da.Array:
    """``orv.rfft`` along `axis`, which must be a single chunk (or pass rechunk=True).

    n (a power of two) defaults to the axis length; the other axes keep their chunks.
    """
    x = _one_chunk(x, axis, rechunk, "rfft")
    axis = axis % x.ndim
    _real_signal(x, "rfft")
    size = x.shape[axis] if n is None else int(n)
    chunks = list(x.chunks)
    chunks[axis] = (size // 2 + 1,)
    return x.map_blocks(_transform, "rfft", size, norm, axis, chunks=tuple(chunks),
                        dtype=np.complex64, meta=np.empty((0,) * x.ndim, np.complex64))


def irfft(
    X: da.Array, n: Optional[int] = None, axis: int = -1, norm: Optional[str] = None,
    rechunk: bool = False,
) -> da.Array:
    """``orv.irfft`` along `axis`, which must be a single chunk (or pass rechunk=True).

    n defaults to ``2 * (m - 1)`` for m spectrum values; the other axes keep their chunks.
    """
    X = _one_chunk(X, axis, rechunk, "irfft")
    axis = axis % X.ndim
    size = 2 * (X.shape[axis] - 1) if n is None else int(n)
    chunks = list(X.chunks)
    chunks[axis] = (size,)
    return X.map_blocks(_transform, "irfft", size, norm, axis, chunks=tuple(chunks),
                        dtype=np.float32, meta=np.empty((0,) * X.ndim, np.float32))
