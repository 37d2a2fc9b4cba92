"""Type stubs of the orv package: shapes and dtypes in the docstrings, numpy types here."""

from typing import Any, Literal, Optional, SupportsIndex, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

_F32 = npt.NDArray[np.float32]
_C64 = npt.NDArray[np.complex64]
_Norm = Optional[Literal["backward", "ortho", "forward"]]
_Dtype = Union[None, type[np.float32], type[np.complex64], np.dtype[Any], str]

class Error(ValueError):
    """A call the library refused, with the library's report."""

    function: str
    context: str
    status: int

def abs(x: npt.ArrayLike, *, out: Optional[_F32] = None) -> _F32:
    """|x|, any shape; out may be x."""

def sqrt(x: npt.ArrayLike, *, out: Optional[_F32] = None) -> _F32:
    """Square roots, any shape; a negative element raises orv.Error and writes nothing."""

def log(x: npt.ArrayLike, *, out: Optional[_F32] = None) -> _F32:
    """Natural logarithm, any shape, computed in double and rounded once."""

def scale(x: npt.ArrayLike, value: float, *, out: Optional[_F32] = None) -> _F32:
    """x * value in float32, any shape."""

def threshold(
    x: npt.ArrayLike,
    level: float,
    mode: Literal["below", "above"] = "below",
    *,
    out: Optional[_F32] = None,
) -> _F32:
    """'below': numpy.maximum(x, level); 'above': numpy.minimum(x, level)."""

def cart_to_polar(
    z: npt.ArrayLike, *, out: Optional[Tuple[_F32, _F32]] = None
) -> Tuple[_F32, _F32]:
    """(numpy.abs(z), numpy.angle(z)) as float32 arrays of z's shape."""

def polar_to_cart(mag: npt.ArrayLike, phase: npt.ArrayLike, *, out: Optional[_C64] = None) -> _C64:
    """mag * exp(1j * phase), complex64, of the inputs' shape."""

_Workers = Optional[int]
_Channels = Union[None, int, Tuple[int, ...]]
_Signal = npt.NDArray[Any]  # float32, or complex64 for a complex filter

def rfft(
    x: npt.ArrayLike,
    n: Optional[int] = None,
    axis: int = -1,
    norm: _Norm = None,
    *,
    out: Optional[_C64] = None,
    workers: _Workers = None,
) -> _C64:
    """Spectrum along an axis: m real -> n // 2 + 1 complex64; n a power of two."""

def irfft(
    X: npt.ArrayLike,
    n: Optional[int] = None,
    axis: int = -1,
    norm: _Norm = None,
    *,
    out: Optional[_F32] = None,
    workers: _Workers = None,
) -> _F32:
    """Signal along an axis: m complex -> n float32, n = 2 * (m - 1) by default."""

def clear_fft_cache() -> None:
    """Releases the transform tables of every size."""

def set_fft_cache_limit(points: int) -> int:
    """Keeps the tables of recent sizes adding up to at most `points`; returns the old limit."""

def fft_cache_sizes() -> list[int]:
    """The sizes whose tables are kept, the most recent first."""

def upsample(x: npt.ArrayLike, factor: int, phase: int = 0, axis: int = -1) -> _F32:
    """Zero insertion along an axis: m -> m * factor, x[k] at phase + k * factor."""

def downsample(x: npt.ArrayLike, factor: int, phase: int = 0, axis: int = -1) -> _F32:
    """x[..., phase::factor] along an axis, float32."""

class _Stateful:
    def __getstate__(self) -> Tuple[Any, ...]: ...
    def __setstate__(self, state: Tuple[Any, ...]) -> None: ...
    def _restore_state(self, state: Tuple[Any, ...]) -> None: ...
    def __reduce_ex__(self, protocol: SupportsIndex) -> Tuple[Any, ...]: ...
    def __dask_tokenize__(self) -> Tuple[str, str]: ...

class _Bank(_Stateful):
    def process(
        self,
        x: npt.ArrayLike,
        axis: int = -1,
        *,
        out: Optional[_Signal] = None,
        workers: _Workers = None,
    ) -> _Signal:
        """One block; every index but the axis is a channel with its own state."""
    def reset(self) -> None: ...
    @property
    def channels(self) -> Optional[Tuple[int, ...]]: ...
    @property
    def dtype(self) -> Optional[np.dtype[Any]]: ...

class _Fir(_Bank):
    @property
    def taps(self) -> _F32: ...
    @property
    def num_taps(self) -> int: ...
    @property
    def history_size(self) -> int: ...
    @property
    def history(self) -> _Signal:
        """The last history_size inputs of each channel, oldest first: (*channels, k)."""
    @history.setter
    def history(self, past: npt.ArrayLike) -> None: ...

