#!/usr/bin/env bash
# Fails if code built for an instruction-set tier could stand in for code of another path.
#
# A tier's files are compiled with its -m flags. Any weak or global symbol such an object
# defines outside orv::<tier>:: (an inline function of the standard library emitted in a Debug
# build, a shared inline helper of ours) may be the copy the linker keeps for every caller,
# the scalar path included, which would then run the tier's instructions on a CPU without
# them. So every tier object may define global and weak symbols only inside its own tier
# namespace; local symbols (static, anonymous namespaces) are its own business. The one
# exception is DW.ref.__gxx_personality_v0, the data word through which a function's unwind
# information names the C++ personality routine (a Debug build emits it where a function holds
# an array across a call): it is a pointer to the library's routine, the same in every object,
# not code built with the tier's flags.
#
# usage: tools/check-isolation.sh BUILD_DIR   (NM=... selects another nm, e.g. a cross one)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: $0 BUILD_DIR}"
nm="${NM:-nm}"

# Tier names (second field of each ORV_TIER line), and their sources must stay out of the
# dispatch header, whose inline functions have external linkage.
mapfile -t tiers < <(sed -n 's/^ORV_TIER( *[A-Za-z0-9]*, *\([a-z0-9]*\),.*/\1/p' \
  "$root/src/frame/tiers.def")
((${#tiers[@]})) || { echo "check-isolation: no tiers in tiers.def" >&2; exit 1; }

fail=0
for tier in "${tiers[@]}"; do
  while IFS= read -r src; do
    if grep -qE '#include *"frame/dispatch.hpp"' "$src"; then
      echo "check-isolation: ${src#"$root"/} includes frame/dispatch.hpp" >&2
      fail=1
    fi
  done < <(find "$root/src" -name "*_${tier}.cpp")
done

checked=0
for tier in "${tiers[@]}"; do
  # Mangled names in namespace orv::<tier>: _ZN3orv4avx2..., with qualifiers (_ZNK...) or a
  # special-name prefix (_ZTV, _ZTI, _ZGV, _ZZ for a function's local statics) before the N.
  own="^_Z[A-Z]*N[rVKRO]*3orv${#tier}${tier}"
  while IFS= read -r obj; do
    checked=$((checked + 1))
    bad=$("$nm" --defined-only "$obj" |
      awk -v own="$own" '$2 ~ /^[TDBRGSCWVui]$/ && $3 !~ own && $3 != "DW.ref.__gxx_personality_v0" { print $2, $3 }')
    if [[ -n "$bad" ]]; then
      echo "check-isolation: ${obj#"$build"/} (tier $tier) defines symbols outside orv::$tier::" >&2
      while read -r type sym; do
        echo "  $type $(c++filt "$sym")" >&2
      done <<<"$bad"
      fail=1
    fi
  done < <(find "$build" -name "*_${tier}.cpp.o")
done

if ((checked == 0)); then
  echo "check-isolation: no tier objects under $build" >&2
  exit 1
fi
((fail == 0)) && echo "check-isolation: $checked tier objects clean"
exit "$fail"
