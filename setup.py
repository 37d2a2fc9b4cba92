"""Builds the Python package with the project's CMake build (configured by pyproject.toml).

The extension and liborv come from one CMake build of this tree (Release, no tests, benchmarks
or examples). `cmake --install` of the runtime and python components puts them into one
directory, the extension with the rpath $ORIGIN, and that directory becomes the package: the
wheel carries liborv beside the extension, under its SONAME, and works wherever it is installed
or moved. The version is read from CMakeLists.txt, the project's one statement of it.

Environment: CMAKE_BUILD_PARALLEL_LEVEL (default: the cores this process may use), CMAKE_ARGS
(extra configure arguments, split like a shell line).
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*orv\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)", text)
    if not match:
        raise RuntimeError("CMakeLists.txt: no project(orv VERSION ...) line")
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        stage = Path(self.build_temp).resolve() / "stage"
        # The package directory and the library directory are the same, so the extension's
        # install rpath is $ORIGIN itself.
        pkg_rel = "wheel/orv"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DORV_BUILD_TESTS=OFF", "-DORV_BUILD_BENCH=OFF", "-DORV_BUILD_EXAMPLES=OFF",
            "-DORV_BUILD_PYTHON=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DORV_PYTHON_INSTALL_DIR=wheel",
            f"-DCMAKE_INSTALL_LIBDIR={pkg_rel}",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        try:
            import pybind11  # the PyPI package carries its CMake files; Debian's pybind11-dev
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")  # needs no hint
        except ImportError:
            pass
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(len(os.sched_getaffinity(0)))

        subprocess.run(configure, check=True)
        if not (build / "python" / "CMakeFiles" / "orv_python.dir").is_dir():
            raise RuntimeError(
                "CMake left the Python module out (see its 'Python module' message above): it "
                "needs pybind11 and numpy for " + sys.executable)
        subprocess.run(["cmake", "--build", str(build), "--target", "orv_python", "-j", jobs],
                       check=True)
        if stage.exists():
            shutil.rmtree(stage)
        for component in ("runtime", "python"):
            subprocess.run(["cmake", "--install", str(build), "--prefix", str(stage),
                            "--component", component], check=True)

        # Shared objects only: build_py copies the Python sources, stubs and py.typed. Of
        # liborv the file the extension names (its SONAME link) is copied as a plain file; the
        # versioned file it points to would be a second copy in a wheel, which keeps no links.
        src = stage / pkg_rel
        dest = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        dest.mkdir(parents=True, exist_ok=True)
        targets = {(src / os.readlink(p)).resolve() for p in src.iterdir() if p.is_symlink()}
        for path in sorted(src.iterdir()):
            if ".so" not in path.name or path.resolve() in targets and not path.is_symlink():
                continue
            if path.name == "liborv.so":
                continue  # the development link, not needed at run time
            shutil.copyfile(path, dest / path.name)
            shutil.copymode(path.resolve(), dest / path.name)


setup(
    version=project_version(),
    ext_modules=[Extension("orv._orv", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
