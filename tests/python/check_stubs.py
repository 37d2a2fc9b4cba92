"""The package's stubs pass mypy --strict and agree with the built module (stubtest).

Run with the package's directory on PYTHONPATH; exits 77 (ctest: skipped) without mypy.
"""

import os
import subprocess
import sys
import tempfile

import orv

if __name__ == "__main__":
    try:
        import mypy  # noqa: F401
    except ImportError:
        print(f"mypy is not installed for {sys.executable}: skipped (Debian: python3-mypy)")
        sys.exit(77)
    package = os.path.dirname(os.path.dirname(os.path.abspath(orv.__file__)))
    allowlist = os.path.join(os.path.dirname(__file__), "..", "..", "python", "orv",
                             "stubtest-allowlist.txt")
    with tempfile.TemporaryDirectory() as cache:
        env = dict(os.environ, MYPYPATH=package)
        checks = [
            [sys.executable, "-m", "mypy", "--strict", "--cache-dir", cache,
             os.path.join(package, "orv", "__init__.pyi")],
            [sys.executable, "-m", "mypy.stubtest", "orv", "--allowlist", allowlist,
             "--mypy-config-file", os.devnull],
        ]
        for command in checks:
            print("+", " ".join(command[1:]), flush=True)
            if subprocess.run(command, env=env, cwd=cache, timeout=600).returncode:
                sys.exit(1)
