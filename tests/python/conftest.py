import numpy as np
import pytest


@pytest.fixture
def rng(request):
    # One fixed seed per test, derived from its name, so a failure reproduces on its own.
    seed = sum(ord(c) * (i + 1) for i, c in enumerate(request.node.name)) % (2**32)
    return np.random.default_rng(seed)
