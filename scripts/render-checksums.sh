#!/usr/bin/env bash
# render-checksums.sh BUILD_DIR OUTFILE: renders the shared perf scene (../shared/perf beside the
# checkout: a Cornell box with a glossy head, here with four render elements) at 96x54, 4 passes,
# once per render engine, per VCM mode, per primary GI solver and per secondary GI solver, with
# BUILD_DIR/standalone/TessraStandalone, and writes a line per image written:
# "<variant> <image> <sha256 of its decoded pixels>". The pixels are read by
# BUILD_DIR/bench/TessraExrPixels, so that a change of the file's encoding alone does not count.
# THREADS (default 1) sets the workers: the sums are the same for any number. Two trees render the
# same images when their files are the same (diff). A variant whose render fails, writes no image
# or whose image cannot be read gets a line "<variant> FAILED: <cause>" instead (on stderr too),
# and the script then exits 1 once every variant is done.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(readlink -f "$1")
out=$(realpath -m "$2")
bin=$build/standalone/TessraStandalone
pixels=$build/bench/TessraExrPixels
perf=${PERF_DIR:-$root/../shared/perf}
threads=${THREADS:-1}
[ -x "$bin" ] || { echo "render-checksums.sh: no $bin (build the target TessraStandalone)" >&2; exit 1; }
[ -x "$pixels" ] || { echo "render-checksums.sh: no $pixels (build the target TessraExrPixels)" >&2; exit 1; }

w=$(mktemp -d)
trap 'rm -rf "$w"' EXIT
cp "$perf/perf.mtl" "$perf/render.conf" "$w/"
gunzip -c "$perf/perf.obj.gz" > "$w/perf.obj"
# The scene with four render elements, so that element channels are compared too.
sed 's#</scene>#  <renderElement class="Normals" instanceName="normals">geometry</renderElement>\
  <renderElement class="ZDepth" instanceName="depth"><minimalT>0.1</minimalT><maximalT>3</maximalT></renderElement>\
  <renderElement class="Albedo" instanceName="albedo"/>\
  <renderElement class="WorldPosition" instanceName="position"/>\
</scene>#' "$perf/scene.scn" > "$w/scene.scn"
# The workers run at the normal priority: a build beside the script cannot starve them, and the
# pixels are the same at any priority.
printf 'int image.width = 96\nint image.height = 54\nint progressive.passLimit = 4\nint system.numThreads = %s\n%s\n' \
    "$threads" "int system.threadPriority = Normal" > "$w/base.conf"

# name: conf lines (";" separated). Enumerated settings by number (SettingsEnums.h, GiSolvers.cpp).
variants=(
  "engine-SimplePT:int shading.renderEngine = 0"
  "engine-LightTracer:int shading.renderEngine = 1"
  "engine-Progressive:int shading.renderEngine = 2"
  "engine-VCM:int shading.renderEngine = 3"
  "engine-VPL:int shading.renderEngine = 4"
  "engine-PPM:int shading.renderEngine = 5"
  "vcm-PathTracing:int shading.renderEngine = 3;int gi.vcm.mode = 0"
  "vcm-LightTracing:int shading.renderEngine = 3;int gi.vcm.mode = 1"
  "vcm-PPM:int shading.renderEngine = 3;int gi.vcm.mode = 2"
  "vcm-BidirectionalPT:int shading.renderEngine = 3;int gi.vcm.mode = 3"
  "vcm-BDPT:int shading.renderEngine = 3;int gi.vcm.mode = 4"
  "vcm-VCM:int shading.renderEngine = 3;int gi.vcm.mode = 5"
  "primary-0-None:int shading.primarySolver = 0"
  "primary-1-RadianceCache:int shading.primarySolver = 1"
  "primary-2-PhotonMap:int shading.primarySolver = 2"
  "primary-3-VPL:int shading.primarySolver = 3"
  "primary-4-RadianceCache4:int shading.primarySolver = 4"
  "primary-5-IrradianceCache:int shading.primarySolver = 5"
  # The secondary solver is used only under a primary one that asks for it: the irradiance cache.
  "secondary-0-None:int shading.primarySolver = 5;int shading.secondarySolver = 0"
  "secondary-1-PathTracing:int shading.primarySolver = 5;int shading.secondarySolver = 1"
  "secondary-2-PhotonMap:int shading.primarySolver = 5;int shading.secondarySolver = 2"
  "secondary-3-VPL:int shading.primarySolver = 5;int shading.secondarySolver = 3"
  "secondary-4-RadianceCache:int shading.primarySolver = 5;int shading.secondarySolver = 4"
)

: > "$out"
failed=0
# A variant's failure, named with its cause in the output and on stderr.
fail() {
  echo "$1 FAILED: $2" | tee -a "$out" >&2
  failed=1
}
shopt -s nullglob
for variant in "${variants[@]}"; do
  name=${variant%%:*}
  tr ';' '\n' <<< "${variant#*:}" > "$w/$name.conf"
  mkdir "$w/$name"
  status=0
  (cd "$w" && "$bin" scene.scn -silent -c base.conf -c "$name.conf" -oR "$name/out.exr" > "$name.log" 2>&1) ||
    status=$?
  if [ "$status" -ne 0 ]; then
    fail "$name" "the render exited $status: $(tail -2 "$w/$name.log" | tr '\n' ' ')"
    continue
  fi
  images=("$w/$name"/*.exr)
  if [ "${#images[@]}" -eq 0 ]; then
    fail "$name" "the render wrote no image: $(tail -2 "$w/$name.log" | tr '\n' ' ')"
    continue
  fi
  # Each image's pixels go to a file first: a reader that fails is seen by its exit status, and
  # no checksum is taken of what it left.
  for image in "${images[@]}"; do
    status=0
    "$pixels" "$image" > "$w/pixels" 2> "$w/pixels.err" || status=$?
    if [ "$status" -ne 0 ]; then
      fail "$name" "$(basename "$image") could not be read (exit $status): $(tr '\n' ' ' < "$w/pixels.err")"
      continue
    fi
    if [ ! -s "$w/pixels" ]; then
      fail "$name" "$(basename "$image") gave no pixels"
      continue
    fi
    sum=$(sha256sum < "$w/pixels" | cut -c1-64)
    echo "$name $(basename "$image") $sum" | tee -a "$out"
  done
done
exit "$failed"
