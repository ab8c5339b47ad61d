#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  zlib1g-dev librapidxml-dev libopenexr-dev libtiff-dev libwxgtk3.2-dev libembree-dev libboost-dev
  # the image check asks the toolkit's PNG and JPEG encoders for their limits
  libpng-dev libjpeg62-turbo-dev
  colord-data
  xvfb xauth libx11-dev
  # text drawn without a display
  libpango1.0-dev libcairo2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the point kd-tree's benchmark compares with nanoflann (header only; the benchmark alone uses it)
  libnanoflann-dev
  openexr
  ccache
  # the function length check reads the definitions with it
  universal-ctags
  libcurl4-openssl-dev libssl-dev openssl
  # the parsing-done event's test holds a run inside its open of the event with it
  strace
  # the coverage-guided fuzzers (scripts/fuzz.sh): clang with libFuzzer and the sanitizers' runtimes;
  # version 16: Debian's default clang 14 compiles neither the standard library's ranges nor the
  # lambdas capturing structured bindings that the sources use
  clang-16 libclang-rt-16-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
