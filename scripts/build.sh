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

cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DTESSRA_SANITIZE="$sanitize" >/dev/null
cmake --build "$root/$dir" -- "$@"
echo "$root/$dir"
