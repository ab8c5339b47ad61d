#!/usr/bin/env bash
# render-loop-counts.sh BUILD_DIR OUTFILE: the instructions (valgrind's callgrind, Ir: the same for
# the same binary and input, whatever the machine's load) of each engine's render loop on the
# shared perf scene (../shared/perf beside the checkout) at 96x54, 4 passes, one worker, with
# BUILD_DIR/standalone/TessraStandalone: the inclusive count of
#   progressive  (the default engine) ProgressiveRenderer::runNewProcessorExperimental
#   lighttracer  WorkLoop::run of the light tracer's particle tracer
#   vcm          VcmRenderer::runWorker
# Writes "<engine> <function> <inclusive Ir>" lines, then each run's whole-program Ir. ENGINES
# (default "progressive lighttracer vcm") picks the runs; KEEP=dir keeps the callgrind files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(readlink -f "$1")
out=$(realpath -m "$2")
bin=$build/standalone/TessraStandalone
perf=${PERF_DIR:-$root/../shared/perf}

w=$(mktemp -d)
trap 'rm -rf "$w"' EXIT
cp "$perf/scene.scn" "$perf/perf.mtl" "$perf/render.conf" "$w/"
gunzip -c "$perf/perf.obj.gz" > "$w/perf.obj"
# The worker runs at the normal priority: under valgrind, which runs one thread at a time, a worker
# at the lowest priority waits behind whatever else the machine runs; the counts are the same.
printf 'int image.width = 96\nint image.height = 54\nint progressive.passLimit = 4\nint system.numThreads = 1\n%s\n' \
    "int system.threadPriority = Normal" > "$w/base.conf"

# engine: the conf line that picks it, and a pattern of the loop function's line in the annotation.
declare -A conf=(
  [progressive]="int shading.renderEngine = 2"
  [lighttracer]="int shading.renderEngine = 1"
  [vcm]="int shading.renderEngine = 3"
)
declare -A loop=(
  [progressive]='ProgressiveRenderer::runNewProcessorExperimental('
  [lighttracer]='WorkLoop::run<Tessra::ChunkCounter, Tessra::ParticleTracer<Tessra::LightTracerRenderer,'
  [vcm]='VcmRenderer::runWorker('
)
declare -A label=(
  [progressive]='ProgressiveRenderer::runNewProcessorExperimental'
  [lighttracer]='WorkLoop::run<ParticleTracer<LightTracerRenderer>>'
  [vcm]='VcmRenderer::runWorker'
)

: > "$out"
totals=""
for engine in ${ENGINES:-progressive lighttracer vcm}; do
  echo "${conf[$engine]}" > "$w/$engine.conf"
  (cd "$w" && valgrind --tool=callgrind --callgrind-out-file="$engine.callgrind" \
     "$bin" scene.scn -silent -c base.conf -c "$engine.conf" > "$engine.log" 2>&1) ||
    { echo "$engine FAILED: $(tail -2 "$w/$engine.log" | tr '\n' ' ')" | tee -a "$out"; continue; }
  callgrind_annotate --inclusive=yes --threshold=100 "$w/$engine.callgrind" > "$w/$engine.annotate"
  line=$(grep -F -m1 "${loop[$engine]}" "$w/$engine.annotate" || true)
  ir=$(awk '{gsub(",", "", $1); print $1}' <<< "$line")
  echo "$engine ${label[$engine]} ${ir:-NOT_FOUND}" | tee -a "$out"
  totals+="# $engine whole program: $(grep -m1 'PROGRAM TOTALS' "$w/$engine.annotate" | awk '{print $1}') Ir"$'\n'
  if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP"; cp "$w/$engine.callgrind" "$w/$engine.annotate" "$w/$engine.log" "$KEEP/"; fi
done
printf '%s' "$totals" | tee -a "$out"
