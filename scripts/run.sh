#!/usr/bin/env bash
# Installs every dependency, builds a Release tree and runs the main job: the benchmark renders its
# bundled scene in an output folder of the build tree, where its results file and log stay.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
dir=$(bash "$root/scripts/build.sh" | tail -n 1)
output="$dir/benchmark-output"
mkdir -p "$output"
cd "$output"
status=0
"$dir/standalone/TessraBenchmark" "$@" || status=$?
echo "Benchmark output (TessraBenchmarkResult.txt and the render log) is in $output"
exit "$status"
