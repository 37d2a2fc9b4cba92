"""orv: fast filters, FFTs and vector math on numpy arrays.

Signals are float32 (complex64 for complex ones), C-contiguous. Other inputs are converted once:
real numbers of any dtype, layout or Python sequence become a contiguous float32 copy (complex64
where a complex signal is expected); complex data where a real signal is expected raise
TypeError. out= arrays must already have the exact dtype and shape and be C-contiguous.

Transforms and filters work along an axis (axis=-1 by default) of arrays of any shape: every
other index is a separate signal, and each filter keeps one state per channel. workers= spreads
rows and channels over threads; the results do not depend on it.

Argument errors raise ValueError or TypeError naming the argument; those the library checks
raise orv.Error, a ValueError that also carries the library's report (function, context). The
GIL is released while a kernel runs.

`from orv import *` brings every name but abs, which would hide the built-in one: use orv.abs.
"""

from ._orv import (
    Downsampler,
    Error,
    FastFirFilter,
    FirFilter,
    IirFilter,
    MultirateFirFilter,
    Upsampler,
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

# abs stays out, as numpy leaves its own out: a star import must not replace the built-in.
__all__ = [
    "Downsampler",
    "Error",
    "FastFirFilter",
    "FirFilter",
    "IirFilter",
    "MultirateFirFilter",
    "Upsampler",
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
