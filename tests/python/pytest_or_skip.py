"""Runs pytest with the given arguments; exits 77 (ctest: skipped) when pytest is missing."""

import sys

if __name__ == "__main__":  # spawned child processes import this module again
    try:
        import pytest
    except ImportError:
        print(f"pytest is not installed for {sys.executable}: skipped (Debian: python3-pytest)")
        sys.exit(77)
    sys.exit(pytest.main(sys.argv[1:]))
