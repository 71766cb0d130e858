#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds a consumer against it twice: with
# CMake's find_package and with pkg-config. Arguments: build directory, C compiler.
set -euo pipefail
build=$1
cc=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
libdir=$(find "$scratch/prefix" -name 'libwexlor.so.0' -printf '%h\n' | head -n1)
readelf -d "$libdir/libwexlor.so.0" | grep -q 'SONAME.*libwexlor.so.0'

header="$scratch/prefix/include/wexlor/wexlor.h"
major=$(sed -n 's/^#define WEXLOR_VERSION_MAJOR \([0-9]*\).*/\1/p' "$header")
minor=$(sed -n 's/^#define WEXLOR_VERSION_MINOR \([0-9]*\).*/\1/p' "$header")
cmake -S "$here/consumer" -B "$scratch/consumer" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" -DWEXLOR_VERSION_WANTED="$major.$minor" >/dev/null
# Another minor version is not compatible while the major version is 0; from 1.0 on, an
# older minor version of the same major one is.
refused=("$major.$((minor + 1))" "$((major + 1)).0")
if [ "$major" -eq 0 ] && [ "$minor" -gt 0 ]; then refused+=("0.$((minor - 1))"); fi
for wanted in "${refused[@]}"; do
  if cmake -S "$here/consumer" -B "$scratch/refused" -G Ninja -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$scratch/prefix" -DWEXLOR_VERSION_WANTED="$wanted" >/dev/null 2>&1; then
    echo "find_package(Wexlor $wanted) accepted version $major.$minor" >&2
    exit 1
  fi
  rm -rf "$scratch/refused"
done
cmake --build "$scratch/consumer" >/dev/null
LD_LIBRARY_PATH="$libdir" "$scratch/consumer/consumer"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror "$here/consumer/consumer.c" -o "$scratch/pkgconfig-consumer" \
  $(pkg-config --cflags --libs wexlor)
LD_LIBRARY_PATH="$libdir" "$scratch/pkgconfig-consumer"
