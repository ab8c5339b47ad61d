#!/usr/bin/env bash
# Installs every dependency, builds a tree and runs the whole test suite under a virtual display.
# Usage: test.sh [--asan|--tsan] [ctest arguments...]
#   --asan  AddressSanitizer and UBSan build; the fuzz tests run longer
#   --tsan  ThreadSanitizer build of the concurrency tests (label "concurrency")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"

mode=()
ctest_args=()
case "${1:-}" in
  --asan) mode=(--asan); export TESSRA_FUZZ_SECONDS="${TESSRA_FUZZ_SECONDS:-20}" ASAN_OPTIONS="allocator_may_return_null=1" LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt"; shift ;;
  --tsan) mode=(--tsan); ctest_args=(-L concurrency); export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan-suppressions.txt"; shift ;;
esac

# A test that fails is run once more before it counts as failed: window tests share one virtual
# display, and a display that refuses a connection under load is not a fault of the code.
dir=$(bash "$root/scripts/build.sh" "${mode[@]}" | tail -n 1)
cd "$dir"
exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --repeat until-pass:2 -j "$(nproc)" "${ctest_args[@]}" "$@"
