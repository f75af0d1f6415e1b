#!/usr/bin/env bash
# Cross-builds the library for Windows on x86-64 with Debian's mingw-w64:
#
#     bash scripts/build_windows.sh [BUILD_DIR]        (default build/windows)
#
# Makes, in BUILD_DIR/bin, rasterout.dll, its import library rasterout.lib,
# the test programs (test_*.exe) and the example programs (print_jobs.exe,
# print_page.exe); and BUILD_DIR/rasterout-VERSION-windows-x86_64.zip with
# the DLL, the import library, the .def, the header, the README section on
# calling the DLL and the licence. scripts/test_windows.sh runs the programs
# under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build/windows}"
cd "$root"
bash scripts/install_packages.sh
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DRASTEROUT_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$jobs"

version=$(sed -n 's/^#define RASTEROUT_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' include/rasterout/output.h |
  paste -sd.)
name="rasterout-$version-windows-x86_64"
stage="$build/$name"
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage/include/rasterout"
cp "$build/bin/rasterout.dll" "$build/rasterout.lib" src/api/rasterout.def LICENSE "$stage/"
cp include/rasterout/output.h "$stage/include/rasterout/"
# The README's section on the DLL, up to the next section.
awk '/^## The Windows DLL/ { on = 1 } on && /^## / && !/^## The Windows DLL/ { on = 0 } on' README.md >"$stage/README.md"
[ -s "$stage/README.md" ] || { echo "build_windows.sh: README.md has no section '## The Windows DLL'" >&2; exit 1; }
(cd "$build" && zip -qr "$name.zip" "$name")
echo "$build/$name.zip"
