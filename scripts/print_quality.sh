#!/usr/bin/env bash
# Measures print quality in every print mode a user reaches and writes the
# figures to docs/print-quality.md, with the soft proofs it shows in
# docs/images/ (bench/print_quality.cpp says how). Builds what it needs in
# build/plain (JOBS=N sets the build's jobs); extra arguments go to the program
# (e.g. --only "class6").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_packages.sh cmake ninja-build g++ pkg-config libbenchmark-dev libpng-dev libtiff-dev \
  libjpeg62-turbo-dev libcli11-dev liblcms2-dev libwebp-dev libgtest-dev python3-skimage
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTEROUT_BENCH=ON >/dev/null
cmake --build build/plain -j "$jobs" --target print_quality rasterout_tool
mkdir -p docs/images
rm -f docs/images/proof-*.png
label="commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
git diff --quiet HEAD -- . ':!docs/print-quality.md' ':!docs/images' 2>/dev/null || label="$label with local changes"
build/plain/bench/print_quality --doc docs/print-quality.md --images docs/images --label "$label" "$@"
