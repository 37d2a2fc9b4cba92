#!/bin/sh
# Installs the Debian packages that a build of orv needs, and only those that are missing
# (apt-get update runs only when something is to be installed). Runs as root, or through sudo
# when not root. The one list of packages: the README's commands and .ci/run both use it.
#
#   tools/install-deps.sh [SET...]
#
# Sets (default: test):
#   lib    compiler, CMake, Ninja, make and pkg-config: the library, its examples and the demo
#          (make for a host project on CMake's default generator)
#   test   lib, and GoogleTest for the test suite
#   bench  test, and Google Benchmark with the peers it compares against (FFTW, KissFFT,
#          liquid-dsp, VOLK); each of these is optional for the build, which skips what it lacks
#   python pybind11, Python headers, numpy, scipy, pytest, hypothesis and matplotlib: the Python
#          package, its tests and its example (the build skips the package without them);
#          Dask (dask.array and distributed) for orv.dask; venv and pip for `pip install .`
#   ci     bench and python, and what CI adds: clang-format, clang with clang-tidy and the
#          sanitizer and fuzzer runtimes, the aarch64 cross compiler, qemu-user and the
#          GoogleTest sources that are built for aarch64, llvm (coverage reports), doxygen
#          (the API reference) and mypy (the stubs)
set -eu

lib="cmake g++ make ninja-build pkg-config"
test="libgtest-dev"
bench="libbenchmark-dev libfftw3-dev libkissfft-dev libliquid-dev libvolk2-dev"
python="pybind11-dev python3-dev python3-numpy python3-scipy python3-pytest python3-hypothesis
  python3-matplotlib python3-dask python3-distributed python3-venv python3-pip python3-setuptools
  python3-wheel"
ci="clang-format clang clang-tidy libclang-rt-14-dev llvm g++-aarch64-linux-gnu qemu-user googletest
  doxygen python3-mypy"

wanted=""
[ $# -gt 0 ] || set -- test
for set in "$@"; do
  case $set in
    lib) wanted="$wanted $lib" ;;
    test) wanted="$wanted $lib $test" ;;
    bench) wanted="$wanted $lib $test $bench" ;;
    python) wanted="$wanted $lib $python" ;;
    ci) wanted="$wanted $lib $test $bench $python $ci" ;;
    -h | --help)
      sed -n '2,20s/^# \{0,1\}//p' "$0"
      exit 0
      ;;
    *)
      echo "install-deps.sh: unknown set '$set' (lib, test, bench, python, ci)" >&2
      exit 2
      ;;
  esac
done

missing=""
for p in $wanted; do
  case " $missing " in *" $p "*) continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $p"
done
[ -n "$missing" ] || exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || {
    echo "install-deps.sh: missing:$missing; run as root or install sudo" >&2
    exit 1
  }
  sudo=sudo
fi
echo "installing:$missing"
$sudo apt-get update -q
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
