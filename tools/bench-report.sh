#!/usr/bin/env bash
# Builds the benchmarks with every peer found (FFTW, KissFFT, liquid-dsp, VOLK), runs them and
# the FFT accuracy program, and writes docs/benchmarks.md.
#
#   tools/bench-report.sh [extra Google Benchmark options, e.g. --benchmark_min_time=0.2]
#
# ORV_BENCH_FILTER (a regular expression) limits which bench_* programs run.
# ORV_FFTW_LIB: the FFTW shared library the FFT and fast-convolution programs time (and the
#   accuracy program links). Unset: the one built for this CPU by tools/build-fftw-native.sh,
#   /opt/fftw-native/lib/libfftw3f.so, when it exists, else the packaged FFTW the benchmarks
#   link. Empty: the packaged one.
# ORV_BENCH_OUT: the report's path (default docs/benchmarks.md).
# ORV_BENCH_CPU: a core to pin every run to (taskset -c), e.g. one kept free of other work.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/release

# Other work on the machine slows the runs down; the report states how busy it was.
load=$(cut -d' ' -f1-3 /proc/loadavg)
configure_log=$(cmake --preset release)
peers=$(sed -n 's/^-- Benchmark peers: //p' <<<"$configure_log" | sed 's/ORV_HAVE_//g; s/=1//g; s/;/, /g')
cmake --build --preset release -j "${ORV_JOBS:-8}"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

native=/opt/fftw-native/lib/libfftw3f.so
fftw_lib=${ORV_FFTW_LIB-$([[ -f $native ]] && echo "$native")}
pin=()
[[ -n ${ORV_BENCH_CPU:-} ]] && pin=(taskset -c "$ORV_BENCH_CPU")
started=$(date +%s)

results=()
shopt -s nullglob
for exe in "$build"/bench/bench_*; do
  [[ -x $exe && -f $exe ]] || continue
  name=${exe##*/}
  [[ -n ${ORV_BENCH_FILTER:-} && ! $name =~ $ORV_BENCH_FILTER ]] && continue
  echo "running $name" >&2
  own=()
  [[ -n $fftw_lib && ($name == bench_fft || $name == bench_fast_fir) ]] && own=(--fftw-lib="$fftw_lib")
  "${pin[@]}" "$exe" "${own[@]}" --benchmark_out="$tmp/$name.json" --benchmark_out_format=json "$@" >/dev/null
  results+=("$tmp/$name.json")
done
((${#results[@]})) || echo "no benchmark programs found under $build/bench" >&2

# The accuracy program links the shared library just built, and the FFTW above (or the packaged
# one) if found.
acc_flags=()
if [[ -n $fftw_lib ]]; then
  fftw_dir=$(dirname "$fftw_lib")
  acc_flags=(-DORV_HAVE_FFTW -I"$fftw_dir/../include" "$fftw_lib" "-Wl,-rpath,$fftw_dir")
elif pkg-config --exists fftw3f; then
  read -ra acc_flags <<<"-DORV_HAVE_FFTW $(pkg-config --cflags --libs fftw3f)"
fi
# Which FFTW the report compares with, and its version string.
fftw_version() {
  python3 -c 'import ctypes, sys; print((ctypes.c_char * 64).in_dll(ctypes.CDLL(sys.argv[1]), "fftwf_version").value.decode())' "$1" 2>/dev/null || echo "version unknown"
}
if [[ -n $fftw_lib ]]; then
  fftw="$fftw_lib ($(fftw_version "$fftw_lib"))"
  [[ $fftw_lib == "$native" ]] && fftw="built for this CPU by tools/build-fftw-native.sh, $fftw"
else
  fftw="the packaged library the benchmarks link ($(fftw_version libfftw3f.so.3))"
fi
accuracy=()
if [[ -f $root/src/fft/CMakeLists.txt ]]; then
  echo "running the FFT accuracy program" >&2
  c++ -std=c++20 -O2 -I"$root/include" -I"$build/include" "$root/tools/fft_accuracy.cpp" -o "$tmp/fft_accuracy" \
    -L"$build" -lorv -Wl,-rpath,"$build" "${acc_flags[@]}"
  "${pin[@]}" "$tmp/fft_accuracy" 22 >"$tmp/accuracy.md"
  accuracy=(--accuracy "$tmp/accuracy.md")
fi

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
# A virtual machine may name only the vendor's line; AMD's family 26 is Zen 5.
if [[ $cpu != *Zen* ]] && grep -q AuthenticAMD /proc/cpuinfo &&
  [[ $(sed -n 's/^cpu family[[:space:]]*: //p' /proc/cpuinfo | head -n1) == 26 ]]; then
  cpu="$cpu (Zen 5)"
fi
mhz=$(sed -n 's/^cpu MHz[[:space:]]*: \([0-9]*\).*/\1/p' /proc/cpuinfo | head -n1)
cpu="$cpu, $(nproc --all) logical CPUs${mhz:+ at $mhz MHz}"
if grep -qw avx512bw /proc/cpuinfo; then
  cpu="$cpu, AVX-512 (F/VL/DQ/BW), AVX2 and FMA"
elif grep -qw avx2 /proc/cpuinfo; then
  cpu="$cpu, AVX2 and FMA"
fi
minutes=$((($(date +%s) - started + 59) / 60))
context="Built by \`$(c++ --version | head -n1)\` in the \`release\` preset, commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown), $(date -u +%Y-%m-%d); load average $load when the runs started${pin[*]:+, every run pinned with \`${pin[*]}\`}; the runs took $minutes min."

out=${ORV_BENCH_OUT:-docs/benchmarks.md}
mkdir -p "$(dirname "$out")"
python3 tools/bench_report.py --cpu "$cpu" --peers "$peers" --fftw "$fftw" --context "$context" \
  "${accuracy[@]}" "${results[@]}" >"$out"
echo "wrote $out" >&2
