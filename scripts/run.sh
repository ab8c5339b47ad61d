#!/usr/bin/env bash
# Installs every dependency, builds a Release tree and runs the main job.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
dir=$(bash "$root/scripts/build.sh" | tail -n 1)
exec "$dir/standalone/TessraBenchmark" "$@"
