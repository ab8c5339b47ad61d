#!/usr/bin/env bash
# Fuzzes one reader of outside input with coverage guidance: libFuzzer, AddressSanitizer and UBSan,
# built with clang into a tree of their own (build/fuzz, TESSRA_FUZZ; ARCHITECTURE.md, "Fuzzing").
# Usage:
#   fuzz.sh --list                      names the targets
#   fuzz.sh TARGET SECONDS [FOLDER...]  fuzzes TARGET for SECONDS from its corpus and the folders
#   fuzz.sh --merge TARGET [FOLDER...]  minimises the corpus with the folders' inputs into the tree
# A run forks TESSRA_FUZZ_JOBS processes (all processors unless set); the build takes as many jobs.
# New inputs go to a scratch folder, which the run names; every finding (a crash, a sanitizer's
# report, a leak, an input that takes more than 10 s or 2 GiB) is kept under build/fuzz/findings/
# TARGET/, named on the last lines, and fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
jobs="${TESSRA_FUZZ_JOBS:-$(nproc)}"
# The limits of one input, libFuzzer's own options.
limits=(-timeout=10 -rss_limit_mb=2048)

usage() {
  sed -n '4,7p' "$0" | sed 's/^# *//' >&2
  exit 2
}

targets() {
  for harness in "$root"/tests/fuzz/harnesses/*Fuzzer.cpp; do
    name=${harness##*/}
    echo "${name%Fuzzer.cpp}"
  done
}

# Configures the fuzz tree once and builds the target's fuzzer into it.
build_fuzzer() {
  local compiler
  if [ ! -f "$build/build.ninja" ]; then
    compiler=$(command -v clang++-16 || command -v clang++ || true)
    [ -n "$compiler" ] || { echo "fuzz.sh: clang is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
      export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
      -DCMAKE_C_COMPILER="${compiler/clang++/clang}" -DTESSRA_FUZZ=ON -DTESSRA_BUILD_TESTS=OFF \
      -DTESSRA_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
  fi
  cmake --build "$build" --target "$1Fuzzer" -- -j "$jobs" >&2
}

known_target() {
  targets | grep -qx -- "$1" || { echo "fuzz.sh: no target \"$1\"; fuzz.sh --list names them" >&2; exit 2; }
}

# The dictionary of the target's inputs, libFuzzer's option in the array `options`, when the tree
# has one.
options=()
dictionary() {
  local file="$root/tests/fuzz/$1.dict"
  if [ -f "$file" ]; then
    options+=("-dict=$file")
  fi
}

# The inputs of the corpus and the folders that add coverage, each minimised, become the corpus.
merge() {
  local target=$1 corpus="$root/tests/fuzz/$1" merged
  shift
  build_fuzzer "$target"
  merged=$(mktemp -d "${TMPDIR:-/tmp}/tessra-fuzz-merge-$target.XXXXXX")
  mkdir -p "$corpus"
  dictionary "$target"
  (cd "$merged" && "$build/tests/fuzz/${target}Fuzzer" -merge=1 "${limits[@]}" "${options[@]}" \
    "$merged" "$corpus" "$@" >&2)
  find "$corpus" -maxdepth 1 -type f -delete
  cp "$merged"/* "$corpus"/ 2>/dev/null || true
  rm -rf "$merged"
  echo "$(find "$corpus" -maxdepth 1 -type f | wc -l) inputs in $corpus"
}

fuzz() {
  local target=$1 seconds=$2 scratch findings status=0 found
  shift 2
  [[ $seconds =~ ^[0-9]+$ ]] || usage
  build_fuzzer "$target"
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessra-fuzz-$target.XXXXXX")
  findings="$build/findings/$target"
  mkdir -p "$findings" "$scratch/corpus"
  local marker="$scratch/start"
  touch "$marker"
  echo "fuzz.sh: $target for $seconds s on $jobs processes; new inputs in $scratch/corpus" >&2
  # The run's own folder holds what libFuzzer writes besides the findings (its fork's logs).
  # Timeouts, memory limits and crashes each end the run (libFuzzer's fork mode would go on past
  # the first two).
  dictionary "$target"
  (cd "$scratch" && "$build/tests/fuzz/${target}Fuzzer" -fork="$jobs" -max_total_time="$seconds" -print_funcs=0 \
    -ignore_timeouts=0 -ignore_ooms=0 -ignore_crashes=0 "${limits[@]}" -artifact_prefix="$findings/" \
    "${options[@]}" "$scratch/corpus" "$root/tests/fuzz/$target" "$@") || status=$?
  found=$(find "$findings" -maxdepth 1 -type f -newer "$marker" | sort)
  if [ -n "$found" ]; then
    echo "fuzz.sh: findings of $target (replay one with $build/tests/fuzz/${target}Fuzzer FILE):"
    echo "$found"
    exit 1
  fi
  if [ "$status" -ne 0 ]; then
    echo "fuzz.sh: the fuzzer of $target failed with status $status" >&2
    exit "$status"
  fi
  echo "fuzz.sh: no finding in $target"
}

case "${1:-}" in
  --list) targets ;;
  --merge)
    [ $# -ge 2 ] || usage
    known_target "$2"
    shift
    merge "$@"
    ;;
  -*|"") usage ;;
  *)
    [ $# -ge 2 ] || usage
    known_target "$1"
    fuzz "$@"
    ;;
esac
