#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/<subsystem>/) with clang and libFuzzer
# (FERRO_FUZZ, in build-fuzz/) and runs each for a bounded time, all at
# once, starting from its seed corpus. New inputs libFuzzer finds go to
# build-fuzz/corpus/<target>/, crashes to build-fuzz/<target>-crash-*.
#
#   scripts/fuzz.sh [--seconds N] [TARGET...]   N per target (default 60,
#                                               or $FUZZ_SECONDS); every
#                                               target when none is named
#   FUZZ_BUILD_DIR   the build folder (default build-fuzz)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
wanted=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) wanted+=("$1"); shift ;;
  esac
done

command -v clang >/dev/null && command -v clang++ >/dev/null \
  || { echo "fuzz: clang missing (see scripts/apt-packages.txt)" >&2; exit 1; }
prefix=$(bash "$here/build-php.sh" | tail -n1)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROVANE_PHP_PREFIX="$prefix" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFERRO_FUZZ=ON "${launcher[@]}" \
  >"$build/configure.log" 2>&1 || { tail -n 30 "$build/configure.log" >&2; exit 1; }

# program <TAB> seed corpus <TAB> dictionary, one line per target
mapfile -t lines <"$build/fuzz-targets.txt"
names=()
for line in "${lines[@]}"; do
  name=$(basename "${line%%$'\t'*}")
  if [ ${#wanted[@]} -eq 0 ] || printf '%s\n' "${wanted[@]}" | grep -qx "$name"; then
    names+=("$name")
  fi
done
[ ${#names[@]} -gt 0 ] || { echo "fuzz: no such target: ${wanted[*]}" >&2; exit 2; }
cmake --build "$build" --target "${names[@]}"

pids=()
for line in "${lines[@]}"; do
  IFS=$'\t' read -r program seeds dict <<<"$line"
  name=$(basename "$program")
  printf '%s\n' "${names[@]}" | grep -qx "$name" || continue
  mkdir -p "$build/corpus/$name"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$build/$name-")
  [ -n "$dict" ] && args+=(-dict="$dict")
  echo "== $name for ${seconds}s"
  "$program" "${args[@]}" "$build/corpus/$name" "$seeds" >"$build/$name.log" 2>&1 &
  pids+=("$!:$name")
done

status=0
for entry in "${pids[@]}"; do
  pid=${entry%%:*}
  name=${entry#*:}
  if wait "$pid"; then
    echo "ok $name: $(grep -m1 'stat::number_of_executed_units' "$build/$name.log" | awk '{print $2}') runs"
  else
    echo "!! $name failed; see $build/$name.log"
    tail -n 40 "$build/$name.log"
    status=1
  fi
done
exit $status
