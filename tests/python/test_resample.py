import pickle

import numpy as np
import pytest

import orv
from support import cut_points, in_blocks, signal


@pytest.mark.parametrize("factor", [1, 2, 4, 7])
def test_upsample_inserts_zeros_around_the_phase(rng, factor):
    x = signal(rng, 101)
    for phase in range(factor):
        expect = np.zeros(len(x) * factor, np.float32)
        expect[phase::factor] = x
        got = orv.upsample(x, factor, phase)
        assert got.dtype == np.float32
        np.testing.assert_array_equal(got, expect)


@pytest.mark.parametrize("factor", [1, 2, 3, 8])
def test_downsample_keeps_every_factor_th_sample(rng, factor):
    x = signal(rng, 101)
    for phase in range(factor):
        np.testing.assert_array_equal(orv.downsample(x, factor, phase), x[phase::factor])


@pytest.mark.parametrize("factor, phase", [(1, 0), (3, 2), (8, 5), (16, 0)])
def test_downsampler_carries_its_phase_across_blocks(rng, factor, phase):
    x = signal(rng, 2000)
    d = orv.Downsampler(factor, phase=phase)
    # Blocks shorter than the factor, empty ones, and blocks that keep nothing included.
    got = in_blocks(d.process, x, cut_points(rng, len(x), 300))
    np.testing.assert_array_equal(got, x[phase::factor])
    assert d.phase == (phase - len(x)) % factor
    assert d.factor == factor


def test_downsample_of_a_block_shorter_than_the_phase_is_empty():
    assert orv.downsample(np.ones(3, np.float32), 8, 5).shape == (0,)
    d = orv.Downsampler(8, phase=5)
    assert d.process(np.ones(3, np.float32)).shape == (0,)
    assert d.phase == 2


def test_downsampler_state_restores_at_once_for_any_factor():
    # The restore once replayed (start - phase) % factor samples, computed in overflowing int:
    # the first state could not be restored at all, the second took 8 GB and 6 s.
    for factor, phase, block in [(2**31 - 1, 2**31 - 2, 5), (2**31 - 1, 0, 1)]:
        d = orv.Downsampler(factor, phase)
        d.process(np.ones(block, np.float32))
        g = pickle.loads(pickle.dumps(d))
        assert g.phase == d.phase and g.factor == factor
        g.reset()
        assert g.phase == phase
