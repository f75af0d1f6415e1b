#!/usr/bin/env bash
# Builds the Windows DLL and its programs (scripts/build_windows.sh) and
# proves them under Wine:
#
#     bash scripts/test_windows.sh [BUILD_DIR] [LINUX_BUILD_DIR]
#
# (defaults build/windows and build/plain). Wine runs headless in a fresh
# WINEPREFIX in a temporary folder, with WINEDEBUG=-all; its first start,
# which creates the prefix, is timed. Then CTest runs the Windows test
# suite and examples under Wine (and checks the DLL's exports and imports),
# and print_jobs.exe prints the job set through rasterout.dll while the
# Linux print_jobs prints it through librasterout.so: every stream must be
# byte-identical.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${1:-build/windows}"
linux="${2:-build/plain}"

bash scripts/build_windows.sh "$build"

work=$(mktemp -d)
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

started=$(date +%s%N)
wineboot --init >/dev/null 2>&1
wineserver -w
echo "first Wine start (new prefix): $(( ($(date +%s%N) - started) / 1000000 )) ms"

ctest --test-dir "$build" --output-on-failure -j 2

# The same jobs through the Linux library.
if [ ! -f "$linux/CMakeCache.txt" ]; then
  cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTEROUT_TESTS=OFF -DRASTEROUT_TOOLS=OFF >/dev/null
fi
cmake --build "$linux" --target print_jobs rasterout >/dev/null
mkdir "$work/linux" "$work/windows"
"$linux/examples/print_jobs" "$(readlink -f "$linux/librasterout.so")" "$work/linux" >"$work/linux.txt"
wine "$build/bin/print_jobs.exe" rasterout.dll "$work/windows" | tr -d '\r' >"$work/windows.txt"
if ! diff -u "$work/linux.txt" "$work/windows.txt" || ! diff -r "$work/linux" "$work/windows"; then
  echo "test_windows.sh: the DLL's streams differ from the Linux library's" >&2
  exit 1
fi
echo "$(wc -l <"$work/linux.txt") jobs, $(cat "$work"/linux/*.prn | wc -c) bytes: the DLL's streams equal the Linux library's"
