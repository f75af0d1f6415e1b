#!/usr/bin/env bash
# Builds the library and the example program, then prints generated pages
# to a printer stream file:
#
#     bash scripts/run_example.sh OUTPUT [PAGES]
#
# Needs cmake, ninja, gcc and g++ (Debian: cmake ninja-build gcc g++). When
# one is missing and the script runs as root, scripts/install_packages.sh
# installs them.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: bash scripts/run_example.sh OUTPUT [PAGES]" >&2
  exit 2
fi
output=$1
pages=${2:-2}
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/install_packages.sh" cmake ninja-build gcc g++

build="$root/build/example"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DRASTEROUT_TESTS=OFF -DRASTEROUT_TOOLS=OFF -DRASTEROUT_BENCH=OFF >/dev/null
cmake --build "$build" --target print_page
"$build/examples/print_page" "$output" "$pages"