class FirFilter(_Fir):
    """Single-rate FIR filter with its history per channel; taps (num_taps,) real."""

    def __init__(
        self, taps: npt.ArrayLike, *, channels: _Channels = None, dtype: _Dtype = None
    ) -> None: ...
    def __copy__(self) -> "FirFilter": ...
    def __deepcopy__(self, memo: Any) -> "FirFilter": ...

class FastFirFilter(_Fir):
    """FIR filter with its history per channel by fast convolution; taps (num_taps,) real.

    method "direct" gives FirFilter's bits; "fft" a normwise error below 1e-6; "auto" picks by
    the tap count and block_size."""

    def __init__(
        self,
        taps: npt.ArrayLike,
        method: Literal["auto", "direct", "fft"] = "auto",
        block_size: int = 0,
        fft_size: int = 0,
        *,
        channels: _Channels = None,
        dtype: _Dtype = None,
    ) -> None: ...
    @property
    def method(self) -> Literal["direct", "fft"]: ...
    @property
    def fft_size(self) -> int: ...
    def __copy__(self) -> "FastFirFilter": ...
    def __deepcopy__(self, memo: Any) -> "FastFirFilter": ...

class MultirateFirFilter(_Fir):
    """FIR filter over a grid up-sampled by `up` and decimated by `down`, with its history."""

    def __init__(
        self,
        taps: npt.ArrayLike,
        up: int = 1,
        down: int = 1,
        up_phase: int = 0,
        down_phase: int = 0,
        *,
        channels: _Channels = None,
        dtype: _Dtype = None,
    ) -> None: ...
    def output_size(self, n: int) -> int:
        """(pending + n) // down * up."""
    @property
    def up(self) -> int: ...
    @property
    def down(self) -> int: ...
    @property
    def up_phase(self) -> int: ...
    @property
    def down_phase(self) -> int: ...
    @property
    def pending(self) -> _Signal: ...
    def __copy__(self) -> "MultirateFirFilter": ...
    def __deepcopy__(self, memo: Any) -> "MultirateFirFilter": ...

class IirFilter(_Bank):
    """IIR filter with real coefficients and its state per channel; real or complex signals."""

    def __init__(
        self,
        b: npt.ArrayLike,
        a: npt.ArrayLike,
        *,
        channels: _Channels = None,
        dtype: _Dtype = None,
    ) -> None: ...
    @staticmethod
    def from_ba(
        b: npt.ArrayLike, a: npt.ArrayLike, *, channels: _Channels = None, dtype: _Dtype = None
    ) -> "IirFilter": ...
    @staticmethod
    def from_taps(
        taps: npt.ArrayLike, *, channels: _Channels = None, dtype: _Dtype = None
    ) -> "IirFilter": ...
    @staticmethod
    def from_sos(
        sos: npt.ArrayLike, *, channels: _Channels = None, dtype: _Dtype = None
    ) -> "IirFilter":
        """Cascade of biquads from scipy's sos array, shape (n_sections, 6)."""
    @property
    def order(self) -> int: ...
    @property
    def num_sections(self) -> int: ...
    @property
    def zi(self) -> _Signal:
        """scipy's state: (*channels, n_sections, 2) for sos, (*channels, order) for (b, a)."""
    @zi.setter
    def zi(self, zi: npt.ArrayLike) -> None: ...
    @property
    def state(self) -> _F32:
        """The raw delay line, (*channels, state_size)."""
    @state.setter
    def state(self, values: npt.ArrayLike) -> None: ...
    @property
    def state_size(self) -> int: ...
    def __copy__(self) -> "IirFilter": ...
    def __deepcopy__(self, memo: Any) -> "IirFilter": ...

class Upsampler(_Stateful):
    """Zero insertion across blocks: each input becomes `factor` outputs."""

    def __init__(self, factor: int, phase: int = 0) -> None: ...
    def process(self, x: npt.ArrayLike, axis: int = -1) -> _F32: ...
    def reset(self) -> None: ...
    @property
    def factor(self) -> int: ...
    @property
    def phase(self) -> int: ...
    def __copy__(self) -> "Upsampler": ...
    def __deepcopy__(self, memo: Any) -> "Upsampler": ...

class Downsampler(_Stateful):
    """Decimation across blocks: all blocks together give x[phase::factor]."""

    def __init__(self, factor: int, phase: int = 0) -> None: ...
    def process(self, x: npt.ArrayLike, axis: int = -1) -> _F32: ...
    def reset(self) -> None: ...
    @property
    def factor(self) -> int: ...
    @property
    def phase(self) -> int: ...
    def __copy__(self) -> "Downsampler": ...
    def __deepcopy__(self, memo: Any) -> "Downsampler": ...
