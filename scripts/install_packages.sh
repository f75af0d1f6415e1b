#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
#
#     bash scripts/install_packages.sh           install only when one is missing
#     bash scripts/install_packages.sh --always  apt-get update and install (CI)
#     bash scripts/install_packages.sh NAME...   only these packages of the list,
#                                                when one is missing
#
# This is the only place that runs apt-get: the other scripts call it with
# the packages they need. Needs root for apt-get; without it, a missing
# package is reported and the script fails.
set -euo pipefail

packages=(
  cmake ninja-build gcc g++ make binutils pkg-config  # build, and nm for the export check
  libgtest-dev googletest                             # tests
  libbenchmark-dev                                    # benchmarks
  libpng-dev libtiff-dev libjpeg62-turbo-dev libcli11-dev  # the command-line tool
  liblcms2-dev                                        # colour management in the tool
  libwebp-dev                                         # WebP images in the tool
  clang libclang-rt-dev                               # fuzz targets (libFuzzer, sanitizers)
  libpappl-dev cups-ipp-utils ghostscript             # the printer application and its tests (ipptool)
  cups cups-client                                    # its test through a driverless CUPS queue
  g++-mingw-w64-x86-64 wine wine64 zip                # the Windows DLL, its tests under Wine, its zip
  file dpkg-dev                                       # cpack's .deb (dependencies of the tool)
  python3                                             # scripts/generate_tables.py --check (CI)
  python3-skimage                                     # the photographs scripts/print_quality.sh prints
)

wanted=("${packages[@]}")
if [ $# -gt 0 ] && [ "$1" != "--always" ]; then
  wanted=()
  for name in "$@"; do
    case " ${packages[*]} " in
      *" $name "*) wanted+=("$name") ;;
      *) echo "install_packages.sh: $name is not in the package list" >&2; exit 2 ;;
    esac
  done
fi

missing=()
if [ "${1:-}" = "--always" ]; then
  missing=("${wanted[@]}")
elif command -v dpkg >/dev/null 2>&1; then
  for p in "${wanted[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != "0" ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "missing packages: ${missing[*]} (install them with apt-get as root)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
