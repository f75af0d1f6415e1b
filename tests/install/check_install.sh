#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses it the way a consumer
# does: the files in their places, the versioned SONAME, a program built
# with pkg-config and one built with find_package(rasterout), both run;
# then the .deb that cpack makes, and what it holds.
#
#   bash tests/install/check_install.sh BUILD_DIR CONSUMER_DIR VERSION
set -euo pipefail
build=$1
consumer=$2
version=$3
major=${version%%.*}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "check_install: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

# The library, its SONAME and links, the header, the package files.
lib=$(find "$prefix" -name "librasterout.so.$version" -type f)
[ -n "$lib" ] || fail "no librasterout.so.$version under $prefix"
libdir=$(dirname "$lib")
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "librasterout.so.$major" ] || fail "SONAME is '$soname', expected librasterout.so.$major"
[ "$(readlink "$libdir/librasterout.so.$major")" = "librasterout.so.$version" ] || fail "no link librasterout.so.$major"
[ -L "$libdir/librasterout.so" ] || fail "no link librasterout.so"
[ -f "$prefix/include/rasterout/output.h" ] || fail "no header"
[ -f "$libdir/pkgconfig/rasterout.pc" ] || fail "no rasterout.pc"
[ -f "$libdir/cmake/rasterout/rasterout-config.cmake" ] || fail "no CMake package"
[ -f "$libdir/cmake/rasterout/rasterout-config-version.cmake" ] || fail "no CMake package version file"
if [ -x "$build/tools/rasterout" ]; then
  [ -x "$prefix/bin/rasterout" ] || fail "no rasterout tool"
  "$prefix/bin/rasterout" modes >/dev/null || fail "the installed tool does not run"
fi
if [ -x "$build/printerapp/rasterout-printer-app" ]; then
  "$prefix/bin/rasterout-printer-app" drivers | grep -q rasterout || fail "the installed printer application lists no driver"
fi

# pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion rasterout)" = "$version" ] || fail "pkg-config gives version $(pkg-config --modversion rasterout)"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/consumer-pc" "$consumer/consumer.c" $(pkg-config --cflags --libs rasterout) \
  -Wl,-rpath,"$libdir"
out=$("$work/consumer-pc") || fail "the pkg-config consumer failed: $out"
[[ $out == "$version "* ]] || fail "the pkg-config consumer printed '$out'"

# find_package, with the version file: this major version is found, the
# next one is not.
cmake -S "$consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DRASTEROUT_WANTED_VERSION="$major.0" -DCMAKE_BUILD_RPATH="$libdir" >/dev/null
cmake --build "$work/cmake" >/dev/null
out=$("$work/cmake/consumer") || fail "the find_package consumer failed: $out"
[[ $out == "$version "* ]] || fail "the find_package consumer printed '$out'"
if cmake -S "$consumer" -B "$work/cmake-next" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DRASTEROUT_WANTED_VERSION="$((major + 1)).0" >/dev/null 2>&1; then
  fail "find_package accepted version $((major + 1)).0"
fi

# The Debian package.
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(find "$work/deb" -maxdepth 1 -name 'rasterout_*.deb')
[ -n "$deb" ] || fail "cpack made no .deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb has version $(dpkg-deb -f "$deb" Version)"
contents=$(dpkg-deb -c "$deb")
for path in "/librasterout.so.$version" "/librasterout.so.$major " /usr/include/rasterout/output.h \
  /pkgconfig/rasterout.pc /cmake/rasterout/rasterout-config.cmake; do
  grep -qF -- "$path" <<<"$contents" || fail "the .deb lacks $path"
done
if [ -x "$build/tools/rasterout" ]; then
  grep -q ' \./usr/bin/rasterout$' <<<"$contents" || fail "the .deb lacks the tool"
fi
if [ -x "$build/printerapp/rasterout-printer-app" ]; then
  grep -q ' \./usr/bin/rasterout-printer-app$' <<<"$contents" || fail "the .deb lacks the printer application"
fi
echo "installed, consumed and packaged rasterout $version"
