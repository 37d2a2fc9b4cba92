"""The package as a Python user meets it: names, signatures, reprs."""

import builtins
import inspect

import numpy as np
import pytest

import orv


def test_star_import_leaves_builtin_abs_alone():
    scope = {}
    exec("from orv import *", scope)
    assert "abs" not in scope and scope["rfft"] is orv.rfft
    assert set(orv.__all__) == {n for n in dir(orv) if not n.startswith("_")} - {"abs", "dask"}
    assert builtins.abs(-1) == 1


def test_every_function_constructor_and_method_has_a_signature():
    for name in orv.__all__:
        obj = getattr(orv, name)
        if name == "Error":
            continue
        sig = inspect.signature(obj)
        assert sig.parameters or name in {"clear_fft_cache", "fft_cache_sizes"}, name
        if isinstance(obj, type):
            for attr, member in vars(obj).items():
                if callable(member) and not attr.startswith("__") and not attr.startswith("_"):
                    inspect.signature(getattr(obj, attr))
    assert list(inspect.signature(orv.rfft).parameters) == ["x", "n", "axis", "norm", "out",
                                                             "workers"]
    assert str(inspect.signature(orv.MultirateFirFilter)).startswith(
        "(taps, up=1, down=1, up_phase=0, down_phase=0, *")


@pytest.mark.parametrize("make, text", [
    (lambda: orv.FirFilter(np.ones(31)), "orv.FirFilter(<31 taps>)"),
    (lambda: orv.FirFilter([1.0], channels=(2, 3), dtype=np.complex64),
     "orv.FirFilter(<1 taps>, channels=(2, 3), dtype=complex64)"),
    (lambda: orv.MultirateFirFilter(np.ones(8), 3, 2, 1),
     "orv.MultirateFirFilter(<8 taps>, up=3, down=2, up_phase=1, down_phase=0)"),
    (lambda: orv.IirFilter([1.0], [1.0, -0.5], dtype=np.float32),
     "orv.IirFilter(<order 1>, dtype=float32)"),
    (lambda: orv.IirFilter.from_sos([[1, 0, 0, 1, 0, 0]] * 2), "orv.IirFilter.from_sos(<2 sections>)"),
    (lambda: orv.Upsampler(4, 1), "orv.Upsampler(4, phase=1)"),
    (lambda: orv.Downsampler(5, phase=2), "orv.Downsampler(5, phase=2)"),
])
def test_repr_shows_the_parameters(make, text):
    assert repr(make()) == text
