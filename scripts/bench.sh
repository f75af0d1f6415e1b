#!/usr/bin/env bash
# Builds the benchmarks in Release (build/bench) and runs them all:
#   bench_micro     span search, trimming, dot placement, mask compaction
#   bench_packbits  the pass data compressor beside libtiff's PackBits
#   bench_page      an A4 page per print mode through the C interface, with
#                   the copy floor, the stream checksums and peak memory
# The page benchmark fails (exit 1) when a mode's stream differs from
# bench/checksums.txt. Options after the script name go to bench_page
# (e.g. --mode mode4 --repeat 5); BENCH_MIN_TIME sets the micro-benchmarks'
# minimum time per case (default 0.2 s).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DRASTEROUT_BENCH=ON -DRASTEROUT_TESTS=OFF
cmake --build build/bench -j "$jobs" --target bench_micro bench_packbits bench_page

min_time="${BENCH_MIN_TIME:-0.2}"
echo "== micro-benchmarks"
build/bench/bench/bench_micro --benchmark_min_time="$min_time"
echo "== PackBits beside libtiff"
build/bench/bench/bench_packbits --benchmark_min_time="$min_time"
echo "== whole pages"
build/bench/bench/bench_page --memory "$@"
