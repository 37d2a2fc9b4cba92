"""Type stubs of orv.dask: lazy dask arrays in, lazy dask arrays out."""

from typing import Any, Literal, Optional

import numpy.typing as npt
from dask.array import Array

DEFAULT_CHUNK_SAMPLES: int
_Mode = Literal["exact", "approximate"]
_Norm = Optional[Literal["backward", "ortho", "forward"]]

def chunked(x: Any, axis: int = -1, samples: int = ...) -> Array: ...
def fir_filter(
    taps: npt.ArrayLike, x: Array, axis: int = -1,
    method: Literal["direct", "fft", "auto"] = "direct",
) -> Array: ...
def upfirdn(
    taps: npt.ArrayLike,
    x: Array,
    up: int = 1,
    down: int = 1,
    axis: int = -1,
    up_phase: int = 0,
    down_phase: int = 0,
) -> Array: ...
def sosfilt(
    sos: npt.ArrayLike, x: Array, axis: int = -1, mode: _Mode = "exact",
    warmup: Optional[int] = None,
) -> Array: ...
def lfilter(
    b: npt.ArrayLike, a: npt.ArrayLike, x: Array, axis: int = -1, mode: _Mode = "exact",
    warmup: Optional[int] = None,
) -> Array: ...
def warmup_for(design_or_sos: Any, tol: float = ...) -> int: ...
def stft(
    x: Array, frame_length: int, hop: int, window: Any = "hann", axis: int = -1
) -> Array: ...
def rfft(
    x: Array, n: Optional[int] = None, axis: int = -1, norm: _Norm = None,
    rechunk: bool = False,
) -> Array: ...
def irfft(
    X: Array, n: Optional[int] = None, axis: int = -1, norm: _Norm = None,
    rechunk: bool = False,
) -> Array: ...
