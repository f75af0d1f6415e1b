#!/usr/bin/env bash
# Builds the project and runs every test: a plain build; the Windows DLL and
# its test suite under Wine, its streams compared with the Linux library's
# (scripts/test_windows.sh); the threaded test in a ThreadSanitizer build;
# and a build with AddressSanitizer + UndefinedBehaviorSanitizer. Installs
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

bash scripts/test_windows.sh build/windows build/plain

# Several jobs on several threads through the shipped library, watched by
# ThreadSanitizer (only the library and that test are built).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTEROUT_SANITIZE_THREAD=ON \
  -DRASTEROUT_TOOLS=OFF
cmake --build build/tsan -j "$jobs" --target test_threads
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/tests/test_threads

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRASTEROUT_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
