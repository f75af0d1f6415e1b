#!/usr/bin/env bash
# Builds the library and the example program, then prints generated pages
# to a printer stream file:
#
#     bash scripts/run_example.sh OUTPUT [PAGES]
#
# Needs cmake, ninja, gcc and g++ (Debian: cmake ninja-build gcc g++). When
# one is missing and the script runs as root, it installs them with apt-get.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: bash scripts/run_example.sh OUTPUT [PAGES]" >&2
  exit 2
fi
output=$1
pages=${2:-2}
root="$(cd "$(dirname "$0")/.." && pwd)"

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
command -v gcc >/dev/null 2>&1 || missing+=(gcc)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = "0" ] && command -v apt-get >/dev/null 2>&1; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  else
    echo "missing tools; install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

build="$root/build/example"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DRASTEROUT_TESTS=OFF -DRASTEROUT_TOOLS=OFF -DRASTEROUT_BENCH=OFF >/dev/null
cmake --build "$build" --target print_page
"$build/examples/print_page" "$output" "$pages"
