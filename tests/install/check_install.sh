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

cmake -S "$here/consumer" -B "$scratch/consumer" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
LD_LIBRARY_PATH="$libdir" "$scratch/consumer/consumer"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror "$here/consumer/consumer.c" -o "$scratch/pkgconfig-consumer" \
  $(pkg-config --cflags --libs wexlor)
LD_LIBRARY_PATH="$libdir" "$scratch/pkgconfig-consumer"
