#!/usr/bin/env bash
# Line coverage of src/ by the fuzz corpus: builds the coverage preset (the fuzz targets with
# clang's source-based coverage, no sanitizers), replays every target's corpus under
# build/fuzz/corpus once, merges the profiles and prints the report per file of src/ and in
# total. The HTML pages go to build/coverage/html.
#   tests/fuzz/run.sh 1800 && tools/fuzz-coverage.sh
# Needs llvm-profdata and llvm-cov of the same version as clang (Debian's llvm package).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-4}
cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "$jobs" >/dev/null
bin=build/coverage/tests/fuzz
prof=build/coverage/profiles
rm -rf "$prof"
mkdir -p "$prof"
objects=()
for target in "$bin"/fuzz_*; do
  [[ -f $target && -x $target ]] || continue
  name=${target##*/}
  corpus=build/fuzz/corpus/$name
  [[ -d $corpus ]] || { echo "no corpus for $name under $corpus"; continue; }
  # -runs=0: each input of the corpus once, nothing new.
  LLVM_PROFILE_FILE="$prof/$name.%p.profraw" "$target" -runs=0 "$corpus" >"$prof/$name.log" 2>&1 ||
    { echo "$name failed on its corpus:"; tail -n 20 "$prof/$name.log"; exit 1; }
  objects+=(-object "$target")
done
((${#objects[@]})) || { echo "no fuzz targets under $bin"; exit 1; }
llvm-profdata merge -sparse "$prof"/*.profraw -o "$prof/all.profdata"
# The first object is the positional binary of llvm-cov, the others follow -object.
first=${objects[1]}
rest=("${objects[@]:2}")
filter=(--ignore-filename-regex='(^|/)(tests|include|build)/|/usr/')
llvm-cov report "$first" "${rest[@]}" -instr-profile="$prof/all.profdata" "${filter[@]}"
llvm-cov show "$first" "${rest[@]}" -instr-profile="$prof/all.profdata" "${filter[@]}" \
  -format=html -output-dir=build/coverage/html >/dev/null
echo "HTML report: build/coverage/html/index.html"
