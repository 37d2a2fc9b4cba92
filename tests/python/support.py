"""Helpers shared by the tests (importable by the child processes of the pickling tests too)."""

import pickle
import threading

import numpy as np


def signal(rng, n, dtype=np.float32):
    n = int(np.prod(n))
    if np.issubdtype(dtype, np.complexfloating):
        return (rng.standard_normal(n) + 1j * rng.standard_normal(n)).astype(dtype)
    return rng.standard_normal(n).astype(dtype)


def cut_points(rng, n, pieces):
    """Sorted random cut points splitting range(n) into `pieces` blocks, some odd or empty."""
    return np.sort(rng.integers(0, n + 1, pieces - 1))


def in_blocks(process, x, points):
    return np.concatenate([process(block) for block in np.split(x, points)])


def resume(blob, rest):
    """Runs in a child process: rebuild a filter from its pickle and continue the stream."""
    return pickle.loads(blob).process(rest)


def run_threads(work, count):
    """work(i) for i in range(count), each on its own thread, all started before any is joined."""
    threads = [threading.Thread(target=work, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
