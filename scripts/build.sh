#!/usr/bin/env bash
# Configures and builds a tree. Usage: build.sh [--asan|--tsan|--debug] [ninja targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

type=Release
sanitize=""
dir=build/release
case "${1:-}" in
  --asan) sanitize=address; type=RelWithDebInfo; dir=build/asan; shift ;;
  --tsan) sanitize=thread; type=RelWithDebInfo; dir=build/tsan; shift ;;
  --debug) type=Debug; dir=build/debug; shift ;;
esac

# ccache, where installed, lets several work trees of the project share one compiler cache.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DTESSRA_SANITIZE="$sanitize" "${launcher[@]}" >/dev/null
cmake --build "$root/$dir" -- "$@"
echo "$root/$dir"
