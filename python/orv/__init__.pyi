"""Type stubs of the orv package: shapes and dtypes in the docstrings, numpy types here."""

from typing import Any, Literal, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

F32 = npt.NDArray[np.float32]
C64 = npt.NDArray[np.complex64]
_Norm = Optional[Literal["backward", "ortho", "forward"]]
_Dtype = Union[type[np.float32], type[np.complex64], np.dtype[Any], str]

class Error(ValueError):
    """A call the library refused, with the library's report."""

    function: str
    context: str
    status: int

def abs(x: npt.ArrayLike, *, out: Optional[F32] = None) -> F32:
    """|x|, any shape; out may be x."""

def sqrt(x: npt.ArrayLike, *, out: Optional[F32] = None) -> F32:
    """Square roots, any shape; a negative element raises orv.Error and writes nothing."""

def log(x: npt.ArrayLike, *, out: Optional[F32] = None) -> F32:
    """Natural logarithm, any shape, computed in double and rounded once."""

def scale(x: npt.ArrayLike, value: float, *, out: Optional[F32] = None) -> F32:
    """x * value in float32, any shape."""

def threshold(
    x: npt.ArrayLike,
    level: float,
    mode: Literal["below", "above"] = "below",
    *,
    out: Optional[F32] = None,
) -> F32:
    """'below': numpy.maximum(x, level); 'above': numpy.minimum(x, level)."""

def cart_to_polar(
    z: npt.ArrayLike, *, out: Optional[Tuple[F32, F32]] = None
) -> Tuple[F32, F32]:
    """(numpy.abs(z), numpy.angle(z)) as float32 arrays of z's shape."""

def polar_to_cart(mag: npt.ArrayLike, phase: npt.ArrayLike, *, out: Optional[C64] = None) -> C64:
    """mag * exp(1j * phase), complex64, of the inputs' shape."""

def rfft(
    x: npt.ArrayLike, n: Optional[int] = None, *, norm: _Norm = None, out: Optional[C64] = None
) -> C64:
    """Spectrum along the last axis: (..., m) real -> (..., n // 2 + 1) complex64; n a power of two."""

def irfft(
    X: npt.ArrayLike, n: Optional[int] = None, *, norm: _Norm = None, out: Optional[F32] = None
) -> F32:
    """Signal along the last axis: (..., m) complex -> (..., n) float32, n = 2 * (m - 1) by default."""

def upsample(x: npt.ArrayLike, factor: int, phase: int = 0) -> F32:
    """Zero insertion: (m,) -> (m * factor,), x[k] at phase + k * factor."""

def downsample(x: npt.ArrayLike, factor: int, phase: int = 0) -> F32:
    """x[phase::factor] of a 1-D signal, float32."""

class FirFilter:
    """Single-rate FIR filter with its history; taps (num_taps,) real."""

    def __init__(self, taps: npt.ArrayLike) -> None: ...
    def process(self, x: npt.ArrayLike, *, out: Optional[F32] = None) -> F32:
        """(m,) real -> (m,) float32; consecutive calls filter one signal."""
    def reset(self) -> None: ...
    @property
    def taps(self) -> F32: ...
    @property
    def history(self) -> F32:
        """The last num_taps - 1 inputs, oldest first."""
    @history.setter
    def history(self, past: npt.ArrayLike) -> None: ...
    def __copy__(self) -> "FirFilter": ...
    def __deepcopy__(self, memo: Any) -> "FirFilter": ...

class FastFirFilter:
    """FIR filter with its history by fast convolution; taps (num_taps,) real.

    method "direct" gives FirFilter's bits; "fft" a normwise error below 1e-6; "auto" picks by
    the tap count and block_size."""

    def __init__(
        self,
        taps: npt.ArrayLike,
        method: Literal["auto", "direct", "fft"] = "auto",
        block_size: int = 0,
        fft_size: int = 0,
    ) -> None: ...
    def process(self, x: npt.ArrayLike, *, out: Optional[F32] = None) -> F32:
        """(m,) real -> (m,) float32; consecutive calls filter one signal."""
    def reset(self) -> None: ...
    @property
    def method(self) -> Literal["direct", "fft"]: ...
    @property
    def fft_size(self) -> int: ...
    @property
    def num_taps(self) -> int: ...
    @property
    def taps(self) -> F32: ...
    @property
    def history(self) -> F32:
        """The last num_taps - 1 inputs, oldest first."""
    @history.setter
    def history(self, past: npt.ArrayLike) -> None: ...
    def __copy__(self) -> "FastFirFilter": ...
    def __deepcopy__(self, memo: Any) -> "FastFirFilter": ...

class MultirateFirFilter:
    """FIR filter over a grid up-sampled by `up` and decimated by `down`, with its history."""

    def __init__(
        self,
        taps: npt.ArrayLike,
        up: int = 1,
        down: int = 1,
        up_phase: int = 0,
        down_phase: int = 0,
    ) -> None: ...
    def output_size(self, n: int) -> int:
        """n // down * up for n a multiple of down."""
    def process(self, x: npt.ArrayLike, *, out: Optional[F32] = None) -> F32:
        """(m,) real, m a multiple of down -> (m // down * up,) float32."""
    def reset(self) -> None: ...
    @property
    def taps(self) -> F32: ...
    @property
    def up(self) -> int: ...
    @property
    def down(self) -> int: ...
    @property
    def up_phase(self) -> int: ...
    @property
    def down_phase(self) -> int: ...
    @property
    def history(self) -> F32: ...
    def __copy__(self) -> "MultirateFirFilter": ...
    def __deepcopy__(self, memo: Any) -> "MultirateFirFilter": ...

class IirFilter:
    """IIR filter with real coefficients and its state; float32 or complex64 signals."""

    def __init__(self, b: npt.ArrayLike, a: npt.ArrayLike, *, dtype: _Dtype = ...) -> None: ...
    @staticmethod
    def from_sos(sos: npt.ArrayLike, *, dtype: _Dtype = ...) -> "IirFilter":
        """Cascade of biquads from scipy's sos array, shape (n_sections, 6)."""
    def process(
        self, x: npt.ArrayLike, *, out: Optional[npt.NDArray[Any]] = None
    ) -> npt.NDArray[Any]:
        """(m,) -> (m,) of the filter's dtype (float32 or complex64)."""
    def reset(self) -> None: ...
    @property
    def dtype(self) -> np.dtype[Any]: ...
    @property
    def order(self) -> int: ...
    @property
    def num_sections(self) -> int: ...
    def __copy__(self) -> "IirFilter": ...
    def __deepcopy__(self, memo: Any) -> "IirFilter": ...

class Downsampler:
    """Decimation across blocks: all blocks together give x[phase::factor]."""

    def __init__(self, factor: int, phase: int = 0) -> None: ...
    def process(self, x: npt.ArrayLike) -> F32: ...
    def reset(self) -> None: ...
    @property
    def factor(self) -> int: ...
    @property
    def phase(self) -> int: ...
    def __copy__(self) -> "Downsampler": ...
    def __deepcopy__(self, memo: Any) -> "Downsampler": ...
