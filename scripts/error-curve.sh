#!/usr/bin/env bash
# The bundled scene's error by render time: renders it with the default settings (fixed seed, no
# render stamp) for each time limit and measures each image against a long path-traced reference of
# the same scene, one line per time. The time limit counts the passes alone, as the program's own
# limit does; "wall" is the whole run, scene loading and the GI precomputation included.
#
# Usage: error-curve.sh [options] <TessraStandalone> <reference.exr>
#        error-curve.sh --reference [options] <TessraStandalone> <reference.exr>
#   --reference       makes the reference instead: the mean of independent plain path-traced renders
#                     (every bounce path-traced, uniform sampling, one seed each) of as many passes
#                     each, which carries its own noise (relative MSE) in its header
#   --lib <dir>       folder of the program's libraries (put first on LD_LIBRARY_PATH)
#   --scene <file>    the scene (default: resources/packed.data beside the program)
#   --out <dir>       folder of the renders and their logs (default: ./error-curve)
#   --times "<s> ..." render times in seconds (default: "10 30 90")
#   --chunks <n>      renders of the reference (default: 16)
#   --passes <n>      passes of each render of the reference (default: 48)
# The comparer is this tree's build/release/bench/TessraImageError, or $TESSRA_IMAGE_ERROR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
compare="${TESSRA_IMAGE_ERROR:-$root/build/release/bench/TessraImageError}"

usage() {
  sed -n '7,19s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

reference_mode=false
lib=""
scene=""
out="error-curve"
times="10 30 90"
chunks=16
passes=48
while [ $# -gt 0 ]; do
  case "$1" in
    --reference) reference_mode=true; shift ;;
    --lib) lib="$2"; shift 2 ;;
    --scene) scene="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --times) times="$2"; shift 2 ;;
    --chunks) chunks="$2"; shift 2 ;;
    --passes) passes="$2"; shift 2 ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || usage
program=$(realpath "$1")
reference=$(realpath -m "$2")
scene=$(realpath "${scene:-$(dirname "$program")/resources/packed.data}")
[ -x "$compare" ] || { echo "error-curve.sh: no comparer at $compare (build the target TessraImageError)" >&2; exit 1; }
if [ -n "$lib" ]; then export LD_LIBRARY_PATH="$(realpath "$lib")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"; fi
mkdir -p "$out"
cd "$out"

# Renders the scene with the settings of the file $1 into $2.exr, its output in $2.log; prints the
# seconds the whole run took.
render() {
  local start end
  start=$(date +%s.%N)
  if ! "$program" "$scene" -silent -c "$1" -oAR "$2.exr" >"$2.log" 2>&1 || [ ! -s "$2.exr" ]; then
    echo "error-curve.sh: the render $2 failed; the end of $out/$2.log:" >&2
    tail -n 5 "$2.log" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }'
}

# The figure the program printed after "$2: " in the log $1.
figure() {
  sed -n "s/^$2: //p" "$1" | tail -n 1
}

if $reference_mode; then
  # GI solver 0 is not path tracing: it lights each hit directly and gathers no light that bounced
  # off another surface (glass and metal show only the lights and the sky through them). So the
  # default radiance cache stays, with a brightness limit below the light of any lit record: it
  # refuses every lookup and the shading core path-traces every bounce. Its fill stays small, as
  # no record is used.
  refuse_all_brightness=0.000001
  images=()
  for i in $(seq 1 "$chunks"); do
    printf '%s\n' "float gi.radcache.msi = $refuse_all_brightness" "float gi.radcache.precompDensity = 0.01" \
      "bool adaptivity.enable = false" "int progressive.passLimit = $passes" "int progressive.timeLimit = 0" \
      "int system.randomSeed = $((1000 + i))" "bool renderstamp.use = false" >"reference-$i.conf"
    seconds=$(render "reference-$i.conf" "reference-$i")
    echo "render $i of $chunks: $passes passes, ${seconds} s"
    images+=("reference-$i.exr")
  done
  echo "reference: $((chunks * passes)) passes, $("$compare" --mean "$reference" "${images[@]}")"
  exit 0
fi

for seconds in $times; do
  printf '%s\n' "int progressive.passLimit = 0" "int progressive.timeLimit = $((seconds * 1000))" \
    "int system.randomSeed = 1234" "bool renderstamp.use = false" >"time-$seconds.conf"
  wall=$(render "time-$seconds.conf" "time-$seconds")
  error=$("$compare" "time-$seconds.exr" "$reference")
  echo "$seconds s: passes $(figure "time-$seconds.log" "Avg samples per pixel") rays/s $(figure "time-$seconds.log" "Rays\/s") wall $wall s $error"
done
