"""orv: fast filters, FFTs and vector math on numpy arrays.

Signals are float32 (complex64 for complex ones), C-contiguous. Other inputs are converted once:
real numbers of any dtype, layout or Python sequence become a contiguous float32 copy (complex64
where a complex signal is expected); complex data where a real signal is expected raise
TypeError. out= arrays must already have the exact dtype and shape and be C-contiguous.

Argument errors that the library checks raise orv.Error, a ValueError carrying the library's
report; the GIL is released while a kernel runs.
"""

from ._orv import (
    Downsampler,
    Error,
    FastFirFilter,
    FirFilter,
    IirFilter,
    MultirateFirFilter,
    __version__,
    abs,
    cart_to_polar,
    clear_fft_cache,
    downsample,
    fft_cache_sizes,
    irfft,
    log,
    polar_to_cart,
    rfft,
    scale,
    set_fft_cache_limit,
    sqrt,
    threshold,
    upsample,
)

__all__ = [
    "Downsampler",
    "Error",
    "FastFirFilter",
    "FirFilter",
    "IirFilter",
    "MultirateFirFilter",
    "abs",
    "cart_to_polar",
    "clear_fft_cache",
    "downsample",
    "fft_cache_sizes",
    "irfft",
    "log",
    "polar_to_cart",
    "rfft",
    "scale",
    "set_fft_cache_limit",
    "sqrt",
    "threshold",
    "upsample",
]
