#!/usr/bin/env bash
# Builds single-precision FFTW from Debian's source package with every x86-64 SIMD path it has
# (SSE2, AVX, AVX2, AVX-512, FMA) and its own tuned compiler flags, so the FFT benchmark can
# compare against the FFTW a speed-minded user would build for this CPU rather than Debian's
# generic one.
#
#   tools/build-fftw-native.sh [PREFIX]        (default /opt/fftw-native)
#   build/release/bench/bench_fft --fftw-lib=PREFIX/lib/libfftw3f.so
#
# Needs a deb-src entry for apt-get source; one is added for the running suite when none exists.
set -euo pipefail

prefix=${1:-/opt/fftw-native}
work=${FFTW_WORK_DIR:-${TMPDIR:-/tmp}/orv-fftw-native}
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO=sudo

if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  # Mirror the binary sources' URIs and suites as a deb-src entry.
  src=/etc/apt/sources.list.d/debian.sources
  if [[ -f $src ]]; then
    sed -e 's/^Types: deb$/Types: deb-src/' "$src" | $SUDO tee /etc/apt/sources.list.d/orv-deb-src.sources >/dev/null
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee /etc/apt/sources.list.d/orv-deb-src.list >/dev/null
  fi
  $SUDO apt-get update -q
fi
for p in dpkg-dev build-essential; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "$p"
done

rm -rf "$work"
mkdir -p "$work"
cd "$work"
apt-get source -q fftw3 >/dev/null
cd fftw3-*/
./configure --prefix="$prefix" --enable-float --enable-shared --disable-static \
  --enable-sse2 --enable-avx --enable-avx2 --enable-avx512 --enable-fma \
  --disable-fortran --disable-doc >configure.log
make -j"$(nproc)" >make.log
$SUDO make install >install.log
echo "FFTW built for this CPU: $prefix/lib/libfftw3f.so"
