#!/usr/bin/env bash
# Builds the command-line tool and prints its built-in test page to a
# printer stream, then describes the stream.
#
#   bash tools/print_test_page.sh [OUT.prn] [print options...]
#
# OUT defaults to page.prn; further arguments go to `rasterout print`
# (for example --quality high --paper letter). Missing build packages are
# installed with apt-get when running as root.
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-page.prn}"
shift || true

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v pkg-config >/dev/null || need+=(pkg-config)
[ -f /usr/include/png.h ] || need+=(libpng-dev)
[ -f /usr/include/x86_64-linux-gnu/tiffio.h ] || [ -f /usr/include/tiffio.h ] || need+=(libtiff-dev)
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
if [ "${#need[@]}" -gt 0 ]; then
  if [ "$(id -u)" = "0" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${need[@]}"
  else
    echo "print_test_page.sh: missing packages: ${need[*]} (install them, or run as root)" >&2
    exit 1
  fi
fi

cmake -S . -B build/tool -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTEROUT_TESTS=OFF >/dev/null
cmake --build build/tool --target rasterout_tool
build/tool/tools/rasterout print --test-page -o "$out" "$@"
build/tool/tools/rasterout inspect --summary "$out"
