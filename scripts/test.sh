#!/usr/bin/env bash
# Builds the project twice (plain, and with AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs every test in both builds. Installs
# the packages it needs first when one is missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_packages.sh
jobs=$(nproc 2>/dev/null || echo 2)

# The plain build takes the benchmarks too: a short page benchmark runs
# among the tests and fails on a stream checksum mismatch.
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTEROUT_BENCH=ON
cmake --build build/plain -j "$jobs"
ctest --test-dir build/plain --output-on-failure -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRASTEROUT_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
