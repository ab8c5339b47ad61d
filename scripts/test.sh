#!/usr/bin/env bash
# Installs every dependency, builds a tree and runs the whole test suite under a virtual display.
# Usage: test.sh [--asan|--tsan] [ctest arguments...]
#   --asan  AddressSanitizer and UBSan build; the fuzz tests run longer
#   --tsan  ThreadSanitizer build of the concurrency tests (label "concurrency", tests/CMakeLists.txt)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"

mode=()
ctest_args=()
case "${1:-}" in
  # The leak checker's table of the suppressions it used would end up in the standard error of every
  # program the tests run and check, so it is not printed.
  --asan) mode=(--asan); export TESSRA_FUZZ_SECONDS="${TESSRA_FUZZ_SECONDS:-20}" ASAN_OPTIONS="allocator_may_return_null=1" LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt print_suppressions=0"; shift ;;
  # The programs that the tests start (the standalone program, the slave server and its cores, the
  # EXR driver) inherit the options, and with them the suppressions' absolute path.
  --tsan) mode=(--tsan); ctest_args=(-L concurrency); export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan-suppressions.txt"; shift ;;
esac

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The build's own output is shown when it fails: its last line names the tree otherwise.
if ! bash "$root/scripts/build.sh" "${mode[@]}" > "$log"; then
  cat "$log"
  exit 1
fi
dir=$(tail -n 1 "$log")
cd "$dir"

# Window tests (label "display") share one virtual display, and a display that refuses a connection
# under load is no fault of the code: a failing window test runs once more before it counts. Every
# other test runs once, and its failure fails the run. The runs' summaries are added up into one
# closing line in CTest's own words.
status=0
failed=0
total=0
run_ctest() {
  local title=$1 code=0 summary
  shift
  echo "== $title"
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc)" "${ctest_args[@]}" "$@" |
    tee "$log" || code=$?
  if [ "$code" -ne 0 ]; then status=$code; fi
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
  if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    total=$((total + BASH_REMATCH[2]))
  fi
}
run_ctest "Tests without a display (run once)" -LE display "$@"
run_ctest "Window tests (label display; a failure runs once more)" -L display --repeat until-pass:2 "$@"
# The tests of planted files, links and FIFOs (label "planted") answer as the kernel protects shared
# sticky folders: they run once more under the protections a Debian host sets, whatever this one
# sets, through a library that every program of the run loads (tests/CMakeLists.txt). The sanitizer's
# runtime then no longer comes first among the libraries, which it would otherwise refuse. The
# ThreadSanitizer run holds none of them.
if [ "${mode[*]}" != --tsan ]; then
  LD_PRELOAD="$dir/tests/libshared_folder_protections.so${LD_PRELOAD:+:$LD_PRELOAD}" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-} verify_asan_link_order=0" \
    run_ctest "Tests of planted files (label planted) under a Debian host's protections" -L planted "$@"
  # The tests of staging folders and a run's outputs (label "share") run once more on a share that
  # shows every file as one owner, as NFS with all_squash, CIFS mounted with uid= and FAT volumes do:
  # the temporary folder they make their files in is a fresh one, shown as user 48612's (another
  # user's: OTHER_USER of tests/support/OtherUsers.h), through a library that every program of the run
  # loads; tests/support/OneOwnerShare.h names its variables.
  share=$(mktemp -d)
  trap 'rm -f "$log"; rm -rf "$share"' EXIT
  TMPDIR="$share" TESSRA_TEST_SHARE_FOLDER="$share" TESSRA_TEST_SHARE_OWNER=48612 \
    LD_PRELOAD="$dir/tests/libone_owner_share.so${LD_PRELOAD:+:$LD_PRELOAD}" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-} verify_asan_link_order=0" \
    run_ctest "Tests of staging folders and outputs (label share) on a share that shows one owner" -L share "$@"
fi
percent=100
if [ "$total" -gt 0 ]; then
  percent=$(((total - failed) * 100 / total))
fi
echo "== The whole suite"
echo "${percent}% tests passed, ${failed} tests failed out of ${total}"
exit "$status"
