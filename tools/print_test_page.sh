#!/usr/bin/env bash
# Builds the command-line tool and prints its built-in test page to a
# printer stream, then describes the stream.
#
#   bash tools/print_test_page.sh [OUT.prn] [print options...]
#
# OUT defaults to page.prn; further arguments go to `rasterout print`
# (for example --quality high --paper letter). Missing build packages are
# installed by scripts/install_packages.sh when running as root.
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-page.prn}"
shift || true

bash scripts/install_packages.sh cmake ninja-build gcc g++ pkg-config libpng-dev libtiff-dev libjpeg62-turbo-dev \
  libcli11-dev liblcms2-dev libwebp-dev

cmake -S . -B build/tool -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTEROUT_TESTS=OFF >/dev/null
cmake --build build/tool --target rasterout_tool
build/tool/tools/rasterout print --test-page -o "$out" "$@"
build/tool/tools/rasterout inspect --summary "$out"
